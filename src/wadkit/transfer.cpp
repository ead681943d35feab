// Transfer: selected input entries go to the output list, tied to the WAD
// they were listed from.
#include "../drelko.h"

#include <new>
#include <vector>

void TransferToOutput(const char *wadpath)
{
    std::size_t registered = WadNameCount();
    WadIndex wadindex = AddWadName(wadpath);
    // Index 0 belongs to another WAD: never tie these entries to it.
    if (wadpath && *wadpath && WadNameCount() == registered) {
        AbortMsg("Out of Memory!");
        return;
    }

    std::vector<int> selected;
    if (!GetSelectedLines(IDC_INPUT_LIST, &selected))
        return;
    ReserveOutputLines(selected.size(), wadindex);
    for (int s : selected) {
        Resource entry{};
        GetInputResourceData(s, &entry);
        if (!AddOutputResource(entry, wadindex)) {
            AbortMsg("Out of Memory!");
            return;
        }
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETSEL, FALSE, s);
    }
}
