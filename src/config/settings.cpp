#include "config/settings.h"

#include <iterator>
#include <optional>

#include "config/utf.h"
#include "config/wide_integer.h"
#include "platform/files.h"

namespace {

std::u16string ChildText(const XmlNode& root, const char16_t* name) {
    const XmlNode* node = root.Find(name);
    return node != nullptr ? node->Text() : std::u16string();
}

int ChildInteger(const XmlNode& root, const char16_t* name) {
    return ParseWideInteger(ChildText(root, name));
}

// The period in milliseconds wraps like the 32-bit arithmetic the file has always been read
// with, but without the undefined behaviour of a signed overflow.
std::int32_t SecondsToMs(std::int32_t seconds) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds) * 1000u);
}

// An address cut to its longest stored form, never between the halves of a surrogate pair.
std::u16string CutAddress(const std::u16string& address) {
    if (address.size() <= kMaxAddressLength) {
        return address;
    }
    std::size_t length = kMaxAddressLength;
    char16_t last = address[length - 1];
    if (last >= 0xD800 && last <= 0xDBFF) {
        --length;
    }
    return address.substr(0, length);
}

// The element name prefixes of the advanced settings, by "comType" code.
constexpr const char16_t* kLinkPrefixes[] = {u"serial", u"udp", u"tcp", u"modbusTcp"};
constexpr int kSerialType = 0;

bool IsLinkType(int comType) {
    return comType >= 0 && comType < static_cast<int>(std::size(kLinkPrefixes));
}

std::u16string TuningName(int comType, const char16_t* what) {
    return std::u16string(kLinkPrefixes[comType]) + what;
}

// A stored whole number within low..high: digits only, white space around them allowed.
// Nothing for a missing element or any other text.
std::optional<int> StoredNumber(const XmlNode& root, const std::u16string& name, int low,
                                int high) {
    const XmlNode* node = root.Find(name);
    if (node == nullptr) {
        return std::nullopt;
    }
    const std::u16string text = node->Text();
    const auto first = text.find_first_not_of(u" \t\r\n");
    const auto last = text.find_last_not_of(u" \t\r\n");
    if (first == std::u16string::npos || last - first + 1 > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - u'0');
    }
    return value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

// Sets the element `name` to `value`, or removes every element of that name for nothing.
void SetOrRemove(XmlNode& root, const std::u16string& name, std::optional<int> value) {
    if (value) {
        root.SetNumber(name, *value);
        return;
    }
    root.children.remove_if([&](const std::unique_ptr<XmlNode>& child) {
        return child->name != nullptr && *child->name == name;
    });
}

// A settings file that exists but does not load is kept aside before it is replaced, so a
// hand edit with one mistake is not lost.
void KeepUnreadableFile(const std::string& fileName) {
    if (platform::IsRegularFile(fileName)) {
        platform::RenameFile(fileName, fileName + ".bad");
    }
}

}  // namespace

LoadedSettings LoadSettings(XmlDocument& document, const std::string& fileName) {
    LoadedSettings loaded;
    if (document.Load(fileName)) {
        XmlNode& root = *document.Root();
        ConnectionSettings& connection = loaded.connection;
        connection.comType = ChildInteger(root, u"comType");
        connection.port = ChildInteger(root, u"port");
        connection.portConfig = ChildInteger(root, u"portConfig");
        connection.stNum = ChildInteger(root, u"stNum");
        connection.ipAddress = ChildText(root, u"ipAddress");
        connection.ipSocket = ChildInteger(root, u"ipSocket");
        loaded.productName = ChildText(root, u"productName");
        if (loaded.productName.empty()) {
            loaded.productName = kDefaultProductName;
            root.SetText(u"productName", loaded.productName);
        }
        loaded.iconFile = ChildText(root, u"icono");
        if (loaded.iconFile.empty()) {
            root.SetDefaultIcon();
        }
        const XmlNode* refresh = root.Find(u"timeRefresh");
        std::int32_t seconds =
            refresh != nullptr ? ParseWideInteger(refresh->Text()) : kDefaultRefreshSeconds;
        loaded.refreshPeriodMs = SecondsToMs(seconds);
        root.SetNumber(u"timeRefresh", loaded.refreshPeriodMs / 1000);
    } else {
        KeepUnreadableFile(fileName);
        loaded.productName = kDefaultProductName;
        loaded.refreshPeriodMs = SecondsToMs(kDefaultRefreshSeconds);
        document.CreateRoot();
        XmlNode& root = *document.Root();
        root.SetText(u"productName", loaded.productName);
        root.SetDefaultIcon();
        root.SetNumber(u"timeRefresh", kDefaultRefreshSeconds);
    }
    document.Save();
    return loaded;
}

bool StoreSettings(XmlDocument& document, const ConnectionSettings& fromControls,
                   ConnectionSettings& settings) {
    XmlNode* root = document.Root();
    if (root == nullptr) {
        return false;
    }
    settings.comType = fromControls.comType;
    root->SetNumber(u"comType", settings.comType);

    settings.stNum = fromControls.stNum;
    if (settings.stNum > 0) {
        root->SetNumber(u"stNum", settings.stNum);
    } else {
        root->SetText(u"stNum", u"");
    }

    settings.portConfig = fromControls.portConfig;
    root->SetNumber(u"portConfig", settings.portConfig);

    settings.port = fromControls.port;
    root->SetNumber(u"port", settings.port);

    settings.ipAddress = CutAddress(fromControls.ipAddress);
    root->SetText(u"ipAddress", settings.ipAddress);

    settings.ipSocket = fromControls.ipSocket;
    if (settings.ipSocket > 0) {
        root->SetNumber(u"ipSocket", settings.ipSocket);
    } else {
        root->SetText(u"ipSocket", u"");
    }
    return document.Save();
}

LinkTuning ReadLinkTuning(const XmlDocument& document, int comType) {
    LinkTuning tuning;
    const XmlNode* root = document.Root();
    if (root == nullptr || !IsLinkType(comType)) {
        return tuning;
    }
    tuning.replyTimeoutMs =
        StoredNumber(*root, TuningName(comType, u"ReplyTimeout"), 1, kMaxStoredReplyTimeoutMs)
            .value_or(0);
    tuning.silenceMs =
        StoredNumber(*root, TuningName(comType, u"Silence"), 0, kMaxStoredSilenceMs).value_or(-1);
    if (comType == kSerialType) {
        tuning.rs485 = StoredNumber(*root, TuningName(comType, u"Rs485"), 1, 1).has_value();
        tuning.echo = StoredNumber(*root, TuningName(comType, u"Echo"), 1, 1).has_value();
    }
    return tuning;
}

bool StoreLinkTuning(XmlDocument& document, int comType, const LinkTuning& tuning) {
    XmlNode* root = document.Root();
    if (root == nullptr || !IsLinkType(comType)) {
        return false;
    }
    auto within = [](int value, int low, int high) {
        return value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
    };
    SetOrRemove(*root, TuningName(comType, u"ReplyTimeout"),
                within(tuning.replyTimeoutMs, 1, kMaxStoredReplyTimeoutMs));
    SetOrRemove(*root, TuningName(comType, u"Silence"),
                within(tuning.silenceMs, 0, kMaxStoredSilenceMs));
    if (comType == kSerialType) {
        SetOrRemove(*root, TuningName(comType, u"Rs485"),
                    tuning.rs485 ? std::optional<int>(1) : std::nullopt);
        SetOrRemove(*root, TuningName(comType, u"Echo"),
                    tuning.echo ? std::optional<int>(1) : std::nullopt);
    }
    return document.Save();
}

WindowIdentity ReadWindowIdentity(const std::string& fileName) {
    WindowIdentity identity;
    XmlDocument document;
    if (document.Load(fileName) && document.Root() != nullptr) {
        identity.productName = ChildText(*document.Root(), u"productName");
        identity.iconFile = ChildText(*document.Root(), u"icono");
    }
    return identity;
}
