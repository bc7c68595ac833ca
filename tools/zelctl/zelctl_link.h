// Building the channel zelctl talks through: from the LINK options, or from the connection
// saved in default.xcfg (in the settings folder, SettingsFolder()) when none is given.
#pragma once

#include <memory>
#include <string>

#include "comm/connection.h"
#include "comm/make_connection.h"
#include "zelctl_options.h"

struct LinkChoice {
    std::unique_ptr<XCConnection> channel;  // null when no channel can be built
    int station = 1;
    std::string description;  // "Modbus TCP 127.0.0.1:502", for messages
    std::string label;        // "modbus-tcp 127.0.0.1:502", for the frame log
    std::string error;        // why there is no channel
};

// The link the LINK options name.
LinkDescription LinkOf(const LinkOptions& options);

// The channel for `options`, closed, with the times of --timeout and --silence and the
// interrupt signals (zelctl_interrupt.h) attached: every channel zelctl talks through is made
// here. Without a LINK, reads `programDir` + "default.xcfg" as
// the desktop tool does (which also fills in and saves that file's defaults); `programDir` is
// then the settings folder, SettingsFolder(ProgramDir()). Its station number replaces
// `options.station` unless --station was given (`stationGiven`). A file that is not a regular
// file of at most 16 MiB gives no channel and says why. --rs485 and --echo go with the serial
// link, given or saved; a saved link of another kind gives no channel.
LinkChoice MakeLink(const ZelctlOptions& options, bool stationGiven, const std::string& programDir);
