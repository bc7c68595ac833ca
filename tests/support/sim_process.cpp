#include "support/sim_process.h"

namespace {

constexpr int kStartLimitMs = 5000;

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments, int links) {
    std::vector<std::string> argv = {ProgramPath("zel-sim")};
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
