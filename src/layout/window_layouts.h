// The arrangements of the three windows whose controls move with the layout engine. Each call
// builds the window's box tree from its controls, lays it out in the client rectangle, lets the
// drop-down lists open 150 pixels below themselves, repaints the window once and drops the tree.
// Controls a layout leaves out keep their place; showing and hiding is the window's business.
#pragma once

#include "layout/layout_window.h"

// How far below a drop-down list its opened list reaches, in pixels.
constexpr int kDropDownReach = 150;

// The main window; `oneLine` when the device last read is the one-line model, whose display
// has no working mode and no column heads. Returns false and touches nothing when the window has
// no connection group box yet (a resize before the controls exist).
bool LayoutMainWindow(LayoutWindow& window, bool oneLine);

// The RS-485 parameters dialog. Returns false and touches nothing without its port list.
bool LayoutRs485Dialog(LayoutWindow& dialog);

// The electrical parameters dialog: one value column for the one-line model (`oneLine`), four
// otherwise. Returns false and touches nothing without the ratio label.
bool LayoutElectricalDialog(LayoutWindow& dialog, bool oneLine);

// Each of the window layouts above also gives the window the client size below which its
// controls would overlap, and the area of its commands (the button row), where the progress
// line of a device operation goes.

// The progress line over `area` (client coordinates, right and bottom exclusive): the panel
// covers the area, and across its middle, one button high, the text of the time waited
// stretches before the Cancel button. Returns false and touches nothing without the panel.
bool LayoutProgressLine(LayoutWindow& window, const LayoutRect& area);
