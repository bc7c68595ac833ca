// zel-sim as a child process of a test: started with its links on 127.0.0.1 or a
// pseudo-terminal, ready once it has announced them, stopped by its PID.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

class SimProcess {
public:
    // Starts ZEL_PROGRAM_DIR/zel-sim with `arguments` and waits up to 5 s for one announcement
    // line per link. Started() tells whether that happened.
    SimProcess(const std::vector<std::string>& arguments, int links);
    // Stops the simulator (SIGTERM, then SIGKILL when it lingers) and reaps it.
    ~SimProcess() = default;

    bool Started() const { return started_; }
    // The announcement lines ("pty LINK DEVICE", "modbus-tcp 127.0.0.1:PORT").
    const std::vector<std::string>& Announcements() const { return lines_; }
    // The port announced for `link` ("modbus-tcp", "tcp", "udp"); 0 when there is none.
    int Port(const std::string& link) const;

private:
    BackgroundProgram program_;
    bool started_ = false;
    std::vector<std::string> lines_;
};
