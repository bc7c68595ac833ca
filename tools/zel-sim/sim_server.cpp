#include "sim_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "comm/port_config.h"
#include "platform/tick.h"
#include "sim_framing.h"

namespace {

// Pause between the two pieces of a split reply: long enough to arrive apart, short enough for
// every channel's wait.
constexpr std::uint32_t kSplitGapMs = 20;
// Bytes of an unfinished RTU request older than this are line noise: a new request starts.
constexpr std::uint32_t kStaleRequestMs = 100;
// No request is this long; unserved bytes beyond it that hold no whole request are garbage.
constexpr size_t kMaxRequestBytes = 300;
constexpr int kMaxModbusTcpLength = 254;
// Replies a client has not taken yet, beyond which its requests wait unread: a master that
// pipelines without reading holds this much of the simulator's memory, no more.
constexpr size_t kMaxQueuedReplyBytes = 64 * 1024;
// Connections taken from the accept queue in one round at most, so a flood cannot hold the loop.
// No more than half the connection cap either, so that room is made among the connections of
// earlier rounds: a new one lives to the next round, where its first request is read before any
// further connection is accepted.
constexpr int kAcceptBurst = 64;
// How long accepting rests when descriptors run out and no connection can be closed for one.
constexpr std::uint32_t kAcceptBackoffMs = 100;
constexpr size_t kReceiveBytes = 16 * 1024;

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

speed_t SpeedOf(int baudRate) {
    return baudRate == 19200 ? B19200 : B9600;
}

bool Due(std::uint32_t dueTick, std::uint32_t now) {
    // Ticks wrap, so compare by signed difference.
    return static_cast<std::int32_t>(now - dueTick) >= 0;
}

int MsUntil(std::uint32_t tick, std::uint32_t now) {
    return std::max(0, static_cast<int>(static_cast<std::int32_t>(tick - now)));
}

}  // namespace

SimServer::SimServer(SimResponder& responder, SimLimits limits)
    : responder_(responder), limits_(limits) {}

SimServer::~SimServer() {
    for (auto& endpoint : endpoints_) {
        Close(endpoint);
    }
    if (ptySlave_ >= 0) {
        close(ptySlave_);
    }
    if (!ptyLink_.empty()) {
        unlink(ptyLink_.c_str());
    }
}

void SimServer::Close(Endpoint& endpoint) {
    if (endpoint.fd >= 0) {
        close(endpoint.fd);
        endpoint.fd = -1;
    }
    endpoint.closed = true;
}

bool SimServer::Listen(int type, const std::string& address, int port, Kind kind, const char* name,
                       std::string& announcement, std::string& error) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = SystemError(std::string(name) + ": socket");
        return false;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        error = SystemError(std::string(name) + " " + address + ":" + std::to_string(port));
        close(fd);
        return false;
    }
    Endpoint endpoint;
    endpoint.fd = fd;
    endpoint.kind = kind;
    endpoints_.push_back(std::move(endpoint));
    announcement +=
        std::string(name) + " " + address + ":" + std::to_string(ntohs(local.sin_port)) + "\n";
    return true;
}

bool SimServer::ListenModbusTcp(const std::string& address, int port, std::string& announcement,
                                std::string& error) {
    return Listen(SOCK_STREAM, address, port, Kind::ModbusTcpListener, "modbus-tcp", announcement,
                  error);
}

bool SimServer::ListenRtuTcp(const std::string& address, int port, std::string& announcement,
                             std::string& error) {
    return Listen(SOCK_STREAM, address, port, Kind::RtuTcpListener, "tcp", announcement, error);
}

bool SimServer::ListenRtuUdp(const std::string& address, int port, std::string& announcement,
                             std::string& error) {
    return Listen(SOCK_DGRAM, address, port, Kind::Udp, "udp", announcement, error);
}

bool SimServer::OpenPty(const std::string& linkPath, std::string& announcement,
                        std::string& error) {
    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = "--pty " + linkPath + ": exists and is not a symbolic link";
            return false;
        }
        unlink(linkPath.c_str());
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slavePath[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, slavePath, sizeof slavePath) != 0) {
        error = SystemError("pseudo-terminal");
        if (master >= 0) {
            close(master);
        }
        return false;
    }
    // Holding the terminal side open keeps the master from hanging up whenever a client closes
    // the port between operations; this descriptor is never read.
    ptySlave_ = open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios line{};
    if (ptySlave_ < 0 || tcgetattr(ptySlave_, &line) != 0) {
        error = SystemError(slavePath);
        close(master);
        return false;
    }
    cfmakeraw(&line);
    tcsetattr(ptySlave_, TCSANOW, &line);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (symlink(slavePath, linkPath.c_str()) != 0) {
        error = SystemError("--pty " + linkPath);
        close(master);
        return false;
    }
    ptyLink_ = linkPath;
    Endpoint endpoint;
    endpoint.fd = master;
    endpoint.kind = Kind::Pty;
    endpoints_.push_back(std::move(endpoint));
    announcement += "pty " + linkPath + " " + slavePath + "\n";
    return true;
}

LineFilter SimServer::PtyLine() const {
    termios line{};
    if (tcgetattr(ptySlave_, &line) != 0) {
        return [](int) { return false; };
    }
    // A pseudo-terminal keeps the speed and the stop bits it is given but always clears the
    // parity flag, so parity cannot be compared here.
    const speed_t speed = cfgetospeed(&line);
    const bool twoStopBits = (line.c_cflag & CSTOPB) != 0;
    return [speed, twoStopBits](int portConfig) {
        const auto want = FindPortConfig(portConfig);
        return want && speed == SpeedOf(want->baudRate) && twoStopBits == (want->stopBits == 2);
    };
}

void SimServer::NoteActivity(Endpoint& client, std::uint32_t now) {
    client.lastActivityTick = now;
    client.activityOrder = ++activityCount_;
}

bool SimServer::IsClient(const Endpoint& endpoint) {
    return endpoint.kind == Kind::ModbusTcpClient || endpoint.kind == Kind::RtuTcpClient;
}

bool SimServer::CloseQuietest() {
    Endpoint* quietest = nullptr;
    for (auto& endpoint : endpoints_) {
        if (!IsClient(endpoint) || endpoint.closed || endpoint.acceptRound == round_) {
            continue;
        }
        // Silent connections go first: a good master speaks at once, a hostile one need not.
        if (quietest == nullptr || std::pair(endpoint.spoke, endpoint.activityOrder) <
                                       std::pair(quietest->spoke, quietest->activityOrder)) {
            quietest = &endpoint;
        }
    }
    if (quietest == nullptr) {
        return false;
    }
    Close(*quietest);
    return true;
}

void SimServer::Accept(Endpoint& listener) {
    const int burst = std::clamp(limits_.maxConnections / 2, 1, kAcceptBurst);
    for (int k = 0; k < burst; ++k) {
        const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the quietest connection makes room for the waiting one;
                // with none to close, accepting rests instead of spinning on a ready listener.
                if (CloseQuietest()) {
                    continue;
                }
                acceptPaused_ = true;
                acceptResumeTick_ = platform::TickCount() + kAcceptBackoffMs;
            }
            return;
        }
        int clients = 0;
        for (const auto& endpoint : endpoints_) {
            clients += IsClient(endpoint) && !endpoint.closed ? 1 : 0;
        }
        if (clients >= limits_.maxConnections) {
            CloseQuietest();
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Endpoint client;
        client.fd = fd;
        client.kind =
            listener.kind == Kind::ModbusTcpListener ? Kind::ModbusTcpClient : Kind::RtuTcpClient;
        NoteActivity(client, platform::TickCount());
        client.acceptRound = round_;
        endpoints_.push_back(std::move(client));
        // A master sends its request as it connects: taken now, it marks the connection as
        // speaking before the next ones are accepted.
        ReceiveStream(endpoints_.back());
    }
}

void SimServer::NoteRtuBytes(Endpoint& endpoint, const std::uint8_t* bytes, size_t count) {
    const std::uint32_t now = platform::TickCount();
    if (!endpoint.received.empty() &&
        platform::TickDiff(now, endpoint.lastByteTick) > kStaleRequestMs) {
        endpoint.received.clear();
    }
    endpoint.received.insert(endpoint.received.end(), bytes, bytes + count);
    endpoint.lastByteTick = now;
}

void SimServer::ReceiveStream(Endpoint& endpoint) {
    std::uint8_t bytes[kReceiveBytes];
    const ssize_t count = recv(endpoint.fd, bytes, sizeof bytes, 0);
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
        Close(endpoint);
        return;
    }
    if (count < 0) {
        return;
    }
    NoteActivity(endpoint, platform::TickCount());
    endpoint.spoke = true;
    if (endpoint.kind == Kind::RtuTcpClient) {
        NoteRtuBytes(endpoint, bytes, static_cast<size_t>(count));
    } else {
        endpoint.received.insert(endpoint.received.end(), bytes, bytes + count);
    }
}

void SimServer::ReceiveDatagrams(Endpoint& endpoint) {
    // Each datagram is one whole request; answered at once while the replies fit.
    while (endpoint.outBytes < kMaxQueuedReplyBytes) {
        std::uint8_t bytes[2048];
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t count = recvfrom(endpoint.fd, bytes, sizeof bytes, 0,
                                       reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (count < 0) {
            return;
        }
        Queue(endpoint, responder_.AnswerRtu(bytes, static_cast<int>(count)), &peer, peerLength);
    }
}

void SimServer::ReceivePty(Endpoint& endpoint) {
    std::uint8_t bytes[kReceiveBytes];
    const ssize_t count = read(endpoint.fd, bytes, sizeof bytes);
    if (count <= 0) {
        return;
    }
    NoteRtuBytes(endpoint, bytes, static_cast<size_t>(count));
}

bool SimServer::Serve(Endpoint& endpoint) {
    Bytes& received = endpoint.received;
    size_t used = 0;
    bool answered = false;
    bool whole = false;  // the bytes left hold a whole request
    LineFilter hears;
    if (endpoint.kind == Kind::Pty && !received.empty()) {
        hears = PtyLine();  // as the master set the line for these bytes
    }
    while (!endpoint.closed) {
        const std::uint8_t* next = received.data() + used;
        const size_t left = received.size() - used;
        if (endpoint.kind == Kind::ModbusTcpClient) {
            const auto length = ModbusTcpMessageLength(next, left);
            if (length && (*length < 8 || *length > 6 + kMaxModbusTcpLength)) {
                Close(endpoint);  // not Modbus TCP: drop the connection as a device would
                return answered;
            }
            whole = length && static_cast<size_t>(*length) <= left;
            if (!whole || endpoint.outBytes >= kMaxQueuedReplyBytes) {
                break;
            }
            used += static_cast<size_t>(*length);
            Queue(endpoint, responder_.AnswerModbusTcp(next, *length, endpoint.firstRequest),
                  nullptr, 0);
        } else {
            const auto length = RtuRequestLength(next, left);
            whole = length && static_cast<size_t>(*length) <= left;
            if (!whole || endpoint.outBytes >= kMaxQueuedReplyBytes) {
                break;
            }
            used += static_cast<size_t>(*length);
            Queue(endpoint, responder_.AnswerRtu(next, *length, hears), nullptr, 0);
        }
        answered = true;
    }
    received.erase(received.begin(), received.begin() + static_cast<long>(used));
    if (!whole && received.size() > kMaxRequestBytes) {
        received.clear();
    }
    return answered;
}

void SimServer::Queue(Endpoint& endpoint, std::vector<Bytes> pieces, const void* peer,
                      unsigned peerLength) {
    const Bytes peerBytes(static_cast<const std::uint8_t*>(peer),
                          static_cast<const std::uint8_t*>(peer) + (peer ? peerLength : 0));
    std::uint32_t due = platform::TickCount();
    for (auto& piece : pieces) {
        endpoint.outBytes += piece.size();
        endpoint.out.push_back({std::move(piece), 0, due, peerBytes});
        due += kSplitGapMs;
    }
}

void SimServer::Flush(Endpoint& endpoint) {
    const std::uint32_t now = platform::TickCount();
    while (!endpoint.closed && !endpoint.out.empty() && Due(endpoint.out.front().dueTick, now)) {
        Outgoing& head = endpoint.out.front();
        const std::uint8_t* bytes = head.bytes.data() + head.sent;
        const size_t left = head.bytes.size() - head.sent;
        ssize_t count = 0;
        if (!head.peer.empty()) {
            count = sendto(endpoint.fd, bytes, left, 0,
                           reinterpret_cast<const sockaddr*>(head.peer.data()),
                           static_cast<socklen_t>(head.peer.size()));
        } else if (endpoint.kind == Kind::Pty) {
            count = write(endpoint.fd, bytes, left);
        } else {
            count = send(endpoint.fd, bytes, left, MSG_NOSIGNAL);
        }
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                return;  // the rest goes when the descriptor takes more
            }
            if (IsClient(endpoint)) {
                Close(endpoint);
                return;
            }
            count = static_cast<ssize_t>(left);  // the pty or socket refuses it: lost, as on a line
        }
        if (IsClient(endpoint)) {
            NoteActivity(endpoint, now);
        }
        head.sent += static_cast<size_t>(count);
        endpoint.outBytes -= static_cast<size_t>(count);
        if (head.sent == head.bytes.size()) {
            endpoint.out.pop_front();
        }
    }
}

short SimServer::Events(const Endpoint& endpoint, std::uint32_t now) const {
    if (endpoint.kind == Kind::ModbusTcpListener || endpoint.kind == Kind::RtuTcpListener) {
        return acceptPaused_ ? 0 : POLLIN;
    }
    short events = 0;
    if (endpoint.outBytes < kMaxQueuedReplyBytes) {
        events |= POLLIN;
    }
    if (!endpoint.out.empty() && Due(endpoint.out.front().dueTick, now)) {
        events |= POLLOUT;
    }
    return events;
}

int SimServer::NextWakeMs(std::uint32_t now) const {
    int next = -1;
    auto consider = [&](int ms) { next = next < 0 ? ms : std::min(next, ms); };
    if (acceptPaused_) {
        consider(MsUntil(acceptResumeTick_, now));
    }
    for (const auto& endpoint : endpoints_) {
        if (!endpoint.out.empty()) {
            consider(MsUntil(endpoint.out.front().dueTick, now));
        }
        if (IsClient(endpoint)) {
            consider(MsUntil(endpoint.lastActivityTick + limits_.idleTimeoutMs, now));
        }
    }
    return next;
}

int SimServer::Run() {
    sigset_t stopSignals;
    sigset_t waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked except inside ppoll(), so a stop request can never slip in between the check of
    // the flag and the wait.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<pollfd> fds;
    std::vector<Endpoint*> polled;
    while (!stopRequested) {
        ++round_;
        const std::uint32_t now = platform::TickCount();
        if (acceptPaused_ && Due(acceptResumeTick_, now)) {
            acceptPaused_ = false;
        }
        for (auto& endpoint : endpoints_) {
            if (IsClient(endpoint) &&
                platform::TickDiff(now, endpoint.lastActivityTick) >= limits_.idleTimeoutMs) {
                Close(endpoint);
            }
        }
        std::erase_if(endpoints_, [](const Endpoint& endpoint) { return endpoint.closed; });
        fds.clear();
        polled.clear();
        for (auto& endpoint : endpoints_) {
            const short events = Events(endpoint, now);
            if ((events & POLLIN) == 0) {
                // Bytes that wait unread while the replies queue make no gap on the line.
                endpoint.lastByteTick = now;
            }
            fds.push_back({endpoint.fd, events, 0});
            polled.push_back(&endpoint);
        }
        const int timeoutMs = NextWakeMs(now);
        timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int ready =
            ppoll(fds.data(), fds.size(), timeoutMs < 0 ? nullptr : &timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        // The connections first, the listeners last: a request already received counts before
        // new connections push the quietest out.
        for (const bool listeners : {false, true}) {
            for (size_t k = 0; k < polled.size(); ++k) {
                Handle(*polled[k], fds[k].revents, listeners);
            }
        }
        for (auto& endpoint : endpoints_) {
            // Answer and send until the requests run out or the descriptor takes no more.
            const bool serves = endpoint.kind == Kind::Pty || IsClient(endpoint);
            do {
                Flush(endpoint);
            } while (serves && Serve(endpoint));
        }
    }
    return 0;
}

void SimServer::Handle(Endpoint& endpoint, short events, bool listeners) {
    const bool listener =
        endpoint.kind == Kind::ModbusTcpListener || endpoint.kind == Kind::RtuTcpListener;
    if (endpoint.closed || events == 0 || listener != listeners) {
        return;  // closed this round to make room for a new connection, or not its turn
    }
    switch (endpoint.kind) {
        case Kind::ModbusTcpListener:
        case Kind::RtuTcpListener:
            Accept(endpoint);
            break;
        case Kind::ModbusTcpClient:
        case Kind::RtuTcpClient:
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                ReceiveStream(endpoint);
            }
            break;
        case Kind::Udp:
            if (events & POLLIN) {
                ReceiveDatagrams(endpoint);
            }
            break;
        case Kind::Pty:
            if (events & POLLIN) {
                ReceivePty(endpoint);
            }
            break;
    }
}
