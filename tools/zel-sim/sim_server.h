// The simulator's links: Modbus TCP, RTU in a TCP stream, RTU in UDP datagrams and RTU on a
// pseudo-terminal, all served by one poll() loop on one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "sim_responder.h"

// What the server grants TCP clients, so that idle or hostile ones cannot starve good ones.
struct SimLimits {
    // Connections served at once, Modbus TCP and RTU in TCP together. A new connection beyond
    // them closes the one that has been quiet longest.
    int maxConnections = 32;
    // A connection that neither sends a request byte nor takes a reply byte for this long is
    // closed.
    std::uint32_t idleTimeoutMs = 60000;
};

class SimServer {
public:
    SimServer(SimResponder& responder, SimLimits limits);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Each Listen... binds one link on `address` (IPv4), port 0 choosing a free one, and
    // appends the line that announces it ("modbus-tcp 127.0.0.1:40123") to `announcement`.
    // False with `error` set when the link cannot be set up.
    bool ListenModbusTcp(const std::string& address, int port, std::string& announcement,
                         std::string& error);
    bool ListenRtuTcp(const std::string& address, int port, std::string& announcement,
                      std::string& error);
    bool ListenRtuUdp(const std::string& address, int port, std::string& announcement,
                      std::string& error);
    // Opens a pseudo-terminal and makes `linkPath` a symbolic link to its terminal side (an
    // existing symbolic link there is replaced; anything else is refused). A meter hears only
    // requests sent at the speed and with the stop bits of its port configuration, as on a real
    // bus (a pseudo-terminal does not carry parity).
    bool OpenPty(const std::string& linkPath, std::string& announcement, std::string& error);

    // Serves every link until SIGINT or SIGTERM arrives. Returns 0, or 1 when polling fails.
    int Run();

private:
    enum class Kind { ModbusTcpListener, RtuTcpListener, ModbusTcpClient, RtuTcpClient, Udp, Pty };

    // Reply bytes on their way out, sent from `dueTick` on (the second piece of a split reply
    // waits); `peer` is the datagram's destination (a sockaddr), empty on a stream.
    struct Outgoing {
        Bytes bytes;
        size_t sent = 0;
        std::uint32_t dueTick = 0;
        Bytes peer;
    };

    // One descriptor the loop watches: the request bytes received and not yet served, and the
    // reply bytes not yet sent, in order.
    struct Endpoint {
        int fd = -1;
        Kind kind = Kind::Pty;
        Bytes received;
        std::uint32_t lastByteTick = 0;      // RTU: when the latest request byte arrived
        std::uint32_t lastActivityTick = 0;  // TCP client: when a byte last moved either way
        std::uint64_t activityOrder = 0;     // TCP client: of the last activity, among all
        std::uint64_t acceptRound = 0;       // TCP client: the loop round that accepted it
        bool spoke = false;                  // TCP client: it has sent a byte
        bool firstRequest = true;  // Modbus TCP: no request answered on this connection yet
        bool closed = false;
        std::deque<Outgoing> out;
        size_t outBytes = 0;
    };

    void NoteActivity(Endpoint& client, std::uint32_t now);
    bool Listen(int type, const std::string& address, int port, Kind kind, const char* name,
                std::string& announcement, std::string& error);
    static bool IsClient(const Endpoint& endpoint);
    short Events(const Endpoint& endpoint, std::uint32_t now) const;
    int NextWakeMs(std::uint32_t now) const;
    // Acts on the poll events of `endpoint` when it is a listener and `listeners` is true, or
    // a link and `listeners` is false.
    void Handle(Endpoint& endpoint, short events, bool listeners);
    void Accept(Endpoint& listener);
    // Makes room for a new connection: closes, among the TCP clients accepted before this round,
    // the oldest that has never sent a byte, else the one quiet longest. False when there is
    // none.
    bool CloseQuietest();
    void ReceiveStream(Endpoint& endpoint);
    void ReceiveDatagrams(Endpoint& endpoint);
    void ReceivePty(Endpoint& endpoint);
    void NoteRtuBytes(Endpoint& endpoint, const std::uint8_t* bytes, size_t count);
    // Answers the whole requests received on a stream or the pty while its replies fit the
    // output allowance. True when it answered any.
    bool Serve(Endpoint& endpoint);
    void Queue(Endpoint& endpoint, std::vector<Bytes> pieces, const void* peer,
               unsigned peerLength);
    // Sends what is due of the endpoint's replies until the descriptor takes no more.
    void Flush(Endpoint& endpoint);
    LineFilter PtyLine() const;
    void Close(Endpoint& endpoint);

    SimResponder& responder_;
    SimLimits limits_;
    std::list<Endpoint> endpoints_;  // stable addresses while the loop walks it
    std::uint64_t activityCount_ = 0;
    std::uint64_t round_ = 0;
    bool acceptPaused_ = false;
    std::uint32_t acceptResumeTick_ = 0;
    int ptySlave_ = -1;
    std::string ptyLink_;
};
