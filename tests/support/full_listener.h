// A TCP listener on 127.0.0.1 whose accept queue is full: the system drops further handshakes,
// so a connect to it waits as it would for a host that never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

class FullListener {
public:
    FullListener() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 0) != 0) {
            return;
        }
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Clients that nobody accepts fill the queue; the first one left hanging shows it is full.
        for (int i = 0; i < 16 && !full_; ++i) {
            int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            clients_.push_back(client);
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd done{client, POLLOUT, 0};
            full_ = poll(&done, 1, 200) == 0;
        }
    }
    ~FullListener() {
        for (int client : clients_) {
            close(client);
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    // False when the queue could not be filled (the test cannot run).
    bool Full() const { return full_; }
    int Port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    bool full_ = false;
    std::vector<int> clients_;
};
