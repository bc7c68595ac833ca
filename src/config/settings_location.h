// Where the settings file default.xcfg lives: beside the programs when their folder is
// writable (a copied program folder, the build tree), otherwise, as for an installed copy, in
// the user's configuration folder. The desktop tool and zelctl both ask here.
#pragma once

#include <string>

// The folder of default.xcfg for programs in `programFolder` (ending in '/'; empty for the
// working folder, which the desktop tool's start-up makes the program folder). Returns
// `programFolder` itself when this process may create files there, by the system's own rules
// for its effective user (so for root nearly every folder is writable). Otherwise returns
// platform::UserConfigDir() + "/" ($XDG_CONFIG_HOME/Tarvolin/ZEL/); when default.xcfg is not
// there yet, the folder is created (mode 0700) and a default.xcfg in `programFolder`, if it is
// a regular file, is copied there as the initial settings.
std::string SettingsFolder(const std::string& programFolder = {});

// SettingsFolder(programFolder) + "default.xcfg".
std::string SettingsFilePath(const std::string& programFolder = {});
