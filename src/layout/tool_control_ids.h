// Control ids of the tool windows (find a meter, traffic monitor, advanced link settings) and
// the commands of the main window's own menu beside About. Numbers, once given, never change.
#pragma once

#include <array>

namespace ctl {

// Commands of the main window's menu. Like the About command, each keeps its low four bits
// clear, which the window system reserves.
constexpr int kFindDeviceCommand = 32;
constexpr int kSaveConfigurationCommand = 48;
constexpr int kApplyConfigurationCommand = 64;
constexpr int kTrafficMonitorCommand = 80;
constexpr int kAdvancedCommand = 96;

// ---- Find a meter (template 105); also OK (use the meter), Cancel and the status line ----
constexpr int kFindLinkTypeLabel = 1701;
constexpr int kFindLinkType = 1702;  // drop-down list; also the dialog's layout guard
constexpr int kFindComPortLabel = 1703;
constexpr int kFindComPort = 1704;  // drop-down list
constexpr int kFindAddressLabel = 1705;
constexpr int kFindAddress = 1706;
constexpr int kFindSocketLabel = 1707;
constexpr int kFindSocket = 1708;  // digits-only field
constexpr int kFindStationsLabel = 1709;
constexpr int kFindFirstStation = 1710;  // digits-only field: the sweep's first station
constexpr int kFindConfigsLabel = 1711;
// One check box per port configuration code 0 to 5.
constexpr std::array<int, 6> kFindConfigs = {1712, 1713, 1714, 1715, 1716, 1717};
constexpr int kFindStart = 1718;     // button: sweep
constexpr int kFindProgress = 1719;  // progress bar
constexpr int kFindResults = 1720;   // list of the meters found
constexpr int kFindToLabel = 1721;   // between the first and the last station
constexpr int kFindLastStation = 1722;

// ---- Traffic monitor (template 106); also Cancel (close) and the status line ----
constexpr int kMonitorList = 1801;  // one row per frame; also the window's layout guard
constexpr int kMonitorPause = 1802;
constexpr int kMonitorClear = 1803;
constexpr int kMonitorCopy = 1804;
constexpr int kMonitorSave = 1805;

// ---- Advanced link settings (template 107); also OK and Cancel ----
constexpr int kAdvTimeoutHead = 2001;  // column heads; the first is the layout guard
constexpr int kAdvSilenceHead = 2002;
// One row per connection type code 0 to 3: label, reply time-out field, silence field.
constexpr std::array<int, 4> kAdvLinkLabels = {2010, 2020, 2030, 2040};
constexpr std::array<int, 4> kAdvTimeouts = {2011, 2021, 2031, 2041};
constexpr std::array<int, 4> kAdvSilences = {2012, 2022, 2032, 2042};
constexpr int kAdvRs485Mode = 2050;  // check box: the kernel's RS-485 mode on the serial port
constexpr int kAdvEcho = 2051;       // check box: the adapter echoes what is sent
constexpr int kAdvNote = 2052;       // what an empty field means

}  // namespace ctl
