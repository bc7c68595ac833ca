// Name look-up and connecting end within the time given, or at once when cancelled, whatever
// the name service and the peer do.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/cancel_signal.h"
#include "support/full_listener.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A name service that never answers in time. The look-up thread it blocks is left behind; it
// touches nothing of the test's.
platform::SysError HangingLookup(const std::string&, std::uint32_t&) {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return platform::SysError::HostNotFound;
}

std::atomic<int> lookups{0};
platform::SysError AnsweringLookup(const std::string& host, std::uint32_t& address) {
    ++lookups;
    if (host != "meter.example") {
        return platform::SysError::HostNotFound;
    }
    address = 0x0A010203;
    return platform::SysError::None;
}

TEST(ResolveIpv4, NameServiceThatNeverAnswersIsGivenUpInTime) {
    std::uint32_t address = 7;
    auto start = Clock::now();
    EXPECT_EQ(platform::ResolveIpv4With(HangingLookup, "meter.example", address, 200),
              platform::SysError::TimedOut);
    const double elapsed = MsSince(start);
    EXPECT_GE(elapsed, 199.0);
    EXPECT_LT(elapsed, 200.0 + 100.0);
    EXPECT_EQ(address, 7u) << "left untouched";
}

TEST(ResolveIpv4, CancelEndsTheLookUpAtOnce) {
    platform::CancelSignal cancel;
    std::uint32_t address = 0;
    Clock::time_point triggered;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        triggered = Clock::now();
        cancel.Trigger();
    });
    const platform::SysError error =
        platform::ResolveIpv4With(HangingLookup, "meter.example", address, 10000, &cancel);
    const Clock::time_point returned = Clock::now();
    canceller.join();
    EXPECT_EQ(error, platform::SysError::Cancelled);
    const double lag = std::chrono::duration<double, std::milli>(returned - triggered).count();
    EXPECT_LT(lag, 25.0);  // far below the wait it cuts short, room for a loaded machine
    std::printf("[ measure  ] name look-up: trigger to return %.3f ms\n", lag);
}

TEST(ResolveIpv4, AnswersComeBackAndNumbersNeedNoLookUp) {
    std::uint32_t address = 0;
    EXPECT_EQ(platform::ResolveIpv4With(AnsweringLookup, "meter.example", address, 1000),
              platform::SysError::None);
    EXPECT_EQ(address, 0x0A010203u);
    EXPECT_EQ(platform::ResolveIpv4With(AnsweringLookup, "no.such.name", address, 1000),
              platform::SysError::HostNotFound);
    const int before = lookups;
    EXPECT_EQ(platform::ResolveIpv4With(AnsweringLookup, "192.168.1.20", address, 1000),
              platform::SysError::None);
    EXPECT_EQ(address, 0xC0A80114u);
    EXPECT_EQ(lookups, before);
    EXPECT_EQ(platform::ResolveIpv4With(AnsweringLookup, "", address, 1000),
              platform::SysError::HostNotFound);
}

TEST(ConnectStream, PeerThatNeverCompletesTheHandshakeIsGivenUpInTime) {
    FullListener peer;
    ASSERT_TRUE(peer.Full()) << "could not fill the accept queue";
    int fd = 5;
    auto start = Clock::now();
    EXPECT_EQ(
        platform::ConnectStream({0x7F000001, static_cast<std::uint16_t>(peer.Port())}, fd, 300),
        platform::SysError::TimedOut);
    const double elapsed = MsSince(start);
    EXPECT_GE(elapsed, 299.0);
    EXPECT_LT(elapsed, 300.0 + 100.0);
    EXPECT_EQ(fd, platform::kInvalidSocket);
}

TEST(ConnectStream, CancelEndsTheHandshakeAtOnce) {
    FullListener peer;
    ASSERT_TRUE(peer.Full()) << "could not fill the accept queue";
    platform::CancelSignal cancel;
    int fd = 5;
    Clock::time_point triggered;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        triggered = Clock::now();
        cancel.Trigger();
    });
    const platform::SysError error = platform::ConnectStream(
        {0x7F000001, static_cast<std::uint16_t>(peer.Port())}, fd, 10000, &cancel);
    const Clock::time_point returned = Clock::now();
    canceller.join();
    EXPECT_EQ(error, platform::SysError::Cancelled);
    EXPECT_EQ(fd, platform::kInvalidSocket);
    const double lag = std::chrono::duration<double, std::milli>(returned - triggered).count();
    EXPECT_LT(lag, 25.0);  // far below the wait it cuts short, room for a loaded machine
    std::printf("[ measure  ] connect: trigger to return %.3f ms\n", lag);
}

}  // namespace
