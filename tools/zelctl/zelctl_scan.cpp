#include "zelctl_scan.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "comm/port_config.h"
#include "config/utf.h"
#include "device/device_model.h"
#include "zelctl_commands.h"
#include "zelctl_interrupt.h"
#include "zelctl_link.h"

namespace {

constexpr int kBarWidth = 30;

std::string ModelNameOf(const FoundMeter& meter) {
    return ModelName(static_cast<double>(meter.model));
}

std::string PortConfigText(int code) {
    const std::optional<PortConfig> config = FindPortConfig(code);
    return std::to_string(code) + (config ? std::string(" (") + config->text + ")" : "");
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string TableHeader() {
    char line[128];
    std::snprintf(line, sizeof line, "%-8s %-22s %-10s %-10s %-9s %s", "Station",
                  "Port configuration", "Model", "Name", "Hardware", "Software");
    return line;
}

std::string TableLine(const FoundMeter& meter) {
    char line[160];
    std::snprintf(line, sizeof line, "%-8d %-22s %-10u %-10s %-9s %s", meter.station,
                  PortConfigText(meter.portConfig).c_str(), static_cast<unsigned>(meter.model),
                  ModelNameOf(meter).c_str(), WideToUtf8(meter.hwVersion).c_str(),
                  WideToUtf8(meter.swVersion).c_str());
    return line;
}

// Prints the meters as they come, and the progress bar between them when stderr is a terminal.
class ScanPrinter {
public:
    ScanPrinter(ScanFormat format, bool bar) : format_(format), bar_(bar) {}

    void Found(const FoundMeter& meter) {
        ClearBar();
        Header();
        switch (format_) {
            case ScanFormat::Table:
                std::cout << TableLine(meter) << "\n";
                break;
            case ScanFormat::JsonLines:
                std::cout << ScanJsonLine(meter) << "\n";
                break;
            case ScanFormat::Csv:
                std::cout << ScanCsvLine(meter) << "\n";
                break;
        }
        std::cout.flush();  // each meter as soon as it is known: a pipe sees it at once
        DrawBar();
    }

    void Progress(const ScanProgress& progress) {
        progress_ = progress;
        DrawBar();
    }

    // A CSV document has its header even when no meter was found.
    void End(bool linkOpened) {
        ClearBar();
        if (format_ == ScanFormat::Csv && linkOpened) {
            Header();
            std::cout.flush();
        }
    }

private:
    void Header() {
        if (headerDone_ || format_ == ScanFormat::JsonLines) {
            return;
        }
        headerDone_ = true;
        std::cout << (format_ == ScanFormat::Csv ? std::string(kScanCsvHeader) : TableHeader())
                  << "\n";
    }

    void DrawBar() {
        if (!bar_ || progress_.probesTotal == 0) {
            return;
        }
        const int filled = progress_.probesDone * kBarWidth / progress_.probesTotal;
        std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                           std::to_string(progress_.probesDone) + "/" +
                           std::to_string(progress_.probesTotal) + "  station " +
                           std::to_string(progress_.station);
        if (const std::optional<PortConfig> config = FindPortConfig(progress_.portConfig)) {
            line += std::string(" at ") + config->text;
        }
        line += "  found " + std::to_string(progress_.metersFound) + "\033[K";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        shown_ = true;
    }

    void ClearBar() {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

    ScanFormat format_;
    bool bar_;
    bool headerDone_ = false;
    bool shown_ = false;
    ScanProgress progress_;
};

// The link for messages; a serial line's settings change during the sweep, so its port alone.
std::string ScanLinkName(const LinkDescription& link) {
    if (link.type != ConnectionType::Serial) {
        return DescribeLink(link);
    }
    return link.devicePath.empty() ? "COM" + std::to_string(link.comPort) : link.devicePath;
}

}  // namespace

std::string ScanJsonLine(const FoundMeter& meter) {
    nlohmann::ordered_json line;
    line["station"] = meter.station;
    line["portConfig"] = meter.portConfig;
    line["model"] = meter.model;
    line["modelName"] = ModelNameOf(meter);
    line["hwVersion"] = WideToUtf8(meter.hwVersion);
    line["swVersion"] = WideToUtf8(meter.swVersion);
    return line.dump();
}

std::string ScanCsvLine(const FoundMeter& meter) {
    return std::to_string(meter.station) + "," + std::to_string(meter.portConfig) + "," +
           std::to_string(meter.model) + "," + CsvField(ModelNameOf(meter)) + "," +
           CsvField(WideToUtf8(meter.hwVersion)) + "," + CsvField(WideToUtf8(meter.swVersion));
}

int RunScan(const ZelctlOptions& options, const TraceFunction& trace,
            const std::shared_ptr<FrameTap>& log) {
    ScanPlan plan;
    plan.link = LinkOf(options.link);
    if (!options.stations.empty()) {
        plan.stations = options.stations;
    }
    if (!options.portConfigs.empty()) {
        plan.portConfigs = options.portConfigs;
    }
    plan.timeoutMs = options.timeoutMs;
    plan.silenceMs = options.silenceMs;
    plan.first = options.first;

    ScanPrinter printer(options.scanFormat, isatty(STDERR_FILENO) == 1);
    ScanHooks hooks;
    const std::string label = LinkLabel(plan.link);
    hooks.prepare = [&trace, &log, &label](XCConnection& channel) {
        AttachInterrupts(channel);
        if (trace) {
            channel.SetTrace(trace);
        }
        if (log) {
            channel.SetFrameTap(log, label);
        }
    };
    hooks.progress = [&printer](const ScanProgress& progress) { printer.Progress(progress); };
    hooks.found = [&printer](const FoundMeter& meter) { printer.Found(meter); };
    hooks.cancel = &InterruptCancelSignal();
    const ScanOutcome outcome = ScanLink(plan, hooks);
    printer.End(outcome.end != ScanEnd::NoLink || !outcome.meters.empty());

    const std::string link = ScanLinkName(plan.link);
    const int total =
        static_cast<int>(plan.stations.size()) *
        (plan.link.type == ConnectionType::Serial ? static_cast<int>(plan.portConfigs.size()) : 1);
    switch (outcome.end) {
        case ScanEnd::Cancelled:
            std::cerr << "zelctl: interrupted by " << InterruptName() << " after " << outcome.probes
                      << " of " << total << " probes; " << outcome.meters.size()
                      << (outcome.meters.size() == 1 ? " meter" : " meters") << " found\n";
            return InterruptSignal() != 0 ? InterruptExitStatus() : kExitInterrupted;
        case ScanEnd::NoLink:
            std::cerr << "zelctl: cannot open " << link
                      << (outcome.linkError.empty() ? "" : ": " + outcome.linkError) << "\n";
            return kExitNoLink;
        case ScanEnd::Swept:
        case ScanEnd::StoppedAtFirst:
            break;
    }
    if (InterruptSignal() != 0) {
        return InterruptExitStatus();  // after the last probe: the sweep had finished
    }
    if (outcome.meters.empty()) {
        std::cerr << "zelctl: no meter answered over " << link << " (" << outcome.probes
                  << " probes)\n";
        return kExitRequestFailed;
    }
    return kExitOk;
}
