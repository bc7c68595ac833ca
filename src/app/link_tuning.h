// The advanced settings of a link type as a channel takes them: the times that replace the
// built-in ones and, on the serial link, what the RS-485 adapter needs.
#pragma once

#include "comm/connection.h"
#include "comm/connection_rs.h"
#include "config/settings.h"

struct ChannelTuning {
    ExchangeTiming timing;         // for XCConnection::SetTiming
    SerialAdapterOptions adapter;  // for LinkDescription::adapter (serial links)

    friend bool operator==(const ChannelTuning&, const ChannelTuning&) = default;
};

// `stored` as a channel takes it; unset values give the built-in times, both adapter options
// off for nothing stored.
ChannelTuning ChannelTuningOf(const LinkTuning& stored);

// The tuning stored in `document` for links of `type`.
ChannelTuning StoredChannelTuning(const XmlDocument& document, ConnectionType type);
