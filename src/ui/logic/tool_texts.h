// String-table text numbers of the tool windows and commands: finding a meter, saving and
// applying a whole configuration, the traffic monitor and the advanced link settings.
#pragma once

namespace tool_text {
// Entries of the main window's menu.
inline constexpr unsigned kFindDeviceMenu = 150;
inline constexpr unsigned kSaveConfigurationMenu = 151;
inline constexpr unsigned kApplyConfigurationMenu = 152;
inline constexpr unsigned kTrafficMonitorMenu = 153;
inline constexpr unsigned kAdvancedMenu = 154;

// Saving and applying a configuration.
inline constexpr unsigned kProfileFilter = 155;
inline constexpr unsigned kAllFilesFilter = 156;
inline constexpr unsigned kSaveProfileTitle = 157;
inline constexpr unsigned kApplyProfileTitle = 158;
inline constexpr unsigned kProfileSaved = 159;
inline constexpr unsigned kProfileNotSaved = 160;
inline constexpr unsigned kFolderMissing = 161;
inline constexpr unsigned kNotRegularFile = 162;
inline constexpr unsigned kFileNotWritten = 163;
inline constexpr unsigned kProfileUnreadable = 164;
inline constexpr unsigned kFileMissing = 165;
inline constexpr unsigned kFileTooLarge = 166;
inline constexpr unsigned kFileNotRead = 167;
inline constexpr unsigned kProfileRefused = 168;
inline constexpr unsigned kNothingToApply = 169;
inline constexpr unsigned kProfileApplied = 170;
inline constexpr unsigned kStillDiffering = 171;
inline constexpr unsigned kApplyStopped = 172;
inline constexpr unsigned kNotReadBack = 173;
}  // namespace tool_text
