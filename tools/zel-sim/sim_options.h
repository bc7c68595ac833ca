// The command line of zel-sim.
#pragma once

#include <optional>
#include <string>

#include "sim_responder.h"

struct SimOptions {
    bool help = false;
    bool version = false;
    bool oneLine = false;
    std::optional<int> station;
    std::string busFile;
    std::optional<int> modbusTcpPort;
    std::optional<int> tcpPort;
    std::optional<int> udpPort;
    std::string ptyLink;
    std::string stateFile;
    std::string bindAddress = "127.0.0.1";
    SimFault fault;
    // TCP connections served at once (Modbus TCP and RTU in TCP together); a new one beyond
    // them closes the connection that has been quiet longest.
    int maxConnections = 32;
    // A TCP connection that neither sends a request nor takes a reply for this long is closed.
    int idleTimeoutSeconds = 60;
};

inline constexpr const char* kSimUsage =
    "usage: zel-sim (--model one|three [--station N] | --bus FILE) [--modbus-tcp PORT]\n"
    "               [--tcp PORT] [--udp PORT] [--pty LINK-PATH] [--state FILE] [--fault KIND]\n"
    "               [--bind ADDRESS] [--max-connections N] [--idle-timeout SECONDS]\n"
    "       zel-sim --help | --version\n"
    "  PORT 0 picks a free port; each link is announced on stdout once it listens.\n"
    "  KIND: silent, exception:N, bad-crc, wrong-station, split, busy-once, silent-after:K\n";

inline constexpr const char* kSimHelp =
    "A simulated ZEL One or ZEL Three analyser, or a bus of them, on every link the\n"
    "configuration tool speaks, for tests, demonstrations and training.\n"
    "\n"
    "  --model one|three      the device's model (station 1, port configuration 0)\n"
    "  --station N            its station, 1 to 255\n"
    "  --bus FILE             several meters on one bus, from a JSON list of objects with\n"
    "                         model (\"one\", \"three\" or a code), station, portConfig and\n"
    "                         optional values ({\"register address\": value, ...})\n"
    "  --modbus-tcp PORT      Modbus TCP (units 0 and 255 reach a single device)\n"
    "  --tcp PORT             RTU frames in a TCP stream\n"
    "  --udp PORT             RTU frames in UDP datagrams\n"
    "  --pty LINK-PATH        RTU on a pseudo-terminal, LINK-PATH a symbolic link to it; each\n"
    "                         meter hears only its own speed and stop bits\n"
    "  --state FILE           keep the writes in FILE across runs (saved before each reply)\n"
    "  --fault KIND           misbehave on every link\n"
    "  --bind ADDRESS         the IPv4 address to listen on (default 127.0.0.1)\n"
    "  --max-connections N    TCP connections served at once (default 32); a new one beyond\n"
    "                         them closes the one quiet longest\n"
    "  --idle-timeout SECONDS close a TCP connection quiet this long (default 60)\n"
    "\n"
    "Exit status: 0 stopped by SIGINT or SIGTERM; 1 a link could not be set up; 64 bad\n"
    "arguments, or a state or bus file that cannot be used.\n";

// Fills `options` from the arguments after the program name. Returns an empty string on
// success, else a one-line message naming the bad argument. --help and --version end the
// parsing with success, the arguments before them checked.
std::string ParseSimOptions(int argc, char** argv, SimOptions& options);
