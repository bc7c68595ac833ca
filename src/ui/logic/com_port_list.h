// The COM port list as the windows offer it: COM1 to COM256, each with the device it leads to as
// its tooltip and in bold while that device exists.
#pragma once

#include "ui/logic/dialog_host.h"

// Empties the drop-down list `id` and fills it with COM1 to COM256 (item data the number).
void FillComPortList(DialogHost& host, int id);

// Selects the entry of COM`number` in the list `id`; nothing for a number without one.
void SelectComPort(DialogHost& host, int id, int number);
