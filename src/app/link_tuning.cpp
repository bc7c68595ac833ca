#include "app/link_tuning.h"

ChannelTuning ChannelTuningOf(const LinkTuning& stored) {
    ChannelTuning tuning;
    // The stored values keep the channel's own marks for "unset": 0 for the reply wait, a
    // negative silence.
    tuning.timing.replyTimeoutMs = stored.replyTimeoutMs > 0 ? stored.replyTimeoutMs : 0;
    tuning.timing.silenceMs = stored.silenceMs >= 0 ? stored.silenceMs : -1;
    tuning.adapter.rs485 = stored.rs485;
    tuning.adapter.echo = stored.echo;
    return tuning;
}

ChannelTuning StoredChannelTuning(const XmlDocument& document, ConnectionType type) {
    return ChannelTuningOf(ReadLinkTuning(document, static_cast<int>(type)));
}
