#include "ui/logic/dialogs_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "app/string_table.h"
#include "comm/connection_gmbtcp.h"
#include "device/device_registers.h"

namespace reg = device_registers;

namespace {

std::string ProgramDir() {
    const char* dir = std::getenv("ZEL_PROGRAM_DIR");
    return dir != nullptr ? dir : "";
}

}  // namespace

void LoadAnalyser(RecordingModbusPeer& peer, const AnalyserImage& image) {
    peer.SetRegister(reg::kStationNumber, static_cast<std::uint16_t>(image.station));
    peer.SetRegister(reg::kPortConfig, static_cast<std::uint16_t>(image.portConfig));
    peer.SetRegister32(reg::kModelHigh, image.model);
    peer.SetRegister(reg::kWorkingMode, static_cast<std::uint16_t>(image.workingMode));
    for (int i = 0; i < 3; ++i) {
        peer.SetRegister(reg::kRatio[i], static_cast<std::uint16_t>(image.ratio[i]));
    }
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t base = reg::kThresholdBase[i];
        peer.SetRegister(base + reg::kMeasureOffset, static_cast<std::uint16_t>(image.measure[i]));
        peer.SetRegister32(base + reg::kThresholdHighOffset, image.threshold[i]);
        peer.SetRegister(base + reg::kDelayOffset, static_cast<std::uint16_t>(image.delay[i]));
    }
}

void DialogTest::SetUpTestSuite() {
    const std::string table = ProgramDir() + "/ZELSoftware.en.stc";
    ASSERT_TRUE(StringTable().Open(table)) << table;
    // An empty text would make every comparison of texts below pass without meaning.
    ASSERT_FALSE(LoadText(19).empty());
}

void DialogTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-dialogs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
}

void DialogTest::TearDown() {
    if (!previous_.empty()) {
        std::filesystem::current_path(previous_);
    }
    if (!folder_.empty()) {
        std::filesystem::remove_all(folder_);
    }
}

void DialogTest::WriteSettings(const std::string& productName, const std::string& iconFile) {
    std::ofstream out(folder_ / "default.xcfg", std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><productName>" << productName
        << "</productName><icono>" << iconFile << "</icono><timeRefresh>10</timeRefresh></config>";
}

void DialogTest::WriteIconFile(const std::string& name) {
    // ICONDIR: reserved 0, type 1 (icon), one image of 16 x 16, 32 bits per pixel.
    static const unsigned char kIcoStart[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(kIcoStart), sizeof kIcoStart);
}

void DeviceDialogTest::SetUp() {
    DialogTest::SetUp();
    LoadAnalyser(peer_, AnalyserImage{});
    channel_ = std::make_unique<XCConnectionGMBTCP>("127.0.0.1", peer_.Port());
}

std::vector<std::u16string> DeviceDialogTest::MessageTexts() const {
    std::vector<std::u16string> texts;
    for (const ShownMessage& message : toolkit_.Messages()) {
        texts.push_back(message.text);
    }
    return texts;
}

std::vector<std::u16string> DeviceDialogTest::MessageHeads() const {
    std::vector<std::u16string> heads;
    for (const std::u16string& text : MessageTexts()) {
        heads.push_back(Head(text));
    }
    return heads;
}

std::u16string Head(const std::u16string& text) {
    std::u16string head = text.substr(0, text.find(u"\n\n"));
    const std::u16string reason = LoadText(101);
    const std::u16string glue = u" " + reason.substr(0, reason.find(u"%1"));
    return head.substr(0, head.find(glue));
}
