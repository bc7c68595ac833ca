// String-table text numbers of the tool windows and commands: finding a meter, saving and
// applying a whole configuration, the traffic monitor and the advanced link settings.
#pragma once

#include <string>

#include "platform/atomic_file.h"
#include "platform/files.h"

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

namespace tool_text {
// The traffic monitor.
inline constexpr unsigned kTimeColumn = 174;
inline constexpr unsigned kDirectionColumn = 175;
inline constexpr unsigned kLinkColumn = 176;
inline constexpr unsigned kBytesColumn = 177;
inline constexpr unsigned kMeaningColumn = 178;
inline constexpr unsigned kSent = 179;
inline constexpr unsigned kReceived = 180;
inline constexpr unsigned kEcho = 181;
inline constexpr unsigned kPause = 182;
inline constexpr unsigned kResume = 183;
inline constexpr unsigned kClear = 184;
inline constexpr unsigned kCopy = 185;
inline constexpr unsigned kSaveAsText = 186;
inline constexpr unsigned kClose = 187;
inline constexpr unsigned kFramesShown = 188;
inline constexpr unsigned kFramesWaiting = 189;
inline constexpr unsigned kFramesLost = 190;
inline constexpr unsigned kTextFilter = 191;
inline constexpr unsigned kSaveTrafficTitle = 192;
inline constexpr unsigned kTrafficNotSaved = 193;
inline constexpr unsigned kTrafficSaved = 194;
}  // namespace tool_text

// Why a file could not be written, or read, in the window's language.
std::u16string FileWriteFailureText(platform::FileWriteResult result);
std::u16string FileReadFailureText(platform::FileReadStatus status);

namespace tool_text {
// The advanced link settings.
inline constexpr unsigned kAdvancedTitle = 195;
inline constexpr unsigned kReplyTimeoutHead = 196;
inline constexpr unsigned kSilenceHead = 197;
inline constexpr unsigned kRs485Mode = 198;
inline constexpr unsigned kAdapterEcho = 199;
inline constexpr unsigned kAdvancedNote = 200;
inline constexpr unsigned kBadReplyTimeout = 201;
inline constexpr unsigned kBadSilence = 202;
}  // namespace tool_text

namespace tool_text {
// Finding a meter.
inline constexpr unsigned kFindTitle = 203;
inline constexpr unsigned kLinkLabel = 204;
inline constexpr unsigned kStationsLabel = 205;
inline constexpr unsigned kStationsTo = 206;
inline constexpr unsigned kPortConfigsLabel = 207;
inline constexpr unsigned kSearch = 208;
inline constexpr unsigned kUseMeter = 209;
inline constexpr unsigned kProbing = 210;
inline constexpr unsigned kMetersFound = 211;
inline constexpr unsigned kSearchDone = 212;
inline constexpr unsigned kSearchCancelled = 213;
inline constexpr unsigned kNoPortConfigChosen = 214;
}  // namespace tool_text
