#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/cancel_signal.h"
#include "platform/poll_wait.h"
#include "platform/tick.h"

namespace platform {

namespace {

// Upper bound on reads while discarding: a peer that keeps sending cannot hold the caller.
constexpr int kDiscardReadLimit = 64;

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

// The system's name service, blocking for as long as it takes.
SysError LookUpIpv4(const std::string& host, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return SysError::HostNotFound;
    }
    const auto* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    address = ntohl(first->sin_addr.s_addr);
    freeaddrinfo(found);
    return SysError::None;
}

// What a look-up thread and its waiter share. The thread keeps it alive after a waiter that
// gave up has gone.
struct Lookup {
    ~Lookup() {
        if (doneFd >= 0) {
            close(doneFd);
        }
    }
    std::mutex mutex;
    bool done = false;
    SysError result = SysError::HostNotFound;
    std::uint32_t address = 0;
    int doneFd = -1;  // an eventfd, readable once `done`
};

// The socket's error once a non-blocking connect has ended.
int ConnectError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

bool SetBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool IsDatagram(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_DGRAM;
}

}  // namespace

bool ParseDottedIpv4(const std::string& text, std::uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

SysError ResolveIpv4(const std::string& host, std::uint32_t& address, int timeoutMs,
                     const CancelSignal* cancel) {
    return ResolveIpv4With(LookUpIpv4, host, address, timeoutMs, cancel);
}

SysError ResolveIpv4With(HostLookup lookup, const std::string& host, std::uint32_t& address,
                         int timeoutMs, const CancelSignal* cancel) {
    if (host.empty()) {
        return SysError::HostNotFound;
    }
    // An address in numbers needs no name service (which would load and read its own files).
    in_addr numeric{};
    if (inet_aton(host.c_str(), &numeric) != 0) {
        address = ntohl(numeric.s_addr);
        return SysError::None;
    }
    auto shared = std::make_shared<Lookup>();
    shared->doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->doneFd < 0) {
        return SysErrorFromErrno(errno);
    }
    try {
        std::thread([shared, lookup, name = host] {
            std::uint32_t found = 0;
            const SysError result = lookup(name, found);
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result = result;
            shared->address = found;
            shared->done = true;
            const std::uint64_t one = 1;
            (void)!write(shared->doneFd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error&) {
        return SysError::Other;  // no thread to be had
    }
    switch (WaitReadable(shared->doneFd, timeoutMs, cancel)) {
        case WaitResult::Ready:
            break;
        case WaitResult::TimedOut:
            return SysError::TimedOut;
        case WaitResult::Cancelled:
            return SysError::Cancelled;
        case WaitResult::Failed:
            return SysError::Other;
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->done) {
        return SysError::Other;
    }
    if (shared->result == SysError::None) {
        address = shared->address;
    }
    return shared->result;
}

SysError ConnectStream(const Ipv4Endpoint& peer, int& fd, int timeoutMs,
                       const CancelSignal* cancel) {
    fd = kInvalidSocket;
    // Non-blocking, so that the handshake is waited for in poll(), within the time given.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        return SysErrorFromErrno(errno);
    }
    sockaddr_in address = ToSockaddr(peer);
    SysError outcome = SysError::None;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            outcome = SysErrorFromErrno(errno);
        } else {
            switch (WaitWritable(s, timeoutMs, cancel)) {
                case WaitResult::Ready:
                    outcome = SysErrorFromErrno(ConnectError(s));
                    break;
                case WaitResult::TimedOut:
                    outcome = SysError::TimedOut;
                    break;
                case WaitResult::Cancelled:
                    outcome = SysError::Cancelled;
                    break;
                case WaitResult::Failed:
                    outcome = SysError::Other;
                    break;
            }
        }
    }
    if (outcome == SysError::None && !SetBlocking(s)) {
        outcome = SysErrorFromErrno(errno);
    }
    if (outcome != SysError::None) {
        close(s);
        return outcome;
    }
    fd = s;
    return SysError::None;
}

SysError OpenDatagram(int& fd) {
    fd = kInvalidSocket;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return SysErrorFromErrno(errno);
    }
    int one = 1;
    (void)setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in any = ToSockaddr(Ipv4Endpoint{});
    if (bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        SysError error = SysErrorFromErrno(errno);
        close(s);
        return error;
    }
    fd = s;
    return SysError::None;
}

bool HasPeer(int fd) {
    if (fd < 0) {
        return false;
    }
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

void ShutdownAndClose(int& fd, int lingerMs, const CancelSignal* cancel) {
    if (fd < 0) {
        return;
    }
    if (HasPeer(fd)) {
        shutdown(fd, SHUT_WR);
        (void)WaitReadable(fd, lingerMs, cancel);
    }
    CloseSocket(fd);
}

void CloseSocket(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = kInvalidSocket;
    }
}

DrainResult DiscardWaiting(int fd) {
    std::uint8_t scratch[2048];
    for (int i = 0; i < kDiscardReadLimit; ++i) {
        ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) {
            continue;
        }
        if (n == 0) {
            // An empty datagram is just discarded; on a stream this is the end of input.
            if (IsDatagram(fd)) {
                continue;
            }
            return DrainResult::PeerClosed;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? DrainResult::Empty : DrainResult::Failed;
    }
    return DrainResult::Empty;
}

int Send(int fd, const std::uint8_t* data, int length, SysError& error) {
    for (;;) {
        ssize_t n = send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
        if (n >= 0) {
            error = SysError::None;
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            error = SysErrorFromErrno(errno);
            return -1;
        }
    }
}

int SendTo(int fd, const Ipv4Endpoint& peer, const std::uint8_t* data, int length,
           SysError& error) {
    sockaddr_in address = ToSockaddr(peer);
    for (;;) {
        ssize_t n = sendto(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (n >= 0) {
            error = SysError::None;
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            error = SysErrorFromErrno(errno);
            return -1;
        }
    }
}

IoResult Receive(int fd, std::uint8_t* data, int capacity, int timeoutMs,
                 const CancelSignal* cancel) {
    Deadline deadline(static_cast<std::uint32_t>(timeoutMs < 0 ? 0 : timeoutMs));
    for (;;) {
        switch (WaitReadable(fd, deadline.Remaining(), cancel)) {
            case WaitResult::Ready:
                break;
            case WaitResult::TimedOut:
                return {IoStatus::TimedOut, 0};
            case WaitResult::Cancelled:
                return {IoStatus::Cancelled, 0};
            case WaitResult::Failed:
                return {IoStatus::Failed, 0};
        }
        ssize_t n = recv(fd, data, static_cast<std::size_t>(capacity), MSG_DONTWAIT);
        if (n > 0) {
            return {IoStatus::Data, static_cast<int>(n)};
        }
        if (n == 0) {
            return IsDatagram(fd) ? IoResult{IoStatus::Data, 0} : IoResult{IoStatus::Closed, 0};
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (deadline.Expired()) {
                return {IoStatus::TimedOut, 0};
            }
            continue;
        }
        return {IoStatus::Failed, 0};
    }
}

}  // namespace platform
