#include "ui/logic/tool_texts.h"

#include "app/string_table.h"

std::u16string FileWriteFailureText(platform::FileWriteResult result) {
    switch (result) {
        case platform::FileWriteResult::FolderMissing:
            return LoadText(tool_text::kFolderMissing);
        case platform::FileWriteResult::NotRegularFile:
            return LoadText(tool_text::kNotRegularFile);
        default:
            return LoadText(tool_text::kFileNotWritten);
    }
}

std::u16string FileReadFailureText(platform::FileReadStatus status) {
    switch (status) {
        case platform::FileReadStatus::Missing:
            return LoadText(tool_text::kFileMissing);
        case platform::FileReadStatus::NotRegularFile:
            return LoadText(tool_text::kNotRegularFile);
        case platform::FileReadStatus::TooLarge:
            return LoadText(tool_text::kFileTooLarge);
        default:
            return LoadText(tool_text::kFileNotRead);
    }
}
