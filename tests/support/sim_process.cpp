#include "support/sim_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kStartLimitMs = 5000;

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments, int links, int descriptorLimit) {
    std::vector<std::string> argv = {ProgramPath("zel-sim")};
    if (descriptorLimit > 0) {
        // The shell sets the limit and becomes zel-sim, so its PID is the simulator's.
        argv = {"/bin/sh", "-c",
                "ulimit -n " + std::to_string(descriptorLimit) + " && exec \"$0\" \"$@\"",
                ProgramPath("zel-sim")};
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!program_.Start(argv)) {
        return;
    }
    lines_ = program_.ReadLines(static_cast<std::size_t>(links), kStartLimitMs);
    started_ = static_cast<int>(lines_.size()) >= links;
}

int SimProcess::Port(const std::string& link) const {
    const std::string prefix = link + " ";
    for (const std::string& line : lines_) {
        const std::size_t colon = line.rfind(':');
        if (line.rfind(prefix, 0) == 0 && colon != std::string::npos) {
            return std::stoi(line.substr(colon + 1));
        }
    }
    return 0;
}

std::string SimProcess::PtyDevice() const {
    for (const std::string& line : lines_) {
        if (line.rfind("pty ", 0) == 0) {
            return line.substr(line.rfind(' ') + 1);
        }
    }
    return {};
}

int SimProcess::Connect(const std::string& link) const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(Port(link)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
