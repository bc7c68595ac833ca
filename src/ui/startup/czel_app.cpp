#include "ui/startup/czel_app.h"

#include <csignal>
#include <cstdio>
#include <utility>

#include "app/language.h"
#include "app/string_table.h"
#include "config/settings_location.h"
#include "platform/files.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace {

// The language whose table LoadLanguageTable opened: once it has succeeded, the remembered
// "Language" value names it in both of its ways (remembered before, or just stored).
std::u16string LanguageInForce() {
    const platform::RegistryFile registry;
    platform::RegistryValue value;
    std::u16string code;
    if (registry.QueryValue(kLanguageKey, kLanguageValue, value, 128) ==
            platform::RegistryStatus::Ok &&
        (value.type == platform::kRegSz || value.type == platform::kRegExpandSz)) {
        for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
            const auto unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
            if (unit == 0) {
                break;
            }
            code.push_back(unit);
        }
    }
    return code.empty() ? DefaultLanguageCode() : code;
}

// A settings or registry file that is a folder, FIFO or device, or far too large, is never
// read (so it cannot hang or exhaust the program); say so, since the windows do not.
void ReportUnusableFile(const std::string& path, const char* consequence) {
    const platform::FileReadStatus status = platform::CheckRegularFile(path);
    if (status == platform::FileReadStatus::NotRegularFile ||
        status == platform::FileReadStatus::TooLarge) {
        // A bare name stands in the program's folder, the working folder.
        const std::string shown = path.starts_with('/') ? path : platform::ProgramDir() + path;
        std::fprintf(stderr, "zel: %s: %s; %s\n", shown.c_str(),
                     platform::FileReadStatusText(status), consequence);
    }
}

}  // namespace

CZELApp::CZELApp(Toolkit& toolkit, const LayoutDevice& layoutDevice, MainWindowRunner runMainWindow,
                 std::string guardDir)
    : toolkit_(toolkit),
      layoutDevice_(layoutDevice),
      runMainWindow_(std::move(runMainWindow)),
      guardDir_(std::move(guardDir)) {}

CZELApp::Outcome CZELApp::InitInstance() {
    // Every window converts its sizes through these metrics, so they come before any window.
    InitLayoutMetrics(layoutDevice_, 8.0f, 0.0f, 0.3f, 2.0f, 4.0f, 10.0f);

    // A device that drops a TCP link must not end the program while a request is written.
    std::signal(SIGPIPE, SIG_IGN);

    // Files are opened by bare names beside the program, wherever it was started from. When
    // the folder cannot be entered the names resolve where the program was started.
    platform::EnterProgramDir();

    ReportUnusableFile(platform::UserRegistryPath(), "the language cannot be remembered");

    const auto showMessage = [this](const std::u16string& text) {
        toolkit_.MessageBox(text, MessageButtons::Ok);
    };
    if (!LoadLanguageTable(showMessage)) {
        toolkit_.MessageBox(kLanguageLoadFailedText, MessageButtons::Ok);
        return Outcome::Refused;
    }
    toolkit_.SetLanguage(LanguageInForce());

    switch (guard_.Acquire(kInstanceGuardName, guardDir_)) {
        case platform::InstanceLockStatus::Acquired:
            // A second copy rings here to bring this one's window to the front.
            if (guard_.OpenDoorbell()) {
                toolkit_.WatchReadable(guard_.DoorbellDescriptor(), [this] {
                    if (guard_.TakeRings() > 0) {
                        toolkit_.BringToFront();
                    }
                });
            } else {
                std::fprintf(stderr, "zel: %s; a second copy cannot bring this window forward\n",
                             guard_.Problem().c_str());
            }
            break;
        case platform::InstanceLockStatus::HeldElsewhere:
            // The running copy comes forward, so the user sees which window is meant.
            platform::RingRunningCopy(kInstanceGuardName, guardDir_);
            toolkit_.MessageBox(LoadText(1), MessageButtons::Ok);
            return Outcome::Refused;
        case platform::InstanceLockStatus::Unavailable:
            // A lock in a folder someone else controls would let them lock us out or fake a
            // running copy: better no guard at all, said aloud.
            std::fprintf(stderr, "zel: %s; running without the single-instance guard\n",
                         guard_.Problem().c_str());
            break;
    }

    ReportUnusableFile(SettingsFilePath(), "the default settings are used");
    runMainWindow_(toolkit_);
    if (guard_.DoorbellDescriptor() >= 0) {
        toolkit_.StopWatching(guard_.DoorbellDescriptor());
    }
    return Outcome::Ran;
}
