// After apply has written new RS-485 settings: the channel that reaches the meter at its new
// station and line settings, built as the first one was.
#pragma once

#include <memory>
#include <string>

#include "comm/frame_tap.h"
#include "zelctl_link.h"

class MeterFollower {
public:
    // `options` and `programDir` as given to MakeLink for the first channel; `trace` is set on
    // the new channel (empty: none).
    MeterFollower(const ZelctlOptions& options, std::string programDir, TraceFunction trace);

    // The channel to the meter at `newStation` with port configuration `newPortConfig` (the
    // serial line takes it; a gateway's line is its own). Without a LINK the connection saved
    // in default.xcfg is followed: the new station and port configuration are stored there
    // first, as the window does. Null, with a message on stderr, when none can be built. The
    // channel lives as long as this object or until the next call.
    XCConnection* operator()(int newStation, int newPortConfig);

    // The frame tap the new channel hands its frames to, under its link's name (null: none).
    void SetFrameTap(std::shared_ptr<FrameTap> tap) { tap_ = std::move(tap); }

private:
    ZelctlOptions options_;
    std::string programDir_;
    TraceFunction trace_;
    std::shared_ptr<FrameTap> tap_;
    LinkChoice link_;
};
