// zel-stc: builds string-table files from text catalogs and prints them back.
//
//   zel-stc build CATALOG OUT.stc
//   zel-stc dump FILE.stc
//   zel-stc --help | --version
//
// Exit status: 0 done, 1 a file could not be read, written or opened as a table, 64 usage.

#include <iostream>
#include <string>
#include <vector>

#include "app/string_table.h"
#include "catalog.h"
#include "config/utf.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "zel_version.h"

namespace {

constexpr const char* kUsage =
    "usage: zel-stc build CATALOG OUT.stc\n"
    "       zel-stc dump FILE.stc\n"
    "       zel-stc --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "build  reads CATALOG (UTF-8, one text a line: its number 0-65535, a tab, the text with\n"
    "       \\n \\t \\r \\\\ escaped; blank lines and lines starting with # are skipped) and\n"
    "       writes the string table OUT.stc (at most 65535 texts, none with a zero byte)\n"
    "dump   prints the texts of FILE.stc as catalog lines, by number\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read, written or opened as a table, 64 usage.\n";

int Usage() {
    std::cerr << kUsage;
    return 64;
}

int Build(const std::string& catalogPath, const std::string& outPath) {
    std::string content;
    if (const platform::FileReadStatus status = platform::ReadRegularFile(catalogPath, content);
        status != platform::FileReadStatus::Ok) {
        std::cerr << "zel-stc: cannot read " << catalogPath << ": "
                  << platform::FileReadStatusText(status) << '\n';
        return 1;
    }
    std::map<std::uint16_t, std::string> entries;
    std::string error;
    if (!ParseCatalog(content, entries, error)) {
        std::cerr << "zel-stc: " << catalogPath << ": " << error << '\n';
        return 1;
    }
    std::vector<std::uint8_t> table = BuildStringTable(entries);
    std::string_view bytes(reinterpret_cast<const char*>(table.data()), table.size());
    if (platform::ReplaceFileContents(outPath, bytes) != platform::FileWriteResult::Ok) {
        std::cerr << "zel-stc: cannot write " << outPath << '\n';
        return 1;
    }
    return 0;
}

int Dump(const std::string& path) {
    XCStringTableFile table;
    if (!table.Open(path)) {
        const platform::FileReadStatus status = table.LastOpenStatus();
        std::cerr << "zel-stc: " << path
                  << (status == platform::FileReadStatus::Ok
                          ? std::string(" is not a readable string table")
                          : std::string(": ") + platform::FileReadStatusText(status))
                  << '\n';
        return 1;
    }
    for (const auto& entry : table.Entries()) {
        std::u16string text;
        table.GetString(entry.number, text);
        std::cout << CatalogLine(entry.number, WideToUtf8(text)) << '\n';
    }
    return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help") {
            std::cout << kUsage << kHelp;
            return std::cout.flush() ? 0 : 1;
        }
    }
    for (const std::string& arg : args) {
        if (arg == "--version") {
            std::cout << "zel-stc " << kZelVersion << '\n';
            return std::cout.flush() ? 0 : 1;
        }
    }
    const std::string action = args.empty() ? "" : args[0];
    if (action == "build" && args.size() == 3) {
        return Build(args[1], args[2]);
    }
    if (action == "dump" && args.size() == 2) {
        return Dump(args[1]);
    }
    return Usage();
}
