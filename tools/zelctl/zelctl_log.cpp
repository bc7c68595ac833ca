#include "zelctl_log.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "modbus/frame_decoder.h"
#include "platform/files.h"

namespace {

// The writer keeps up with any meter; the room covers a stall of the disk.
constexpr std::size_t kLogTapCapacity = 1024;

}  // namespace

std::string FrameLogLine(const TappedFrame& frame, const std::string& decoded,
                         std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(frame.time - start).count();
    nlohmann::ordered_json line;
    line["t"] = std::round(seconds * 1e6) / 1e6;  // microseconds are all a clock here tells
    line["dir"] = frame.direction == TraceDirection::Sent ? "tx" : "rx";
    line["link"] = std::string(frame.LinkName());
    line["hex"] = FrameHex(frame.Bytes());
    line["decoded"] = decoded;
    // Bytes a link name or a frame's text cannot hold as UTF-8 are replaced, not fatal.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

FrameLog::~FrameLog() {
    Close();
}

std::string FrameLog::Open(const std::string& path, std::chrono::steady_clock::time_point start) {
    Close();
    // Only a regular file is written: a FIFO would hold the run until someone reads it, a
    // device is no log.
    const platform::FileReadStatus status = platform::CheckRegularFile(path, UINT64_MAX);
    if (status != platform::FileReadStatus::Ok && status != platform::FileReadStatus::Missing) {
        return platform::FileReadStatusText(status);
    }
    file_ = std::fopen(path.c_str(), "we");
    if (file_ == nullptr) {
        std::string reason = std::strerror(errno);
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        return "cannot be written: " + reason;
    }
    start_ = start;
    tap_ = std::make_shared<FrameTap>(kLogTapCapacity);
    writer_ = std::thread([this] { WriteFrames(); });
    return {};
}

void FrameLog::WriteFrames() {
    TappedFrameReader reader;
    std::vector<TappedFrame> frames;
    std::size_t unwritten = 0;
    for (;;) {
        // Once stopped, one more Take gets everything the channels put.
        const bool last = tap_->Stopped();
        tap_->Wait(std::chrono::hours(1));
        tap_->Take(frames);
        for (const TappedFrame& frame : frames) {
            const std::string line = FrameLogLine(frame, reader.Decode(frame), start_);
            if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
                std::fflush(file_) != 0) {
                ++unwritten;
            }
        }
        if (last) {
            break;
        }
    }
    if (unwritten > 0) {
        std::fprintf(stderr, "zelctl: %zu frames could not be written to the log\n", unwritten);
    }
}

void FrameLog::Close() {
    if (!tap_) {
        return;
    }
    tap_->Stop();
    writer_.join();
    if (const std::uint64_t dropped = tap_->Dropped(); dropped > 0) {
        std::fprintf(stderr, "zelctl: %llu frames are missing from the log (written too slowly)\n",
                     static_cast<unsigned long long>(dropped));
    }
    std::fclose(file_);
    file_ = nullptr;
    tap_.reset();
}
