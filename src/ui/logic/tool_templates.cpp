#include "ui/logic/tool_templates.h"

#include <algorithm>
#include <iterator>

#include "layout/control_ids.h"
#include "layout/tool_control_ids.h"
#include "ui/logic/dialog_host.h"

namespace {

using K = ControlKind;
constexpr std::u16string_view kFont = u"MS Shell Dlg";

// Every text is a placeholder: the windows fill them from the string table when they open.
constexpr ControlTemplate kFindControls[] = {
    {ctl::kFindLinkTypeLabel, K::LabelLeft, u"*Enlace"},
    {ctl::kFindLinkType, K::DropDownList, u""},
    {ctl::kFindComPortLabel, K::LabelLeft, u"*Puerto"},
    {ctl::kFindComPort, K::DropDownList, u""},
    {ctl::kFindAddressLabel, K::LabelLeft, u"Address"},
    {ctl::kFindAddress, K::Edit, u""},
    {ctl::kFindSocketLabel, K::LabelLeft, u"Socket"},
    {ctl::kFindSocket, K::DigitsEdit, u""},
    {ctl::kFindStationsLabel, K::LabelLeft, u"*Estaciones"},
    {ctl::kFindFirstStation, K::DigitsEdit, u""},
    {ctl::kFindToLabel, K::LabelCentre, u"*a"},
    {ctl::kFindLastStation, K::DigitsEdit, u""},
    {ctl::kFindConfigsLabel, K::LabelLeft, u"*Configuraciones"},
    {ctl::kFindConfigs[0], K::CheckBox, u"*0"},
    {ctl::kFindConfigs[1], K::CheckBox, u"*1"},
    {ctl::kFindConfigs[2], K::CheckBox, u"*2"},
    {ctl::kFindConfigs[3], K::CheckBox, u"*3"},
    {ctl::kFindConfigs[4], K::CheckBox, u"*4"},
    {ctl::kFindConfigs[5], K::CheckBox, u"*5"},
    {ctl::kFindStart, K::PushButton, u"*Buscar"},
    {ctl::kFindProgress, K::ProgressBar, u""},
    {ctl::kStatusText, K::LabelLeft, u""},
    {ctl::kFindResults, K::ListView, u""},
    {ctl::kOk, K::DefaultPushButton, u"Aceptar"},
    {ctl::kCancel, K::PushButton, u"Cancelar"},
};

constexpr ControlTemplate kMonitorControls[] = {
    {ctl::kMonitorList, K::ListView, u""},          {ctl::kStatusText, K::LabelLeft, u""},
    {ctl::kMonitorPause, K::PushButton, u"*Pausa"}, {ctl::kMonitorClear, K::PushButton, u"*Borrar"},
    {ctl::kMonitorCopy, K::PushButton, u"*Copiar"}, {ctl::kMonitorSave, K::PushButton, u"*Guardar"},
    {ctl::kCancel, K::PushButton, u"*Cerrar"},
};

constexpr ControlTemplate kAdvancedControls[] = {
    {ctl::kAdvTimeoutHead, K::LabelCentre, u"*Espera"},
    {ctl::kAdvSilenceHead, K::LabelCentre, u"*Silencio"},
    {ctl::kAdvLinkLabels[0], K::LabelLeft, u"Serial"},
    {ctl::kAdvTimeouts[0], K::DigitsEdit, u""},
    {ctl::kAdvSilences[0], K::DigitsEdit, u""},
    {ctl::kAdvLinkLabels[1], K::LabelLeft, u"UDP"},
    {ctl::kAdvTimeouts[1], K::DigitsEdit, u""},
    {ctl::kAdvSilences[1], K::DigitsEdit, u""},
    {ctl::kAdvLinkLabels[2], K::LabelLeft, u"TCP"},
    {ctl::kAdvTimeouts[2], K::DigitsEdit, u""},
    {ctl::kAdvSilences[2], K::DigitsEdit, u""},
    {ctl::kAdvLinkLabels[3], K::LabelLeft, u"ModbusTCP"},
    {ctl::kAdvTimeouts[3], K::DigitsEdit, u""},
    {ctl::kAdvSilences[3], K::DigitsEdit, u""},
    {ctl::kAdvRs485Mode, K::CheckBox, u"*RS-485"},
    {ctl::kAdvEcho, K::CheckBox, u"*Eco"},
    {ctl::kAdvNote, K::Note, u"*Nota"},
    {ctl::kOk, K::DefaultPushButton, u"Aceptar"},
    {ctl::kCancel, K::PushButton, u"Cancelar"},
};

constexpr DialogTemplate kToolTemplates[] = {
    {dialog_template::kFindDevice, 330, 260, u"Dialog", kFont, 8, true, kFindControls},
    {dialog_template::kTrafficMonitor, 520, 240, u"Dialog", kFont, 8, true, kMonitorControls},
    {dialog_template::kAdvanced, 250, 150, u"Dialog", kFont, 8, true, kAdvancedControls},
};

}  // namespace

const DialogTemplate* FindToolTemplate(int templateId) {
    const auto* found = std::find_if(std::begin(kToolTemplates), std::end(kToolTemplates),
                                     [&](const DialogTemplate& t) { return t.id == templateId; });
    return found == std::end(kToolTemplates) ? nullptr : found;
}
