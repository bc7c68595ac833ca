// zelctl --log FILE: every frame of the run as one JSON line, written while the run goes on, so
// that the log survives a crash:
//   {"t":0.051234,"dir":"tx","link":"rtu-tcp 127.0.0.1:502","hex":"01 03 00 00 00 0C 45 CF",
//    "decoded":"station 1: read holding registers (3) from 0, count 12; CRC good"}
// t is seconds since zelctl started, dir "tx" or "rx", decoded the text the traffic monitor
// shows (TappedFrameReader).
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "comm/frame_tap.h"

// One line of the log, newline included.
std::string FrameLogLine(const TappedFrame& frame, const std::string& decoded,
                         std::chrono::steady_clock::time_point start);

class FrameLog {
public:
    FrameLog() = default;
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    ~FrameLog();  // Close()

    // Creates `path`, or empties it when it is a regular file, and starts writing the frames
    // of Tap() to it on a thread of its own, each line flushed as it is written. Returns an
    // empty string, or why it cannot ("not a regular file", "cannot be written: ...").
    std::string Open(const std::string& path, std::chrono::steady_clock::time_point start);
    // The tap the channels hand their frames to; null while no log is open.
    const std::shared_ptr<FrameTap>& Tap() const { return tap_; }
    // Writes the frames still waiting and closes the file. Frames the tap had to drop, or lines
    // that could not be written, are counted on stderr.
    void Close();

private:
    void WriteFrames();

    std::shared_ptr<FrameTap> tap_;
    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    std::thread writer_;
};
