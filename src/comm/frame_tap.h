// The channels' traffic for readers on other threads (the traffic monitor, zelctl --log): each
// frame sent and each reply, whole, with its time, direction and link. A channel only copies a
// frame into the tap; it never waits for a reader, so watching the traffic does not slow an
// exchange.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/connection.h"

// A frame keeps at most this many bytes: more than the longest Modbus frame (256 bytes on the
// serial line, 260 in Modbus TCP) and the longest the transaction builds (384).
inline constexpr std::size_t kTappedFrameBytes = 512;
// A link name keeps at most this many characters.
inline constexpr std::size_t kTappedLinkNameLength = 63;

struct TappedFrame {
    // When it was sent, or when the last byte of a reply came.
    std::chrono::steady_clock::time_point time;
    // The same moment by the wall clock, to show the time of day.
    std::chrono::system_clock::time_point wallTime;
    TraceDirection direction = TraceDirection::Sent;
    // The adapter's echo of the request (serial links with an echoing adapter), not a reply.
    bool echo = false;
    ConnectionType link = ConnectionType::Serial;
    // The frame's length; only the first kTappedFrameBytes of a longer one are kept.
    std::size_t length = 0;
    std::array<std::uint8_t, kTappedFrameBytes> bytes{};
    // The name the channel was given with its tap ("serial COM3"), zero-terminated.
    std::array<char, kTappedLinkNameLength + 1> linkName{};

    // The bytes kept.
    std::span<const std::uint8_t> Bytes() const {
        return {bytes.data(), length < kTappedFrameBytes ? length : kTappedFrameBytes};
    }
    std::string_view LinkName() const { return linkName.data(); }
};

// A bounded hand-over from any number of channels to a reader on another thread. Put copies a
// frame under a lock held only for that copy, and never allocates; a tap that holds `capacity`
// frames nobody has taken drops the newest and counts it. Take hands the reader everything at
// once by swapping buffers.
class FrameTap {
public:
    static constexpr std::size_t kDefaultCapacity = 256;

    explicit FrameTap(std::size_t capacity = kDefaultCapacity);
    FrameTap(const FrameTap&) = delete;
    FrameTap& operator=(const FrameTap&) = delete;

    // Channel side: keeps a copy of `frame` and wakes a waiting reader.
    void Put(const TappedFrame& frame);

    // Reader side: replaces the contents of `frames` with every frame put since the last Take,
    // oldest first. Returns how many.
    std::size_t Take(std::vector<TappedFrame>& frames);
    // Blocks until a frame waits to be taken, Stop is called or `limit` has passed.
    void Wait(std::chrono::milliseconds limit);
    // Ends every Wait at once, now and later; frames are still taken and put.
    void Stop();
    bool Stopped() const;
    // Frames dropped because the tap was full.
    std::uint64_t Dropped() const;

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<TappedFrame> pending_;
    std::uint64_t dropped_ = 0;
    bool stopped_ = false;
};

// A channel's side of its tap: makes whole frames of what the channel sends and receives. A
// request is one frame as it was sent; the pieces of a reply are gathered until the exchange
// ends or the next request goes out, and on Modbus TCP each reply ends where its header says.
class FrameFeed {
public:
    FrameFeed(std::shared_ptr<FrameTap> tap, ConnectionType link, std::string_view linkName);

    void Sent(const std::uint8_t* bytes, int count);
    // A piece of reply, or with `echo` a piece of the adapter's echo of the request.
    void Received(const std::uint8_t* bytes, int count, bool echo);
    // Hands over what has been gathered.
    void EndOfExchange();

private:
    // Hands over the first `length` bytes gathered and keeps the rest for the next frame.
    void HandOver(std::size_t length);
    void Stamp(TappedFrame& frame) const;

    std::shared_ptr<FrameTap> tap_;
    TappedFrame sent_;
    TappedFrame gathered_;
};

// Puts tapped frames into words in the order they were taken: DecodeFrame of each, a reply
// read against the last request before it, an echo compared with that request. The traffic
// monitor and zelctl --log both show this text.
class TappedFrameReader {
public:
    std::string Decode(const TappedFrame& frame);

private:
    std::vector<std::uint8_t> request_;
    bool haveRequest_ = false;
};
