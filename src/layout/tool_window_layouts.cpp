#include "layout/tool_window_layouts.h"

#include <iterator>
#include <optional>

#include "layout/control_ids.h"
#include "layout/layout_rows.h"
#include "layout/tool_control_ids.h"
#include "layout/xc_layout.h"

namespace {

// A column that leaves the height of a label empty above `controlId`, so that the control lines
// up with the fields of labelled columns beside it.
void FillUnlabelledColumn(XCLayout& column, int controlId) {
    // An empty window item: a spacer would read SizeText as a spacing code.
    column.AddWindow(std::nullopt, SizeText);
    column.AddSpacer(SpaceMinimal);
    column.AddControl(controlId, 100);
}

}  // namespace

bool LayoutFindDeviceDialog(LayoutWindow& dialog) {
    if (!dialog.HasControl(ctl::kFindLinkType)) {
        return false;
    }
    // The link, as the main window names it.
    XCHoritzontalLayout linkRow(dialog);
    linkRow.AddLabelledField(ctl::kFindLinkType, ctl::kFindLinkTypeLabel, 22);
    linkRow.AddSpacer(SpaceSmallHalf);
    linkRow.AddLabelledField(ctl::kFindComPort, ctl::kFindComPortLabel, 22);
    linkRow.AddSpacer(SpaceSmallHalf);
    linkRow.AddLabelledField(ctl::kFindAddress, ctl::kFindAddressLabel, 36);
    linkRow.AddSpacer(SpaceSmallHalf);
    linkRow.AddLabelledField(ctl::kFindSocket, ctl::kFindSocketLabel, 20);

    // The stations from .. to, and the button that starts the search.
    XCVerticalLayout toColumn(dialog);
    FillUnlabelledColumn(toColumn, ctl::kFindToLabel);
    XCVerticalLayout lastColumn(dialog);
    FillUnlabelledColumn(lastColumn, ctl::kFindLastStation);
    XCVerticalLayout startColumn(dialog);
    FillUnlabelledColumn(startColumn, ctl::kFindStart);
    XCHoritzontalLayout rangeRow(dialog);
    rangeRow.AddLabelledField(ctl::kFindFirstStation, ctl::kFindStationsLabel, 22);
    rangeRow.AddLayout(toColumn, 8);
    rangeRow.AddLayout(lastColumn, 14);
    rangeRow.AddSpacer(34);
    rangeRow.AddLayout(startColumn, 22);

    XCHoritzontalLayout configRow(dialog);
    for (int id : ctl::kFindConfigs) {
        configRow.AddControl(id, 16);
        configRow.AddSpacer(SpaceSmallHalf);
    }

    XCHoritzontalLayout buttons(dialog);
    FillDialogButtons(buttons);

    XCVerticalLayout root(dialog);
    root.margins.outerStart = SpaceSmall;
    root.margins.outerEnd = SpaceSmall;
    root.AddSpacer(SpaceSmall);
    root.AddLayout(linkRow, SizeLabelledField);
    root.AddSpacer(SpaceSmall);
    root.AddLayout(rangeRow, SizeLabelledField);
    root.AddSpacer(SpaceSmall);
    root.AddControl(ctl::kFindConfigsLabel, SizeText);
    root.AddSpacer(SpaceMinimal);
    root.AddLayout(configRow, SizeRow);
    root.AddSpacer(SpaceSmall);
    root.AddControl(ctl::kFindProgress, SizeRow);
    root.AddSpacer(SpaceSmallHalf);
    root.AddControl(ctl::kStatusText, SizeText);
    root.AddSpacer(SpaceSmallHalf);
    root.AddControl(ctl::kFindResults, 100);
    root.AddSpacer(SpaceSmall);
    root.AddLayout(buttons, SizeButton);
    root.AddSpacer(SpaceSmall);

    // While a sweep runs, its progress line takes the place of OK and Cancel.
    FinishLayoutPass(dialog, root, {ctl::kFindLinkType, ctl::kFindComPort}, buttons);
    return true;
}

bool LayoutTrafficMonitor(LayoutWindow& window) {
    if (!window.HasControl(ctl::kMonitorList)) {
        return false;
    }
    XCHoritzontalLayout buttons(window);
    for (int id : {ctl::kMonitorPause, ctl::kMonitorClear, ctl::kMonitorCopy, ctl::kMonitorSave}) {
        buttons.AddControl(id, 17);
        buttons.AddSpacer(SpaceSmall);
    }
    buttons.AddSpacer(15);
    buttons.AddControl(ctl::kCancel, 17);

    XCVerticalLayout root(window);
    root.margins.outerStart = SpaceSmall;
    root.margins.outerEnd = SpaceSmall;
    root.AddSpacer(SpaceSmall);
    root.AddControl(ctl::kMonitorList, 100);
    root.AddSpacer(SpaceSmallHalf);
    root.AddControl(ctl::kStatusText, SizeText);
    root.AddSpacer(SpaceSmallHalf);
    root.AddLayout(buttons, SizeButton);
    root.AddSpacer(SpaceSmall);

    FinishLayoutPass(window, root, {}, buttons);
    return true;
}

bool LayoutAdvancedDialog(LayoutWindow& dialog) {
    if (!dialog.HasControl(ctl::kAdvTimeoutHead)) {
        return false;
    }
    // A grid: the link types down, the reply time-out and the silence across.
    XCHoritzontalLayout header(dialog);
    header.AddSpacer(30);
    header.AddControl(ctl::kAdvTimeoutHead, 34);
    header.AddSpacer(SpaceSmall);
    header.AddControl(ctl::kAdvSilenceHead, 34);
    XCHoritzontalLayout rows[4] = {XCHoritzontalLayout(dialog), XCHoritzontalLayout(dialog),
                                   XCHoritzontalLayout(dialog), XCHoritzontalLayout(dialog)};

    XCVerticalLayout root(dialog);
    root.margins.outerStart = SpaceSmall;
    root.margins.outerEnd = SpaceSmall;
    root.AddSpacer(SpaceSmall);
    root.AddLayout(header, SizeText);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        rows[i].AddControl(ctl::kAdvLinkLabels[i], 30);
        rows[i].AddControl(ctl::kAdvTimeouts[i], 34);
        rows[i].AddSpacer(SpaceSmall);
        rows[i].AddControl(ctl::kAdvSilences[i], 34);
        root.AddSpacer(SpaceSmallHalf);
        root.AddLayout(rows[i], SizeRow);
    }
    root.AddSpacer(SpaceSmall);
    root.AddControl(ctl::kAdvRs485Mode, SizeRow);
    root.AddControl(ctl::kAdvEcho, SizeRow);
    root.AddSpacer(SpaceSmallHalf);
    root.AddControl(ctl::kAdvNote, SizeTwoLines);
    root.AddSpacer(100);
    XCHoritzontalLayout buttons(dialog);
    FillDialogButtons(buttons);
    root.AddLayout(buttons, SizeButton);
    root.AddSpacer(SpaceSmall);

    FinishLayoutPass(dialog, root, {}, buttons);
    return true;
}
