#include "ui/logic/com_port_list.h"

#include "config/utf.h"
#include "device/wide_text.h"
#include "platform/com_port.h"

void FillComPortList(DialogHost& host, int id) {
    host.ClearItems(id);
    for (int number = 1; number <= platform::kHighestComPort; ++number) {
        const int index = host.AddItem(id, u"COM" + DecimalText(number), number);
        const platform::ResolvedComPort port = platform::ResolveComPort(number);
        host.SetItemDecoration(id, index, Utf8ToWide(port.device.c_str()), port.present);
    }
}

void SelectComPort(DialogHost& host, int id, int number) {
    host.SetSelection(id, -1);
    for (int i = 0; i < host.ItemCount(id); ++i) {
        if (host.ItemData(id, i) == number) {
            host.SetSelection(id, i);
            return;
        }
    }
}
