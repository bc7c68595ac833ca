#include "ui/logic/traffic_monitor.h"

#include <algorithm>
#include <utility>

#include "app/string_table.h"
#include "config/utf.h"
#include "device/wide_text.h"
#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "layout/tool_window_layouts.h"
#include "modbus/frame_decoder.h"
#include "platform/atomic_file.h"
#include "ui/logic/dialog_frame.h"
#include "ui/logic/tool_texts.h"
#include "ui/logic/window_texts.h"

namespace {

constexpr unsigned kColumnTexts[] = {tool_text::kTimeColumn, tool_text::kDirectionColumn,
                                     tool_text::kLinkColumn, tool_text::kBytesColumn,
                                     tool_text::kMeaningColumn};

// Seconds with milliseconds: "12.345".
std::u16string SecondsText(std::chrono::steady_clock::duration since) {
    const long long ms = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    std::u16string fraction = DecimalText(ms % 1000);
    fraction.insert(0, 3 - fraction.size(), u'0');
    return DecimalText(ms / 1000) + u"." + fraction;
}

std::u16string JoinCells(const std::vector<std::u16string>& cells) {
    std::u16string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += (i == 0 ? u"" : u"\t") + cells[i];
    }
    return line;
}

}  // namespace

TrafficMonitor::TrafficMonitor(Toolkit& toolkit, Watch watch)
    : toolkit_(toolkit), watch_(std::move(watch)) {}

void TrafficMonitor::Open(DialogHost& owner) {
    if (host_ != nullptr) {
        host_->BringToFront();
        return;
    }
    tap_ = std::make_shared<FrameTap>(kTapCapacity);
    reader_ = TappedFrameReader();
    held_.clear();
    paused_ = false;
    origin_ = std::chrono::steady_clock::now();
    if (owner.OpenModeless(dialog_template::kTrafficMonitor, *this) == nullptr) {
        tap_.reset();
        return;
    }
    // From now on the channels hand their frames over.
    if (watch_) {
        watch_(tap_);
    }
}

void TrafficMonitor::OnInitDialog(DialogHost& host) {
    host_ = &host;
    if (!windowIcon_.IsValid()) {
        windowIcon_ = LoadWindowIcon(toolkit_);
    }
    host.SetWindowIcon(windowIcon_);
    host.SetTitle(LoadText(tool_text::kTrafficMonitorMenu));
    std::vector<std::u16string> headings;
    for (unsigned text : kColumnTexts) {
        headings.push_back(LoadText(text));
    }
    host.SetListColumns(ctl::kMonitorList, headings);
    host.SetText(ctl::kMonitorPause, LoadText(tool_text::kPause));
    host.SetText(ctl::kMonitorClear, LoadText(tool_text::kClear));
    host.SetText(ctl::kMonitorCopy, LoadText(tool_text::kCopy));
    host.SetText(ctl::kMonitorSave, LoadText(tool_text::kSaveAsText));
    host.SetText(ctl::kCancel, LoadText(tool_text::kClose));
    LayoutTrafficMonitor(host);
    ShowStatus(host);
    host.StartTimer(kDrawTimerId, kDrawPeriodMs);
}

void TrafficMonitor::OnClosed() {
    host_ = nullptr;
    if (watch_) {
        watch_(nullptr);
    }
    tap_.reset();
    held_.clear();
}

void TrafficMonitor::OnSize(DialogHost& host) {
    LayoutTrafficMonitor(host);
}

void TrafficMonitor::OnTimer(DialogHost& host, int timerId) {
    if (timerId == kDrawTimerId) {
        TakeFrames(host);
    }
}

void TrafficMonitor::OnCommand(DialogHost& host, int id) {
    switch (id) {
        case ctl::kMonitorPause:
            TakeFrames(host);
            paused_ = !paused_;
            host.SetText(ctl::kMonitorPause,
                         LoadText(paused_ ? tool_text::kResume : tool_text::kPause));
            if (!paused_) {
                AddRows(host, held_);
            }
            ShowStatus(host);
            break;
        case ctl::kMonitorClear:
            host.ClearItems(ctl::kMonitorList);
            held_.clear();
            ShowStatus(host);
            break;
        case ctl::kMonitorCopy: {
            const bool selectedOnly = host.Selection(ctl::kMonitorList) >= 0;
            host.CopyToClipboard(Text(host, selectedOnly));
            break;
        }
        case ctl::kMonitorSave:
            SaveAsText(host);
            break;
        default:
            break;
    }
}

std::vector<std::u16string> TrafficMonitor::RowOf(const TappedFrame& frame) {
    const unsigned direction = frame.echo                                ? tool_text::kEcho
                               : frame.direction == TraceDirection::Sent ? tool_text::kSent
                                                                         : tool_text::kReceived;
    const std::string link(frame.LinkName());
    return {SecondsText(frame.time - origin_), LoadText(direction), Utf8ToWide(link.c_str()),
            AsciiText(FrameHex(frame.Bytes())), Utf8ToWide(reader_.Decode(frame).c_str())};
}

void TrafficMonitor::TakeFrames(DialogHost& host) {
    // Nothing new leaves the status line as it is (it may tell where the traffic was saved).
    if (!tap_ || tap_->Take(taken_) == 0) {
        return;
    }
    // Decoded as they come, whether shown now or later: a reply is read against the request
    // before it.
    for (const TappedFrame& frame : taken_) {
        held_.push_back(RowOf(frame));
        if (held_.size() > static_cast<std::size_t>(kMaxRows)) {
            held_.pop_front();
        }
    }
    if (!paused_) {
        AddRows(host, held_);
    }
    ShowStatus(host);
}

void TrafficMonitor::AddRows(DialogHost& host, std::deque<std::vector<std::u16string>>& rows) {
    for (const auto& row : rows) {
        host.AddListRow(ctl::kMonitorList, row, 0);
    }
    rows.clear();
    const int excess = host.ItemCount(ctl::kMonitorList) - kMaxRows;
    if (excess > 0) {
        host.RemoveItems(ctl::kMonitorList, 0, excess);
    }
}

void TrafficMonitor::ShowStatus(DialogHost& host) {
    std::u16string status = FormatText(LoadText(tool_text::kFramesShown),
                                       {DecimalText(host.ItemCount(ctl::kMonitorList))});
    if (paused_) {
        status += u"; " + FormatText(LoadText(tool_text::kFramesWaiting),
                                     {DecimalText(static_cast<long long>(held_.size()))});
    }
    if (const std::uint64_t lost = tap_ ? tap_->Dropped() : 0; lost > 0) {
        status += u"; " + FormatText(LoadText(tool_text::kFramesLost),
                                     {DecimalText(static_cast<long long>(lost))});
    }
    host.SetText(ctl::kStatusText, status);
}

std::u16string TrafficMonitor::Text(DialogHost& host, bool selectedOnly) const {
    if (selectedOnly) {
        return JoinCells(host.ListRow(ctl::kMonitorList, host.Selection(ctl::kMonitorList))) +
               u"\n";
    }
    std::vector<std::u16string> headings;
    for (unsigned text : kColumnTexts) {
        headings.push_back(LoadText(text));
    }
    std::u16string text = JoinCells(headings) + u"\n";
    for (int row = 0; row < host.ItemCount(ctl::kMonitorList); ++row) {
        text += JoinCells(host.ListRow(ctl::kMonitorList, row)) + u"\n";
    }
    return text;
}

void TrafficMonitor::SaveAsText(DialogHost& host) {
    TakeFrames(host);
    const std::string path = host.AskSaveFileName(
        LoadText(tool_text::kSaveTrafficTitle),
        LoadText(tool_text::kTextFilter) + u";;" + LoadText(tool_text::kAllFilesFilter),
        "traffic.txt");
    if (path.empty()) {
        return;
    }
    const std::u16string shownPath = Utf8ToWide(path.c_str());
    const platform::FileWriteResult written =
        platform::ReplaceFileContents(path, WideToUtf8(Text(host, false)));
    if (written != platform::FileWriteResult::Ok) {
        host.MessageBox(LoadText(tool_text::kTrafficNotSaved) + u"\n" + shownPath + u"\n" +
                            FileWriteFailureText(written),
                        MessageButtons::Ok);
        return;
    }
    host.SetText(ctl::kStatusText, FormatText(LoadText(tool_text::kTrafficSaved), {shownPath}));
}
