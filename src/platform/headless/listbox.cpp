// The headless back end's list boxes: lines in a vector, one selection flag
// per line, answering the list box messages as the Qt list boxes do.
#include "headless.h"

#include <algorithm>

// WPARAM is unsigned, so an index of -1 arrives huge and fails this test.
static bool ValidLine(HWND lb, WPARAM index) { return index < lb->lines.size(); }

LRESULT ListBoxProc(HWND lb, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Taken before any change, so LB_ADDSTRING answers with the new line's index.
    auto count = static_cast<int>(lb->lines.size());
    switch (msg) {
    case LB_ADDSTRING:
        lb->lines.emplace_back(reinterpret_cast<const char *>(lParam));
        // `selected` runs parallel to `lines`; every insert and delete changes both at the same
        // place.
        lb->selected.push_back(0);
        return count;
    case LB_INSERTSTRING: {
        int i = static_cast<int>(wParam);
        // An index out of range, negative included, inserts at the end.
        if (i < 0 || i > count)
            i = count;
        lb->lines.insert(lb->lines.begin() + i, reinterpret_cast<const char *>(lParam));
        lb->selected.insert(lb->selected.begin() + i, 0);
        return i;
    }
    case LB_DELETESTRING:
        if (!ValidLine(lb, wParam))
            return LB_ERR;
        lb->lines.erase(lb->lines.begin() + static_cast<long>(wParam));
        lb->selected.erase(lb->selected.begin() + static_cast<long>(wParam));
        // The answer is the number of lines left.
        return count - 1;
    case LB_RESETCONTENT:
        lb->lines.clear();
        lb->selected.clear();
        lb->top = 0;
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_GETSELCOUNT:
        // Counts the flags equal to 1, the value stored for a selected line.
        return std::count(lb->selected.begin(), lb->selected.end(), 1);
    case LB_GETSELITEMS: {
        auto cap = static_cast<int>(wParam);
        int *out = reinterpret_cast<int *>(lParam);
        int n = 0;
        // Writes at most `cap` indexes, in ascending order.
        for (int i = 0; i < count && n < cap; ++i)
            if (lb->selected[static_cast<std::size_t>(i)])
                out[n++] = i;
        return n;
    }
    case LB_SETSEL: {
        auto i = static_cast<WPARAM>(lParam);
        // A negative index is refused with LB_ERR, so there is no form selecting every line.
        if (lParam < 0 || !ValidLine(lb, i))
            return LB_ERR;
        lb->selected[i] = wParam != 0;
        return 0;
    }
    case LB_SELITEMRANGE: {
        // First line in the low 32 bits, last in the high; with 4 lines a range of 5 to 0 is
        // swapped, then clamped to 0 through 3.
        auto packed = static_cast<std::uint64_t>(lParam);
        int first = static_cast<int>(static_cast<std::uint32_t>(packed));
        int last = static_cast<int>(static_cast<std::uint32_t>(packed >> 32));
        if (count == 0)
            return 0;
        if (first > last)
            std::swap(first, last);
        first = std::max(first, 0);
        last = std::min(last, count - 1);
        for (int i = first; i <= last; ++i)
            lb->selected[static_cast<std::size_t>(i)] = wParam != 0;
        return 0;
    }
    case LB_SETTOPINDEX:
        if (!ValidLine(lb, wParam))
            return LB_ERR;
        // Only an existing line can become the top.
        lb->top = static_cast<int>(wParam);
        return 0;
    case LB_GETTOPINDEX:
        // An empty list reports 0 whatever `top` holds.
        return count == 0 ? 0 : lb->top;
    case LB_GETSEL:
        if (!ValidLine(lb, wParam))
            return LB_ERR;
        return lb->selected[wParam];
    case LB_GETTEXT:
        if (!ValidLine(lb, wParam))
            return LB_ERR;
        *reinterpret_cast<std::string *>(lParam) = lb->lines[wParam];
        return static_cast<LRESULT>(lb->lines[wParam].size());
    case LB_GETTEXTLEN:
        if (!ValidLine(lb, wParam))
            return LB_ERR;
        return static_cast<LRESULT>(lb->lines[wParam].size());
    default:
        // Any other message answers 0.
        return 0;
    }
}
