// zel, the desktop configuration tool. Exit status: 0 after the main window closed, 1 when
// start-up refused to run (no string table, or another copy is running), 64 on an argument
// that is neither ours nor Qt's.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "ui/layout_qt/qt_layout_device.h"
#include "ui/logic/main_window.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/startup/czel_app.h"
#include "zel_version.h"

namespace {

constexpr int kExitUsage = 64;

constexpr const char* kUsage = "usage: zel [--help | --version] [Qt options]\n";

constexpr const char* kHelp =
    "usage: zel [--help | --version] [Qt options]\n"
    "\n"
    "The ZEL configuration tool: reads a ZEL One or ZEL Three energy analyser over RS-485,\n"
    "RTU frames in TCP or UDP, or Modbus TCP, shows its settings and writes new ones.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "  Qt options  those of every Qt program, e.g. -platform offscreen, -style fusion\n"
    "\n"
    "Exit status: 0 after the window closed; 1 when the program refused to start (another\n"
    "copy is running, or no string table); 64 on a bad argument.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any QApplication exists, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zel %s\n", kZelVersion);
            return 0;
        }
    }

    QApplication application(argc, argv);
    // QApplication has taken its own options out of argv: whatever is left is unknown.
    if (argc > 1) {
        std::fprintf(stderr, "zel: %s: unknown argument\n%s", argv[1], kUsage);
        return kExitUsage;
    }
    // Message boxes carry the program file's name without its extension.
    QApplication::setApplicationName(
        QFileInfo(QFile::decodeName(argc > 0 ? argv[0] : "zel")).completeBaseName());
    // Names the installed .desktop file, so the desktop shows the window with its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZEL_DESKTOP_ID));

    QtToolkit toolkit;
    const QtLayoutDevice layoutDevice;
    CZELApp app(toolkit, layoutDevice, [](Toolkit& kit) {
        CZELDlg mainWindow(kit);
        mainWindow.DoModal();
    });
    return CZELApp::ExitStatus(app.InitInstance());
}
