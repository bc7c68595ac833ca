// The traffic monitor: a window beside the main window listing every frame of the channels it
// watches (the main window's, which the dialogs borrow, and those a search builds): its time,
// direction, link, bytes and meaning. A channel only hands its frames to the monitor's tap; the
// window takes them from there on a timer and draws them later, so watching never holds up an
// exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/frame_tap.h"
#include "ui/logic/dialog_host.h"

class TrafficMonitor : public DialogHandler {
public:
    // The window draws what has come this often.
    static constexpr int kDrawTimerId = 1;
    static constexpr int kDrawPeriodMs = 100;
    // The list keeps the newest this many frames.
    static constexpr int kMaxRows = 20000;
    // Frames the channels may hand over between two draws; beyond, the newest are lost (and
    // counted in the status line).
    static constexpr std::size_t kTapCapacity = 4096;

    // Attaches a tap to the channels in use; nullptr detaches it. The monitor calls it with
    // its tap when its window opens and with nullptr when it closes.
    using Watch = std::function<void(const std::shared_ptr<FrameTap>&)>;

    TrafficMonitor(Toolkit& toolkit, Watch watch);

    // Opens the window beside `owner`; brings it to the front when it is open already.
    void Open(DialogHost& owner);
    bool IsOpen() const { return host_ != nullptr; }
    // The tap the channels hand their frames to while the window is open; nullptr otherwise.
    const std::shared_ptr<FrameTap>& Tap() const { return tap_; }

    void OnInitDialog(DialogHost& host) override;
    void OnCommand(DialogHost& host, int id) override;
    void OnTimer(DialogHost& host, int timerId) override;
    void OnSize(DialogHost& host) override;
    // Enter does not close the window; Escape, the close box and Close do.
    void OnOk(DialogHost& host) override { (void)host; }
    void OnClosed() override;

private:
    // Takes what the channels handed over and shows it, or holds it while paused.
    void TakeFrames(DialogHost& host);
    std::vector<std::u16string> RowOf(const TappedFrame& frame);
    void AddRows(DialogHost& host, std::deque<std::vector<std::u16string>>& rows);
    void ShowStatus(DialogHost& host);
    // The header line and every row, or the selected row alone, tab-separated.
    std::u16string Text(DialogHost& host, bool selectedOnly) const;
    void SaveAsText(DialogHost& host);

    Toolkit& toolkit_;
    Watch watch_;
    IconRef windowIcon_;
    DialogHost* host_ = nullptr;
    std::shared_ptr<FrameTap> tap_;
    TappedFrameReader reader_;
    std::vector<TappedFrame> taken_;
    std::deque<std::vector<std::u16string>> held_;  // decoded while paused, oldest first
    std::chrono::steady_clock::time_point origin_;  // time 0 of the list
    bool paused_ = false;
};
