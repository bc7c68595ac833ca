// What the windows share when they open: the window icon, and the frame of the dialogs that
// edit device values (RS-485 parameters, electrical parameters).
#pragma once

#include <string>

#include "ui/logic/dialog_host.h"

// The icon in `iconFile` (as the settings name it); the program icon when the name is empty or
// the file does not load.
IconRef WindowIconOf(Toolkit& toolkit, const std::u16string& iconFile);

// WindowIconOf the icon file named by the settings file.
IconRef LoadWindowIcon(Toolkit& toolkit);

// Sets `windowIcon`, the title (string-table text `titleText`) and the OK and Cancel buttons'
// captions and icons. Touches no other control.
void ShowEditingFrame(DialogHost& host, const IconRef& windowIcon, unsigned titleText);
