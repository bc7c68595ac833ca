#include "zelctl_follow.h"

#include <iostream>

#include "config/settings.h"

MeterFollower::MeterFollower(const ZelctlOptions& options, std::string programDir,
                             TraceFunction trace)
    : options_(options), programDir_(std::move(programDir)), trace_(std::move(trace)) {}

XCConnection* MeterFollower::operator()(int newStation, int newPortConfig) {
    ZelctlOptions next = options_;
    next.station = newStation;
    next.link.portConfig = newPortConfig;
    if (next.link.kind == LinkKind::None) {
        // The saved connection is the meter's address from now on, for zelctl and the window.
        const std::string file = programDir_ + kDefaultXmlFileName;
        XmlDocument document;
        ConnectionSettings settings = LoadSettings(document, file).connection;
        ConnectionSettings changed = settings;
        changed.stNum = newStation;
        changed.portConfig = newPortConfig;
        if (!StoreSettings(document, changed, settings)) {
            std::cerr << "zelctl: cannot store the meter's new station and port configuration in "
                      << file << "\n";
            return nullptr;
        }
        std::cerr << "zelctl: " << file << " now holds station " << newStation
                  << " and port configuration " << newPortConfig << "\n";
    }
    link_ = MakeLink(next, true, programDir_);
    if (!link_.channel) {
        std::cerr << "zelctl: no channel to the meter's new settings"
                  << (link_.error.empty() ? std::string() : ": " + link_.error) << "\n";
        return nullptr;
    }
    if (trace_) {
        link_.channel->SetTrace(trace_);
    }
    if (tap_) {
        link_.channel->SetFrameTap(tap_, link_.label);
    }
    return link_.channel.get();
}
