#include "config/settings_location.h"

#include "config/xml_document.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/user_paths.h"

std::string SettingsFolder(const std::string& programFolder) {
    if (platform::FolderWritable(programFolder.empty() ? "." : programFolder)) {
        return programFolder;
    }
    const std::string userFolder = platform::UserConfigDir();
    const std::string file = userFolder + "/" + kDefaultXmlFileName;
    if (!platform::PathExists(file) && platform::MakeFolders(userFolder, 0700)) {
        std::string initial;
        if (platform::ReadRegularFile(programFolder + kDefaultXmlFileName, initial) ==
            platform::FileReadStatus::Ok) {
            platform::ReplaceFileContents(file, initial);
        }
    }
    return userFolder + "/";
}

std::string SettingsFilePath(const std::string& programFolder) {
    return SettingsFolder(programFolder) + kDefaultXmlFileName;
}
