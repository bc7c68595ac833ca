// zel-sim as a child process of a test: started with its links on 127.0.0.1 or a
// pseudo-terminal, ready once it has announced them, stopped by its PID.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/child_process.h"

class SimProcess {
public:
    // Starts ZEL_PROGRAM_DIR/zel-sim with `arguments` and waits up to 5 s for one announcement
    // line per link. Started() tells whether that happened. A `descriptorLimit` above 0 starts
    // it with that many file descriptors at most (the shell's `ulimit -n`).
    SimProcess(const std::vector<std::string>& arguments, int links, int descriptorLimit = 0);
    // Stops the simulator (SIGTERM, then SIGKILL when it lingers) and reaps it.
    ~SimProcess() = default;

    bool Started() const { return started_; }
    pid_t Pid() const { return program_.Pid(); }
    // The announcement lines ("pty LINK DEVICE", "modbus-tcp 127.0.0.1:PORT").
    const std::vector<std::string>& Announcements() const { return lines_; }
    // The port announced for `link` ("modbus-tcp", "tcp", "udp"); 0 when there is none.
    int Port(const std::string& link) const;
    // The pseudo-terminal's device path ("/dev/pts/N"); empty when there is none.
    std::string PtyDevice() const;
    // A new blocking TCP connection to the port announced for `link`; -1 when it fails.
    int Connect(const std::string& link) const;
    // SIGTERM and reap; its exit status, or -1.
    int Stop() { return program_.Stop(); }

private:
    BackgroundProgram program_;
    bool started_ = false;
    std::vector<std::string> lines_;
};
