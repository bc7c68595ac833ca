// The look of the windows: the platform's style, with one repair where Qt's Fusion style is used.
#pragma once

// When the application's style is Fusion (the offscreen platform's, and many desktops'),
// installs a proxy of it that draws a group box frame from the same picture, read as the PNG it
// is. Fusion itself loads that picture without naming its format, and finding the format loads
// every image plugin installed: a quarter of the main window's start and 2 MB. Other styles are
// left as they are. Needs a QApplication.
void UseQuickGroupBoxFrames();
