#include "config/settings.h"

#include <gtest/gtest.h>

#include <chrono>

#include "config/wide_integer.h"
#include "support/non_regular_files.h"
#include "support/temp_folder.h"

namespace {

const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const std::string kFirstStart =
    kDeclaration +
    "<config><productName>ZEL Software</productName><icono>Tarvolin.ico</icono>"
    "<timeRefresh>10</timeRefresh></config>";

class Settings : public testing::Test {
protected:
    std::string Path() const { return temp / "default.xcfg"; }
    TempFolder temp;
    XmlDocument document;
};

TEST_F(Settings, FirstStartWritesTheDefaults) {
    LoadedSettings loaded = LoadSettings(document, Path());
    EXPECT_EQ(ReadFile(Path()), kFirstStart);
    EXPECT_EQ(ReadFile(Path() + ".bad"), "<missing>");
    EXPECT_EQ(loaded.connection.comType, 0);
    EXPECT_EQ(loaded.connection.port, -1);
    EXPECT_EQ(loaded.connection.portConfig, -1);
    EXPECT_EQ(loaded.connection.stNum, 0);
    EXPECT_EQ(loaded.connection.ipAddress, u"");
    EXPECT_EQ(loaded.connection.ipSocket, 502);
    EXPECT_EQ(loaded.productName, u"ZEL Software");
    EXPECT_EQ(loaded.refreshPeriodMs, 10000);
    EXPECT_EQ(loaded.iconFile, u"");
}

TEST_F(Settings, UnreadableFileIsKeptAsideAndReplaced) {
    const std::string typo = kDeclaration + "<config><port>3</port><stNum>7</stNum></confg>";
    WriteFile(Path(), typo);
    LoadedSettings loaded = LoadSettings(document, Path());
    EXPECT_EQ(ReadFile(Path() + ".bad"), typo);
    EXPECT_EQ(ReadFile(Path()), kFirstStart);
    EXPECT_EQ(loaded.connection.port, -1);
}

TEST_F(Settings, EmptyRootGivesElementDefaultsAndFillsTheFile) {
    WriteFile(Path(), "<config/>");
    LoadedSettings loaded = LoadSettings(document, Path());
    EXPECT_EQ(loaded.connection.port, 0);
    EXPECT_EQ(loaded.connection.portConfig, 0);
    EXPECT_EQ(loaded.connection.ipSocket, 0);
    EXPECT_EQ(loaded.productName, u"ZEL Software");
    EXPECT_EQ(loaded.iconFile, u"");  // the default is written, but this run uses the built-in icon
    EXPECT_EQ(loaded.refreshPeriodMs, 10000);
    EXPECT_EQ(ReadFile(Path()), kFirstStart);
}

TEST_F(Settings, ForeignRootUnknownElementsAndAttributesSurvive) {
    const std::string file =
        kDeclaration +
        "<settings v=\"2\"><extra a=\"b\">keep</extra><port>4</port><ipAddress>10.0.0.9"
        "</ipAddress><productName>Meter &amp; Co</productName><icono>m.ico</icono>"
        "<timeRefresh>5</timeRefresh></settings>";
    WriteFile(Path(), file);
    LoadedSettings loaded = LoadSettings(document, Path());
    EXPECT_EQ(ReadFile(Path()), file);
    EXPECT_EQ(loaded.connection.port, 4);
    EXPECT_EQ(loaded.connection.ipAddress, u"10.0.0.9");
    EXPECT_EQ(loaded.connection.ipSocket, 0);  // missing element, unlike a missing file
    EXPECT_EQ(loaded.productName, u"Meter & Co");
    EXPECT_EQ(loaded.iconFile, u"m.ico");
    EXPECT_EQ(loaded.refreshPeriodMs, 5000);
}

struct RefreshCase {
    const char* name;
    std::string element;
    std::int32_t periodMs;
    std::string written;
};

void PrintTo(const RefreshCase& row, std::ostream* out) {
    *out << row.name;
}

class RefreshPeriod : public testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshPeriod, ReadMultipliedAndWrittenBack) {
    TempFolder temp;
    std::string path = temp / "default.xcfg";
    WriteFile(path, "<config><productName>P</productName><icono>i</icono>" + GetParam().element +
                        "</config>");
    XmlDocument document;
    EXPECT_EQ(LoadSettings(document, path).refreshPeriodMs, GetParam().periodMs);
    EXPECT_EQ(ReadFile(path), kDeclaration +
                                  "<config><productName>P</productName><icono>i</icono>" +
                                  GetParam().written + "</config>");
}

// 2147483647 * 1000 = 2147483647000 = 499 * 2^32 + 4294966296, which as a signed 32-bit
// value is -1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshPeriod,
    testing::Values(RefreshCase{"Missing", "", 10000, "<timeRefresh>10</timeRefresh>"},
                    RefreshCase{"EmptyText", "<timeRefresh/>", 0, "<timeRefresh>0</timeRefresh>"},
                    RefreshCase{"FractionTruncated", "<timeRefresh>2.5</timeRefresh>", 2000,
                                "<timeRefresh>2</timeRefresh>"},
                    RefreshCase{"Negative", "<timeRefresh> -3</timeRefresh>", -3000,
                                "<timeRefresh>-3</timeRefresh>"},
                    RefreshCase{"ProductWraps", "<timeRefresh>2147483647</timeRefresh>", -1000,
                                "<timeRefresh>-1</timeRefresh>"},
                    RefreshCase{"SaturatesThenWraps", "<timeRefresh>99999999999</timeRefresh>",
                                -1000, "<timeRefresh>-1</timeRefresh>"}),
    [](const testing::TestParamInfo<RefreshCase>& row) { return row.param.name; });

TEST_F(Settings, StoreAppendsTheConnectionInItsOrder) {
    LoadSettings(document, Path());
    ConnectionSettings settings;
    ConnectionSettings controls{1, -1, -1, 0, u"meter-17.plant.example.com", 502};
    EXPECT_TRUE(StoreSettings(document, controls, settings));
    EXPECT_EQ(ReadFile(Path()), kDeclaration +
                                    "<config><productName>ZEL Software</productName>"
                                    "<icono>Tarvolin.ico</icono><timeRefresh>10</timeRefresh>"
                                    "<comType>1</comType><stNum></stNum><portConfig>-1"
                                    "</portConfig><port>-1</port><ipAddress>"
                                    "meter-17.plant.example.com</ipAddress><ipSocket>502"
                                    "</ipSocket></config>");
    EXPECT_EQ(settings.ipAddress, u"meter-17.plant.example.com");

    // Stored again over the existing elements; the values read back the same.
    controls = {0, 3, 5, 17, u"", -4};
    EXPECT_TRUE(StoreSettings(document, controls, settings));
    XmlDocument again;
    LoadedSettings loaded = LoadSettings(again, Path());
    EXPECT_EQ(loaded.connection.comType, 0);
    EXPECT_EQ(loaded.connection.port, 3);
    EXPECT_EQ(loaded.connection.portConfig, 5);
    EXPECT_EQ(loaded.connection.stNum, 17);
    EXPECT_EQ(loaded.connection.ipSocket, 0);
    EXPECT_EQ(settings.ipSocket, -4);
}

TEST_F(Settings, LongAddressCutWithoutSplittingAPair) {
    LoadSettings(document, Path());
    ConnectionSettings settings;
    std::u16string address(200, u'h');
    StoreSettings(document, {2, 1, 0, 1, address, 1}, settings);
    EXPECT_EQ(settings.ipAddress, std::u16string(kMaxAddressLength, u'h'));

    std::u16string astral = std::u16string(kMaxAddressLength - 1, u'h') + u"\xD83D\xDE00";
    StoreSettings(document, {2, 1, 0, 1, astral, 1}, settings);
    EXPECT_EQ(settings.ipAddress, std::u16string(kMaxAddressLength - 1, u'h'));
}

// ---- The advanced settings of each link type ----

const std::string kDefaults =
    "<productName>ZEL Software</productName><icono>Tarvolin.ico</icono><timeRefresh>10"
    "</timeRefresh>";
const std::string kConnection =
    "<comType>0</comType><stNum>7</stNum><portConfig>3</portConfig><port>3</port><ipAddress>"
    "10.0.0.5</ipAddress><ipSocket>502</ipSocket>";
const std::string kToday = kDeclaration + "<config>" + kDefaults + kConnection + "</config>";
const std::string kTuning =
    "<serialReplyTimeout>3000</serialReplyTimeout><serialSilence>5</serialSilence><serialRs485>1"
    "</serialRs485><serialEcho>1</serialEcho><modbusTcpReplyTimeout>60000"
    "</modbusTcpReplyTimeout>";
const std::string kTuned =
    kDeclaration + "<config>" + kDefaults + kConnection + kTuning + "</config>";

TEST_F(Settings, TodaysFileHoldsNoTuningAndStaysAsItWas) {
    WriteFile(Path(), kToday);
    LoadSettings(document, Path());
    for (int type = 0; type < 4; ++type) {
        EXPECT_EQ(ReadLinkTuning(document, type), LinkTuning{}) << "type " << type;
    }
    EXPECT_EQ(ReadFile(Path()), kToday);
}

// A copy that knows nothing of the tuning reads everything else of a tuned file as before,
// and its saves keep the tuning as it stood.
TEST_F(Settings, TunedFileLoadsByTheRulesThatDoNotKnowTheTuning) {
    WriteFile(Path(), kToday);
    const LoadedSettings today = LoadSettings(document, Path());
    const std::string tunedPath = temp / "tuned.xcfg";
    WriteFile(tunedPath, kTuned);
    XmlDocument tunedDocument;
    const LoadedSettings tuned = LoadSettings(tunedDocument, tunedPath);
    EXPECT_EQ(tuned.connection.comType, today.connection.comType);
    EXPECT_EQ(tuned.connection.port, today.connection.port);
    EXPECT_EQ(tuned.connection.portConfig, today.connection.portConfig);
    EXPECT_EQ(tuned.connection.stNum, today.connection.stNum);
    EXPECT_EQ(tuned.connection.ipAddress, today.connection.ipAddress);
    EXPECT_EQ(tuned.connection.ipSocket, today.connection.ipSocket);
    EXPECT_EQ(tuned.productName, today.productName);
    EXPECT_EQ(tuned.refreshPeriodMs, today.refreshPeriodMs);
    EXPECT_EQ(ReadFile(tunedPath), kTuned);
    ConnectionSettings settings = tuned.connection;
    ASSERT_TRUE(StoreSettings(tunedDocument, {3, 4, 1, 9, u"10.0.0.6", 1502}, settings));
    const std::string stored = ReadFile(tunedPath);
    EXPECT_NE(stored.find(kTuning), std::string::npos) << stored;
    XmlDocument again;
    ASSERT_TRUE(again.Load(tunedPath));
    EXPECT_EQ(ReadLinkTuning(again, 0), (LinkTuning{3000, 5, true, true}));
    EXPECT_EQ(ReadLinkTuning(again, 3), (LinkTuning{60000, -1, false, false}));
    EXPECT_EQ(ReadWindowIdentity(tunedPath).productName, u"ZEL Software");
}

struct TuningCase {
    const char* name;
    int type;
    LinkTuning stored;
    std::string elements;  // what the file gains
    LinkTuning read;       // what reads back
};

void PrintTo(const TuningCase& row, std::ostream* out) {
    *out << row.name;
}

class TuningStored : public testing::TestWithParam<TuningCase> {};

TEST_P(TuningStored, ReadsBackForItsLinkTypeAloneAndGoesAwayWhenUnset) {
    const TuningCase& row = GetParam();
    TempFolder temp;
    const std::string path = temp / "default.xcfg";
    XmlDocument document;
    LoadSettings(document, path);
    ASSERT_TRUE(StoreLinkTuning(document, row.type, row.stored));
    EXPECT_EQ(ReadFile(path), kDeclaration + "<config>" + kDefaults + row.elements + "</config>");
    XmlDocument again;
    ASSERT_TRUE(again.Load(path));
    for (int type = 0; type < 4; ++type) {
        EXPECT_EQ(ReadLinkTuning(again, type), type == row.type ? row.read : LinkTuning{})
            << "type " << type;
    }
    ASSERT_TRUE(StoreLinkTuning(document, row.type, LinkTuning{}));
    EXPECT_EQ(ReadFile(path), kFirstStart);
}

INSTANTIATE_TEST_SUITE_P(
    Links, TuningStored,
    testing::Values(
        TuningCase{"Serial",
                   0,
                   {3000, 5, true, true},
                   "<serialReplyTimeout>3000</serialReplyTimeout><serialSilence>5</serialSilence>"
                   "<serialRs485>1</serialRs485><serialEcho>1</serialEcho>",
                   {3000, 5, true, true}},
        TuningCase{"UdpKeepsNoAdapterOptions",
                   1,
                   {200, 0, true, true},
                   "<udpReplyTimeout>200</udpReplyTimeout><udpSilence>0</udpSilence>",
                   {200, 0, false, false}},
        TuningCase{"TcpSilenceAlone", 2, {0, 100}, "<tcpSilence>100</tcpSilence>", {0, 100}},
        TuningCase{"ModbusTcpTimeoutAlone",
                   3,
                   {60000, -1},
                   "<modbusTcpReplyTimeout>60000</modbusTcpReplyTimeout>",
                   {60000, -1}},
        TuningCase{"OutOfRangeIsNotStored",
                   0,
                   {kMaxStoredReplyTimeoutMs + 1, kMaxStoredSilenceMs + 1, false, true},
                   "<serialEcho>1</serialEcho>",
                   {0, -1, false, true}},
        TuningCase{"Limits",
                   1,
                   {kMaxStoredReplyTimeoutMs, kMaxStoredSilenceMs},
                   "<udpReplyTimeout>600000</udpReplyTimeout><udpSilence>60000</udpSilence>",
                   {kMaxStoredReplyTimeoutMs, kMaxStoredSilenceMs}}),
    [](const testing::TestParamInfo<TuningCase>& row) { return row.param.name; });

struct HandEditCase {
    const char* name;
    std::string elements;
    LinkTuning read;
};

void PrintTo(const HandEditCase& row, std::ostream* out) {
    *out << row.name;
}

class TuningHandEdited : public testing::TestWithParam<HandEditCase> {};

// Anything but a whole number within range leaves the value unset: the link keeps its own.
TEST_P(TuningHandEdited, ReadsOnlyWholeNumbersWithinRange) {
    TempFolder temp;
    const std::string path = temp / "default.xcfg";
    WriteFile(path, "<config>" + GetParam().elements + "</config>");
    XmlDocument document;
    ASSERT_TRUE(document.Load(path));
    EXPECT_EQ(ReadLinkTuning(document, 0), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TuningHandEdited,
    testing::Values(
        HandEditCase{"Plain", "<serialReplyTimeout>1500</serialReplyTimeout>", {1500, -1}},
        HandEditCase{"WhiteSpace", "<serialReplyTimeout> 1500\n</serialReplyTimeout>", {1500}},
        HandEditCase{"Empty", "<serialReplyTimeout></serialReplyTimeout><serialSilence/>", {}},
        HandEditCase{"Letters", "<serialReplyTimeout>fast</serialReplyTimeout>", {}},
        HandEditCase{"Negative", "<serialReplyTimeout>-5</serialReplyTimeout>", {}},
        HandEditCase{"TimeoutZero", "<serialReplyTimeout>0</serialReplyTimeout>", {}},
        HandEditCase{"TimeoutAboveRange", "<serialReplyTimeout>600001</serialReplyTimeout>", {}},
        HandEditCase{"Exponent", "<serialReplyTimeout>1e3</serialReplyTimeout>", {}},
        HandEditCase{"Huge", "<serialSilence>99999999999</serialSilence>", {}},
        HandEditCase{"Fraction", "<serialSilence>2.5</serialSilence>", {}},
        HandEditCase{"SilenceZero", "<serialSilence>0</serialSilence>", {0, 0}},
        HandEditCase{"FirstElementCounts",
                     "<serialSilence>7</serialSilence><serialSilence>9</serialSilence>",
                     {0, 7}},
        HandEditCase{"AdapterOn",
                     "<serialRs485>1</serialRs485><serialEcho> 1 </serialEcho>",
                     {0, -1, true, true}},
        HandEditCase{"AdapterOff", "<serialRs485>0</serialRs485><serialEcho>yes</serialEcho>", {}},
        HandEditCase{"OtherLinksElements",
                     "<tcpReplyTimeout>100</tcpReplyTimeout><udpEcho>1</udpEcho>",
                     {}}),
    [](const testing::TestParamInfo<HandEditCase>& row) { return row.param.name; });

TEST_F(Settings, TuningOfNoLinkTypeIsNeitherReadNorStored) {
    LoadSettings(document, Path());
    for (int type : {-1, 4}) {
        EXPECT_FALSE(StoreLinkTuning(document, type, {100, 5}));
        EXPECT_EQ(ReadLinkTuning(document, type), LinkTuning{});
    }
    EXPECT_EQ(ReadFile(Path()), kFirstStart);
    XmlDocument empty;
    EXPECT_FALSE(StoreLinkTuning(empty, 0, {100, 5}));
    EXPECT_EQ(ReadLinkTuning(empty, 0), LinkTuning{});
}

TEST_F(Settings, WindowIdentityAppliesNoDefaultsAndWritesNothing) {
    WriteFile(Path(), "<config><productName>P</productName></config>");
    WindowIdentity identity = ReadWindowIdentity(Path());
    EXPECT_EQ(identity.productName, u"P");
    EXPECT_EQ(identity.iconFile, u"");
    EXPECT_EQ(ReadFile(Path()), "<config><productName>P</productName></config>");
    WindowIdentity none = ReadWindowIdentity(temp / "missing.xcfg");
    EXPECT_EQ(none.productName, u"");
    EXPECT_EQ(ReadFile(temp / "missing.xcfg"), "<missing>");
}

class SettingsSpecialFile : public testing::TestWithParam<SpecialFile> {};

// default.xcfg as a FIFO, a device or a folder: nothing is read (today's hang before any
// window), nothing replaced, and the run goes on with the defaults. A regular file above the
// cap is one that does not load: kept aside, replaced by the defaults.
TEST_P(SettingsSpecialFile, RunsOnTheDefaults) {
    TempFolder temp;
    const std::string path = temp / "default.xcfg";
    ASSERT_TRUE(MakeSpecialFile(path, GetParam()));
    XmlDocument document;
    const auto start = std::chrono::steady_clock::now();
    const LoadedSettings loaded = LoadSettings(document, path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(loaded.productName, u"ZEL Software");
    EXPECT_EQ(loaded.refreshPeriodMs, 10000);
    EXPECT_EQ(loaded.connection.port, -1);
    ConnectionSettings settings;
    if (GetParam() == SpecialFile::Oversized) {
        EXPECT_TRUE(StillSpecialFile(path + ".bad", GetParam()));
        EXPECT_EQ(ReadFile(path), kFirstStart);
        EXPECT_TRUE(StoreSettings(document, {3, 1, 0, 1, u"h", 502}, settings));
    } else {
        EXPECT_FALSE(StoreSettings(document, {3, 1, 0, 1, u"h", 502}, settings));
        EXPECT_TRUE(StillSpecialFile(path, GetParam()));
        EXPECT_FALSE(platform::PathExists(path + ".bad"));
    }
    EXPECT_EQ(ReadWindowIdentity(path).productName,
              GetParam() == SpecialFile::Oversized ? u"ZEL Software" : u"");
}

INSTANTIATE_TEST_SUITE_P(Config, SettingsSpecialFile, testing::ValuesIn(kSpecialFiles),
                         [](const testing::TestParamInfo<SpecialFile>& row) {
                             return std::string(SpecialFileName(row.param));
                         });

TEST(ParseWideInteger, ReadsLikeDecimalConversion) {
    const struct {
        std::u16string text;
        std::int32_t value;
    } cases[] = {
        {u"", 0},
        {u"abc", 0},
        {u"  42x", 42},
        {u"\t-17", -17},
        {u"+8", 8},
        {u"2.5", 2},
        {u"- 5", 0},
        {u"2147483647", 2147483647},
        {u"2147483648", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseWideInteger(c.text), c.value) << std::string(c.text.begin(), c.text.end());
    }
}

}  // namespace
