#include "layout/control_ids.h"
#include "layout/window_layouts.h"
#include "layout/xc_layout.h"

bool LayoutProgressLine(LayoutWindow& window, const LayoutRect& area) {
    if (!window.HasControl(ctl::kProgressPanel)) {
        return false;
    }
    XCHoritzontalLayout line(window);
    line.AddSpacer(SpaceSmall);
    line.AddControl(ctl::kProgressText, 100);
    line.AddSpacer(SpaceSmall);
    line.AddControl(ctl::kProgressCancel, Millimetres(25));
    line.AddSpacer(SpaceSmall);

    // The panel hides whatever the area held; the line sits across its middle.
    XCVerticalLayout band(window);
    band.SetFrame(ctl::kProgressPanel);
    band.SetTitled(false);
    band.SetInset(0);
    band.AddSpacer(50);
    band.AddLayout(line, SizeButton);
    band.AddSpacer(50);
    band.SetGeometry({area.left, area.top, area.right - 1, area.bottom - 1});
    return true;
}
