// The settings file: connection settings, product name, refresh period and window icon,
// kept as children of the root of the settings document.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings_location.h"
#include "config/xml_document.h"

// The connection settings the main window holds and stores.
struct ConnectionSettings {
    int comType = 0;      // a ConnectionType code
    int port = -1;        // COM port number; -1 none chosen
    int portConfig = -1;  // port configuration code 0..5; -1 none chosen
    int stNum = 0;        // station number; 0 none entered
    std::u16string ipAddress;
    int ipSocket = 502;  // 0 none entered
};

// Longest address (UTF-16 units) that Store settings keeps; longer text is cut.
inline constexpr std::size_t kMaxAddressLength = 127;

inline constexpr const char16_t* kDefaultProductName = u"ZEL Software";
inline constexpr const char* kDefaultIconFile = "Tarvolin.ico";
inline constexpr int kDefaultRefreshSeconds = 10;

// What the main window takes from the settings at construction.
struct LoadedSettings {
    ConnectionSettings connection;
    std::u16string productName;
    // "timeRefresh" seconds times 1000 in wrapping 32-bit arithmetic: a hand-edited file may
    // give 0 or a negative value; a timer takes it as unsigned.
    std::int32_t refreshPeriodMs = 0;
    // Icon file of this run; empty means the built-in icon (also when the file named "icono"
    // was only just given its default).
    std::u16string iconFile;
};

// Load settings: loads `fileName` into `document` (which the caller keeps for Store
// settings), reads the values with their defaults, fills in "productName", "icono" and
// "timeRefresh" where missing, and saves the document at once (the save's result is not
// examined). A regular file that exists but does not load (also one above 16 MiB) is first
// renamed to `fileName` + ".bad" (replacing an older one) and then replaced by a fresh file
// holding the defaults. A name that leads to a folder, FIFO or device is neither read nor
// replaced: the defaults are used for the run.
LoadedSettings LoadSettings(XmlDocument& document,
                            const std::string& fileName = SettingsFilePath());

// Store settings: copies the values the window read from its controls into `settings` and
// into the document's root, in the order comType, stNum, portConfig, port, ipAddress,
// ipSocket (stNum and ipSocket of 0 or less are stored as empty text, the address is cut to
// kMaxAddressLength), then saves. Returns the save's result. Does nothing but return false
// when the document has no root.
bool StoreSettings(XmlDocument& document, const ConnectionSettings& fromControls,
                   ConnectionSettings& settings);

// What the advanced settings keep for one link type beside the connection: the whole wait for a
// reply, the silence before each request and, for the serial link, what its RS-485 adapter
// needs. Unset values (the defaults) keep the link's built-in behaviour. Each value is an extra
// child of the root, named after the link type ("serialReplyTimeout", "udpSilence",
// "modbusTcpReplyTimeout", "serialRs485", "serialEcho"): a file without them loads as it always
// did, and a copy that does not know them keeps them untouched through its own saves.
struct LinkTuning {
    int replyTimeoutMs = 0;  // 1 to kMaxStoredReplyTimeoutMs; 0 unset
    int silenceMs = -1;      // 0 to kMaxStoredSilenceMs; -1 unset (Modbus TCP keeps none)
    bool rs485 = false;      // serial link only: the kernel's RS-485 mode
    bool echo = false;       // serial link only: the adapter echoes what is sent

    friend bool operator==(const LinkTuning&, const LinkTuning&) = default;
};

inline constexpr int kMaxStoredReplyTimeoutMs = 600000;
inline constexpr int kMaxStoredSilenceMs = 60000;

// The stored tuning of link type `comType` (a "comType" code, 0 serial to 3 Modbus TCP). A value
// whose element is missing, or whose text is not a whole number within its range, is unset; the
// serial options are "1" for on. All unset for another code or a document without root.
LinkTuning ReadLinkTuning(const XmlDocument& document, int comType);

// Stores `tuning` for link type `comType` in the document's root and saves: each set value as
// its element (created as the root's last child when new), each unset one (also a value out of
// range) by removing its element, so that a file whose tuning was never set stays as it was.
// rs485 and echo are kept for the serial link only. Returns the save's result; false without a
// change for a code outside 0 to 3 or a document without root.
bool StoreLinkTuning(XmlDocument& document, int comType, const LinkTuning& tuning);

// Product name and icon file name, as the parameter dialogs read them: no defaults applied,
// nothing written. Both empty when the file does not load.
struct WindowIdentity {
    std::u16string productName;
    std::u16string iconFile;
};
WindowIdentity ReadWindowIdentity(const std::string& fileName = SettingsFilePath());
