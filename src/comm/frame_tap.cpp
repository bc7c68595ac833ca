#include "comm/frame_tap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "modbus/frame_decoder.h"
#include "modbus/modbus_tcp_frame.h"

FrameTap::FrameTap(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {
    pending_.reserve(capacity_);
}

void FrameTap::Put(const TappedFrame& frame) {
    {
        std::lock_guard lock(mutex_);
        if (pending_.size() >= capacity_) {
            ++dropped_;
            return;
        }
        pending_.push_back(frame);  // within the reserved room: no allocation
    }
    ready_.notify_one();
}

std::size_t FrameTap::Take(std::vector<TappedFrame>& frames) {
    // The buffer handed back becomes the channels' next one: give it its room out here, where
    // allocating keeps nobody waiting.
    frames.clear();
    frames.reserve(capacity_);
    std::lock_guard lock(mutex_);
    pending_.swap(frames);
    return frames.size();
}

void FrameTap::Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, limit, [this] { return stopped_ || !pending_.empty(); });
}

void FrameTap::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    ready_.notify_all();
}

bool FrameTap::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::uint64_t FrameTap::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

FrameFeed::FrameFeed(std::shared_ptr<FrameTap> tap, ConnectionType link, std::string_view linkName)
    : tap_(std::move(tap)) {
    for (TappedFrame* frame : {&sent_, &gathered_}) {
        frame->link = link;
        const std::size_t kept = std::min(linkName.size(), kTappedLinkNameLength);
        std::memcpy(frame->linkName.data(), linkName.data(), kept);
        frame->linkName[kept] = '\0';
    }
    sent_.direction = TraceDirection::Sent;
    gathered_.direction = TraceDirection::Received;
}

void FrameFeed::Stamp(TappedFrame& frame) const {
    frame.time = std::chrono::steady_clock::now();
    frame.wallTime = std::chrono::system_clock::now();
}

void FrameFeed::Sent(const std::uint8_t* bytes, int count) {
    EndOfExchange();  // a reply still gathered belongs to the request before this one
    if (count <= 0) {
        return;
    }
    const auto length = static_cast<std::size_t>(count);
    std::memcpy(sent_.bytes.data(), bytes, std::min(length, kTappedFrameBytes));
    sent_.length = length;
    Stamp(sent_);
    tap_->Put(sent_);
}

void FrameFeed::Received(const std::uint8_t* bytes, int count, bool echo) {
    if (count <= 0) {
        return;
    }
    if (gathered_.length > 0 && gathered_.echo != echo) {
        EndOfExchange();
    }
    gathered_.echo = echo;
    const auto length = static_cast<std::size_t>(count);
    if (gathered_.length < kTappedFrameBytes) {
        std::memcpy(gathered_.bytes.data() + gathered_.length, bytes,
                    std::min(length, kTappedFrameBytes - gathered_.length));
    }
    gathered_.length += length;
    Stamp(gathered_);
    if (gathered_.link != ConnectionType::ModbusTcp || echo) {
        return;
    }
    // Every whole Modbus TCP frame gathered goes at once: a device that answers ACKNOWLEDGE
    // and later the reply sends two frames within one exchange.
    while (gathered_.length >= kMbapHeaderLength && gathered_.length <= kTappedFrameBytes) {
        const std::size_t frameLength =
            kMbapHeaderLength + (std::size_t{gathered_.bytes[4]} << 8 | gathered_.bytes[5]);
        if (frameLength > gathered_.length) {
            break;
        }
        HandOver(frameLength);
    }
}

void FrameFeed::EndOfExchange() {
    if (gathered_.length > 0) {
        HandOver(gathered_.length);
    }
}

void FrameFeed::HandOver(std::size_t length) {
    // Only a Modbus TCP reply is split, and only while every byte is kept: the frame goes out
    // as the first `length` bytes, the rest moves to the front.
    const std::size_t rest = gathered_.length - length;
    gathered_.length = length;
    tap_->Put(gathered_);
    if (rest > 0) {
        std::memmove(gathered_.bytes.data(), gathered_.bytes.data() + length, rest);
    }
    gathered_.length = rest;
}

std::string TappedFrameReader::Decode(const TappedFrame& frame) {
    const std::span<const std::uint8_t> bytes = frame.Bytes();
    const FrameFraming framing =
        frame.link == ConnectionType::ModbusTcp ? FrameFraming::ModbusTcp : FrameFraming::Rtu;
    std::string text;
    if (frame.direction == TraceDirection::Sent) {
        request_.assign(bytes.begin(), bytes.end());
        haveRequest_ = frame.length <= kTappedFrameBytes;
        text = DecodeFrame(bytes, FrameDirection::Request, framing);
    } else if (frame.echo) {
        const auto differs =
            std::mismatch(bytes.begin(), bytes.end(), request_.begin(), request_.end());
        if (differs.first == bytes.end() && frame.length == request_.size()) {
            text = "echo of the request";
        } else if (differs.first == bytes.end()) {
            text = "echo of the request, " + std::to_string(frame.length) + " of " +
                   std::to_string(request_.size()) + " bytes";
        } else {
            text = "echo that differs from the request at byte " +
                   std::to_string(differs.first - bytes.begin() + 1);
        }
    } else {
        text = DecodeFrame(bytes, FrameDirection::Reply, framing,
                           haveRequest_ ? std::span<const std::uint8_t>(request_)
                                        : std::span<const std::uint8_t>());
    }
    if (frame.length > kTappedFrameBytes) {
        text += "; " + std::to_string(frame.length) + " bytes, the first " +
                std::to_string(kTappedFrameBytes) + " kept";
    }
    return text;
}
