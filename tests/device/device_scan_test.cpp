// The probe's times and the sweep, against zel-sim serving a bus of meters on a pty and over RTU
// in UDP.
#include "device/device_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "comm/port_config.h"
#include "platform/cancel_signal.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- The times of a probe.

// 3.5 characters of the line, worked out here from the settings by hand: start bit, 8 data
// bits, a parity bit for codes 0 and 1, one stop bit, or two for codes 2 and 3.
TEST(ProbeTiming, SerialSilenceCoversThreeAndAHalfCharactersAtEverySetting) {
    const double bitsPerCharacter[kPortConfigCount] = {11, 11, 11, 11, 10, 10};
    for (int code = 0; code < kPortConfigCount; ++code) {
        SCOPED_TRACE(kPortConfigs[code].text);
        const double gapMs = 3.5 * bitsPerCharacter[code] * 1000 / kPortConfigs[code].baudRate;
        const ExchangeTiming timing = ProbeTiming(ConnectionType::Serial, code);
        EXPECT_GE(timing.silenceMs, gapMs);
        EXPECT_LT(timing.silenceMs, gapMs + 1);
        // The wait covers both frames on the line and the meter's turnaround.
        const double framesMs = (kProbeRequestBytes + kProbeReplyBytes) * bitsPerCharacter[code] *
                                1000 / kPortConfigs[code].baudRate;
        EXPECT_GE(timing.replyTimeoutMs, framesMs + kMeterTurnaroundMs);
        EXPECT_LE(timing.replyTimeoutMs, framesMs + kMeterTurnaroundMs + kAdapterAllowanceMs + 1);
        // A shorter silence asked for never undercuts the frame gap; a longer one is kept.
        EXPECT_EQ(ProbeTiming(ConnectionType::Serial, code, 0, 0).silenceMs, timing.silenceMs);
        EXPECT_EQ(ProbeTiming(ConnectionType::Serial, code, 0, 50).silenceMs, 50);
        EXPECT_EQ(ProbeTiming(ConnectionType::Serial, code, 80).replyTimeoutMs, 80);
    }
}

TEST(ProbeTiming, NetworkLinksAllowForTheSlowestBusBehindTheGateway) {
    const ExchangeTiming slowestLine = ProbeTiming(ConnectionType::Serial, 0);
    for (const ConnectionType type :
         {ConnectionType::Udp, ConnectionType::Tcp, ConnectionType::ModbusTcp}) {
        SCOPED_TRACE(static_cast<int>(type));
        const ExchangeTiming timing = ProbeTiming(type, 5);
        EXPECT_EQ(timing.replyTimeoutMs, slowestLine.replyTimeoutMs + kGatewayAllowanceMs);
        EXPECT_EQ(timing.silenceMs, type == ConnectionType::ModbusTcp ? 0 : slowestLine.silenceMs);
        EXPECT_EQ(ProbeTiming(type, 5, 40, 0).replyTimeoutMs, 40);
    }
    // Beyond a gateway the caller's silence stands, none included.
    EXPECT_EQ(ProbeTiming(ConnectionType::Udp, 0, 0, 0).silenceMs, 0);
}

// ---- The sweep.

// Three meters: at 19200 8N2 only; at 9600 8E1, which a pty (it carries no parity) also reaches
// at 9600 8N1; and at 19200 8N1, also reached at 19200 8E1.
constexpr const char kBus[] = R"([
  {"model": "three", "station": 17, "portConfig": 3},
  {"model": "one", "station": 200, "portConfig": 0},
  {"model": 67368, "station": 5, "portConfig": 5, "values": {"7": 31, "8": 207}}
])";

FoundMeter Meter(int station, int portConfig, int lineConfig, std::uint32_t model,
                 std::u16string hw, std::u16string sw) {
    return {station, portConfig, lineConfig, model, std::move(hw), std::move(sw)};
}

class Sweep : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(folder / "bus.json", kBus);
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--bus", folder / "bus.json", "--udp", "0", "--tcp", "0",
                                     "--pty", folder / "pty"},
            3);
        ASSERT_TRUE(sim->Started());
    }

    ScanPlan SerialPlan(std::vector<int> stations) const {
        ScanPlan plan;
        plan.link.type = ConnectionType::Serial;
        plan.link.devicePath = folder / "pty";
        plan.stations = std::move(stations);
        return plan;
    }

    ScanPlan UdpPlan(std::vector<int> stations) const {
        ScanPlan plan;
        plan.link.type = ConnectionType::Udp;
        plan.link.host = "127.0.0.1";
        plan.link.port = sim->Port("udp");
        plan.stations = std::move(stations);
        return plan;
    }

    TempFolder folder;
    std::unique_ptr<SimProcess> sim;
};

TEST_F(Sweep, SerialFindsEachMeterOnceAtItsOwnSettings) {
    ScanPlan plan = SerialPlan({1, 5, 17, 200});
    plan.timeoutMs = 100;
    std::vector<FoundMeter> reported;
    ScanHooks hooks;
    hooks.found = [&](const FoundMeter& meter) { reported.push_back(meter); };
    const ScanOutcome outcome = ScanLink(plan, hooks);
    EXPECT_EQ(outcome.end, ScanEnd::Swept);
    EXPECT_EQ(outcome.probes, 24);
    const std::vector<FoundMeter> expected = {
        Meter(200, 0, 0, 67367, u"1.0", u"10.1"),
        Meter(5, 5, 1, 67368, u"3.1", u"20.7"),
        Meter(17, 3, 3, 67368, u"1.2", u"10.5"),
    };
    EXPECT_EQ(outcome.meters, expected);
    EXPECT_EQ(reported, expected);
}

TEST_F(Sweep, NetworkLinkProbesStationsOnly) {
    ScanPlan plan = UdpPlan({1, 5, 17, 200, 201});
    plan.portConfigs = {2};  // a gateway keeps its own line settings: not looked at
    plan.timeoutMs = 100;
    const ScanOutcome outcome = ScanLink(plan);
    EXPECT_EQ(outcome.end, ScanEnd::Swept);
    EXPECT_EQ(outcome.probes, 5);
    EXPECT_EQ(outcome.meters, (std::vector<FoundMeter>{Meter(5, 5, -1, 67368, u"3.1", u"20.7"),
                                                       Meter(17, 3, -1, 67368, u"1.2", u"10.5"),
                                                       Meter(200, 0, -1, 67367, u"1.0", u"10.1")}));
}

// Each configuration's line is set up once (one channel, opened once) for all its stations.
TEST_F(Sweep, ConfigurationsOutsideStationsInsideInTheOrderGiven) {
    ScanPlan plan = SerialPlan({17, 1});
    plan.portConfigs = {3, 0};
    plan.timeoutMs = 100;
    int channels = 0;
    std::vector<std::pair<int, int>> probed;
    ScanHooks hooks;
    hooks.prepare = [&](XCConnection& channel) {
        ++channels;
        EXPECT_FALSE(channel.IsOpen());
    };
    hooks.progress = [&](const ScanProgress& progress) {
        probed.emplace_back(progress.portConfig, progress.station);
        EXPECT_EQ(progress.probesTotal, 4);
        EXPECT_EQ(progress.probesDone, static_cast<int>(probed.size()));
    };
    const ScanOutcome outcome = ScanLink(plan, hooks);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(probed, (std::vector<std::pair<int, int>>{{3, 17}, {3, 1}, {0, 17}, {0, 1}}));
    EXPECT_EQ(outcome.meters.size(), 1u);
}

TEST_F(Sweep, FirstStopsAtTheFirstMeter) {
    ScanPlan plan = SerialPlan({1, 17, 200, 5});
    plan.timeoutMs = 100;
    plan.first = true;
    const ScanOutcome outcome = ScanLink(plan);
    EXPECT_EQ(outcome.end, ScanEnd::StoppedAtFirst);
    EXPECT_EQ(outcome.probes, 3);
    EXPECT_EQ(outcome.meters, (std::vector<FoundMeter>{Meter(200, 0, 0, 67367, u"1.0", u"10.1")}));
}

// The cancel signal ends the probe under way at once, long before its time-out, and the meters
// found before it stay.
TEST_F(Sweep, CancelEndsTheSweepAtOnceAndKeepsWhatWasFound) {
    ScanPlan plan = UdpPlan({5, 1, 2, 3});
    plan.timeoutMs = 5000;
    platform::CancelSignal cancel;
    ScanHooks hooks;
    hooks.cancel = &cancel;
    const auto start = Clock::now();
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.Trigger();
    });
    const ScanOutcome outcome = ScanLink(plan, hooks);
    const double seconds = SecondsSince(start);
    user.join();
    EXPECT_EQ(outcome.end, ScanEnd::Cancelled);
    EXPECT_EQ(outcome.probes, 2);
    EXPECT_EQ(outcome.meters, (std::vector<FoundMeter>{Meter(5, 5, -1, 67368, u"3.1", u"20.7")}));
    EXPECT_GE(seconds, 0.3);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(Sweep, LinkThatDoesNotOpenEndsWithItsReason) {
    ScanPlan serial = SerialPlan({1, 2});
    serial.link.devicePath = folder / "no-such-port";
    const ScanOutcome missing = ScanLink(serial);
    EXPECT_EQ(missing.end, ScanEnd::NoLink);
    EXPECT_EQ(missing.probes, 0);
    EXPECT_NE(missing.linkError.find("no-such-port"), std::string::npos) << missing.linkError;

    ScanPlan tcp = UdpPlan({1});
    tcp.link.type = ConnectionType::Tcp;
    tcp.link.port = sim->Port("tcp");
    sim->Stop();
    const ScanOutcome refused = ScanLink(tcp);
    EXPECT_EQ(refused.end, ScanEnd::NoLink);
    EXPECT_FALSE(refused.linkError.empty());
}

// With the default times, silent stations cost each their full wait and silence, and the sweep
// as a whole stays within 1.1 times what its probes may cost by the rules.
TEST_F(Sweep, SilentStationsCostTheirWaitAndTheSweepStaysWithinItsBudget) {
    struct Row {
        const char* name;
        ScanPlan plan;
    };
    ScanPlan serial = SerialPlan({1, 2, 3});
    serial.portConfigs = {0, 5};
    const Row rows[] = {{"Serial", serial}, {"Udp", UdpPlan({1, 2, 3, 4})}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        double waitsMs = 0;
        const bool serialLink = row.plan.link.type == ConnectionType::Serial;
        for (const int config : serialLink ? row.plan.portConfigs : std::vector<int>{0}) {
            waitsMs += static_cast<double>(row.plan.stations.size()) *
                       ProbeTiming(row.plan.link.type, config).replyTimeoutMs;
        }
        const auto start = Clock::now();
        const ScanOutcome outcome = ScanLink(row.plan);
        const double ms = SecondsSince(start) * 1000;
        EXPECT_TRUE(outcome.meters.empty());
        EXPECT_GE(ms, waitsMs);
        EXPECT_LE(ms, 1.1 * ScanBudgetMs(row.plan));
    }
}

}  // namespace
