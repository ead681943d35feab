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

    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETSELCOUNT, 0, 0));
    if (n <= 0) {
        AbortMsg("No Entries Selected");
        return;
    }
    std::vector<int> selected;
    try {
        selected.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc &) {
        AbortMsg("Out of Memory!");
        return;
    }
    n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETSELITEMS, static_cast<WPARAM>(n),
                                            reinterpret_cast<LPARAM>(selected.data())));
    for (int i = 0; i < n; ++i) {
        int s = selected[static_cast<std::size_t>(i)];
        Resource entry{};
        GetInputResourceData(s, &entry);
        if (!AddOutputResource(entry, wadindex)) {
            AbortMsg("Out of Memory!");
            return;
        }
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETSEL, FALSE, s);
    }
}
