// A TCP listener on 127.0.0.1 that nobody serves: a command that must send nothing (a refused
// plan, a usage error) is pointed at it, and afterwards it tells whether anyone connected.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

class WitnessListener {
public:
    WitnessListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~WitnessListener() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    WitnessListener(const WitnessListener&) = delete;
    WitnessListener& operator=(const WitnessListener&) = delete;

    // False when no port could be had; a test should stop there.
    bool Listening() const { return port_ != 0; }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    // The listening socket, for a peer built on the witness that does accept.
    int Descriptor() const { return fd_; }
    // True once a connection waits to be accepted.
    bool Contacted() const {
        pollfd fd = {fd_, POLLIN, 0};
        return poll(&fd, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};
