// SIGINT and SIGTERM sent to a running zelctl: a write stops after the request under way (a
// second signal cuts its wait short), zelctl lists what the meter acknowledged, exits 130 or
// 143, and the serial port it held opens again for the next program. zelctl runs as an ordinary
// user, whom a port's exclusive mode keeps out.
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "modbus/modbus_crc.h"
#include "platform/serial_port.h"
#include "support/child_process.h"
#include "support/fd_io.h"
#include "support/named_case.h"
#include "support/sim_process.h"
#include "support/unprivileged.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether the user zelctl runs as can open `path` as a serial port now: "" when it can, else
// the reason ("busy").
std::string OpenAsZelctlsUser(const std::string& path) {
    return RunUnprivileged([&]() -> std::string {
        platform::SerialPort port;
        const platform::SysError error = port.Open(path, {});
        return error == platform::SysError::None ? "" : platform::SysErrorText(error);
    });
}

// Waits until the port is busy for others: zelctl has opened it and is at work.
bool WaitUntilBusy(const std::string& path) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        if (!OpenAsZelctlsUser(path).empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// zelctl with `args`, as the unprivileged user when the test runs as root; stderr joins stdout.
bool StartZelctl(BackgroundProgram& zelctl, std::vector<std::string> args) {
    args.insert(args.begin(), ProgramPath("zelctl"));
    return zelctl.Start(Unprivileged(args), {}, true);
}

std::string Output(BackgroundProgram& zelctl) {
    std::string text;
    for (const std::string& line : zelctl.ReadLines(1000, 2000)) {
        text += line + "\n";
    }
    return text;
}

// ---- Against a meter that takes its time.

// A three-line meter at station 1 on a pty, answering at once except for one write request:
// when that one comes it sends `signals` to zelctl (50 ms apart), then answers `delayMs` later
// or, when `answerIt` is false, never.
class SlowMeter {
public:
    struct Script {
        int signalAtWrite = 0;  // 1 for the first write request
        std::vector<int> signals;
        int delayMs = 0;
        bool answerIt = true;
    };

    explicit SlowMeter(Script script) : script_(std::move(script)) {
        termios raw{};
        cfmakeraw(&raw);
        char name[128];
        if (openpty(&master_, &slave_, name, &raw, nullptr) == 0) {
            path_ = name;
            HandToUnprivileged(path_);
        }
        peer_ = std::thread([this] { Serve(); });
    }
    ~SlowMeter() {
        stop_ = true;
        peer_.join();
        close(master_);
        close(slave_);  // held so that the pty lives between zelctl's opens
    }

    const std::string& Path() const { return path_; }
    void Attach(pid_t zelctl) { zelctl_ = zelctl; }
    int Writes() const { return writes_; }
    int Reads() const { return reads_; }
    Clock::time_point SignalledAt() {
        std::lock_guard<std::mutex> lock(mutex_);
        return signalledAt_;
    }

private:
    void Serve() {
        while (!stop_) {
            Bytes request = ReadFor(master_, 8, 100);
            if (request.size() < 8) {
                continue;
            }
            if (request[1] == 16) {
                const Bytes rest = ReadFor(master_, 1u + request[6], 1000);
                request.insert(request.end(), rest.begin(), rest.end());
                ++writes_;
                if (writes_ == script_.signalAtWrite && Interrupt()) {
                    continue;
                }
            } else {
                ++reads_;
            }
            Answer(request);
        }
    }

    // Signals zelctl while the write is under way; true when the write gets no answer.
    bool Interrupt() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalledAt_ = Clock::now();
        }
        for (size_t i = 0; i < script_.signals.size(); ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(zelctl_, script_.signals[i]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.delayMs));
        return !script_.answerIt;
    }

    void Answer(const Bytes& request) {
        Bytes reply(request.begin(), request.begin() + 2);
        const int first = request[2] << 8 | request[3];
        const int count = request[4] << 8 | request[5];
        if (request[1] == 16) {
            reply.insert(reply.end(), request.begin() + 2, request.begin() + 6);
        } else {
            reply.push_back(static_cast<std::uint8_t>(2 * count));
            for (int r = first; r < first + count; ++r) {
                const std::uint16_t value = Register(r);
                reply.push_back(static_cast<std::uint8_t>(value >> 8));
                reply.push_back(static_cast<std::uint8_t>(value));
            }
        }
        const std::uint16_t crc = ModbusCrc16(reply.data(), static_cast<int>(reply.size()));
        reply.push_back(static_cast<std::uint8_t>(crc));
        reply.push_back(static_cast<std::uint8_t>(crc >> 8));
        WriteAll(master_, reply);
    }

    // Station 1, port configuration 0, model 67368 (1 * 65536 + 1832), ratios 100, measures
    // 1, 2, 3, 1; everything else 0.
    static std::uint16_t Register(int address) {
        switch (address) {
            case 0:
            case 4:
            case 632:
            case 932:
                return 1;
            case 5:
                return 1832;
            case 50:
            case 250:
            case 450:
                return 100;
            case 732:
                return 2;
            case 832:
                return 3;
            default:
                return 0;
        }
    }

    Script script_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::thread peer_;
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> zelctl_{0};
    std::atomic<int> writes_{0};
    std::atomic<int> reads_{0};
    std::mutex mutex_;
    Clock::time_point signalledAt_;
};

struct WriteCase {
    const char* name;
    SlowMeter::Script script;
    int exitCode;
    const char* how;                  // what stderr says about the request under way
    std::vector<std::string> listed;  // the acknowledged writes stderr lists, in order
    double minSeconds;                // from the first signal to the exit
    double maxSeconds;
};

class InterruptedWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(InterruptedWrite, StopsAsAskedListsWhatWasWrittenAndFreesThePort) {
    const WriteCase& row = GetParam();
    SlowMeter meter(row.script);
    ASSERT_FALSE(meter.Path().empty());
    BackgroundProgram zelctl;
    ASSERT_TRUE(StartZelctl(zelctl, {"write-electrical", "--serial", meter.Path(), "--mode", "1",
                                     "--ratios", "5,6,7", "--delays", "1,2,3,4"}));
    meter.Attach(zelctl.Pid());
    const int status = zelctl.Wait(10000);
    const double seconds = SecondsSince(meter.SignalledAt());
    const std::string output = Output(zelctl);

    EXPECT_EQ(status, row.exitCode) << output;
    EXPECT_EQ(meter.Reads(), 9);
    EXPECT_EQ(meter.Writes(), row.script.signalAtWrite) << "no request after the one under way";
    EXPECT_NE(output.find(row.how), std::string::npos) << output;
    size_t at = output.find("acknowledged these writes:");
    ASSERT_NE(at, std::string::npos) << output;
    for (const std::string& line : row.listed) {
        at = output.find("\n  " + line + "\n", at);
        EXPECT_NE(at, std::string::npos) << line << " in\n" << output;
    }
    EXPECT_EQ(output.find("\n  register 450"), std::string::npos) << output;
    EXPECT_GE(seconds, row.minSeconds);
    EXPECT_LE(seconds, row.maxSeconds);
    EXPECT_EQ(OpenAsZelctlsUser(meter.Path()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedWrite,
    testing::Values(
        // The third write is answered 400 ms after the signal: zelctl waits for it.
        WriteCase{
            "SigintAfterTheWriteUnderWay",
            {3, {SIGINT}, 400, true},
            130,
            "interrupted by SIGINT: stopped after the request under way",
            {"register 12 (working mode)", "register 50 (L1 ratio)", "register 250 (L2 ratio)"},
            0.4,
            1.4},
        WriteCase{
            "SigtermAfterTheWriteUnderWay",
            {3, {SIGTERM}, 400, true},
            143,
            "interrupted by SIGTERM: stopped after the request under way",
            {"register 12 (working mode)", "register 50 (L1 ratio)", "register 250 (L2 ratio)"},
            0.4,
            1.4},
        // The third write is never answered: the second signal ends the 1.79 s wait at once.
        WriteCase{"SecondSigintCutsTheWaitShort",
                  {3, {SIGINT, SIGINT}, 0, false},
                  130,
                  "the wait for the request under way was cut short",
                  {"register 12 (working mode)", "register 50 (L1 ratio)"},
                  0.05,
                  0.8}),
    CaseName());

// ---- Against zel-sim on a pty: a read stops at once.

struct ReadCase {
    const char* name;
    int signal;
    int exitCode;        // -1: killed
    bool portFreeAfter;  // SIGKILL cannot be handled: a pty keeps the exclusive mode set
};

class InterruptedRead : public testing::TestWithParam<ReadCase> {};

TEST_P(InterruptedRead, EndsTheWaitAtOnceAndReleasesThePort) {
    const ReadCase& row = GetParam();
    TempFolder folder;
    SimProcess sim({"--model", "three", "--fault", "silent", "--pty", folder / "COM7"}, 1);
    ASSERT_TRUE(sim.Started());
    const std::string pty = sim.PtyDevice();
    ASSERT_TRUE(HandToUnprivileged(pty));
    ASSERT_EQ(OpenAsZelctlsUser(pty), "");

    BackgroundProgram zelctl;
    ASSERT_TRUE(StartZelctl(zelctl, {"read", "--serial", pty}));
    ASSERT_TRUE(WaitUntilBusy(pty));
    const auto signalled = Clock::now();
    kill(zelctl.Pid(), row.signal);
    const int status = zelctl.Wait(5000);
    const double seconds = SecondsSince(signalled);
    const std::string output = Output(zelctl);

    EXPECT_EQ(status, row.exitCode) << output;
    EXPECT_LT(seconds, 0.5) << "a silent meter would have held zelctl 1.79 s";
    if (row.exitCode > 0) {
        EXPECT_NE(output.find(std::string("interrupted by ") + row.name), std::string::npos)
            << output;
    }
    EXPECT_EQ(OpenAsZelctlsUser(pty).empty(), row.portFreeAfter);
    EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRead,
                         testing::Values(ReadCase{"SIGINT", SIGINT, 130, true},
                                         ReadCase{"SIGTERM", SIGTERM, 143, true},
                                         ReadCase{"SIGKILL", SIGKILL, -1, false}),
                         CaseName());

}  // namespace
