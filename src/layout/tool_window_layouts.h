// The arrangements of the tool windows: finding a meter, the traffic monitor and the advanced
// link settings. Each lays the window out in its client rectangle in one pass, as the layouts of
// the first three windows do, and is run again at every size change.
#pragma once

#include "layout/layout_window.h"

// Returns false and touches nothing when the window lacks its guard control (the link list).
bool LayoutFindDeviceDialog(LayoutWindow& dialog);

// Returns false and touches nothing without the frame list.
bool LayoutTrafficMonitor(LayoutWindow& window);

// Returns false and touches nothing without the time-out column head.
bool LayoutAdvancedDialog(LayoutWindow& dialog);
