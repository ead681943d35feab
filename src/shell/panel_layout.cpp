// The panel on a resizable window. The template draws the panel at its
// smallest; a larger panel gives all its extra height to the two lists and
// shares its extra width between them, three parts in five to the output
// list, whose lines carry paths. The controls above the lists keep their
// rows: those over the input list stay, those over the output list move with
// its left edge or, at the right, with its right edge, the output name field
// widens with the list, and its label stays centred over it.
#include "panel_layout.h"

#include "../drelko.h"

#include <algorithm>
#include <vector>

namespace {

struct Placed {
    HWND control;
    RECT base; // in the panel, at the template's size
};

std::vector<Placed> placed;
POINT baseSize{0, 0};

RECT ChildRect(HWND panel, HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(panel, &tl);
    ScreenToClient(panel, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

const Placed *Find(int id)
{
    for (const Placed &p : placed)
        if (GetDlgCtrlID(p.control) == id)
            return &p;
    return nullptr;
}

bool Contains(const RECT &outer, const RECT &inner)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

} // namespace

void RememberPanelLayout(HWND panel)
{
    placed.clear();
    RECT rc;
    GetClientRect(panel, &rc);
    baseSize = POINT{rc.right - rc.left, rc.bottom - rc.top};
    for (HWND c = GetWindow(panel, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        placed.push_back(Placed{c, ChildRect(panel, c)});
}

POINT PanelBaseSize() { return baseSize; }

void LayoutPanel(HWND panel, int width, int height)
{
    const Placed *in = Find(IDC_INPUT_LIST);
    const Placed *out = Find(IDC_OUTPUT_LIST);
    const Placed *field = Find(IDC_OUTPUT_NAME);
    if (!in || !out || !field || !IsWindow(panel))
        return;
    const int dx = std::max(0, width - static_cast<int>(baseSize.x));
    const int dy = std::max(0, height - static_cast<int>(baseSize.y));
    const int dxIn = dx * 2 / 5;
    const int dxOut = dx - dxIn;
    const RECT &inR = in->base, &outR = out->base, &fieldR = field->base;
    const int outMiddle = (outR.left + outR.right) / 2;

    for (const Placed &p : placed) {
        if (!IsWindow(p.control))
            continue;
        RECT r = p.base;
        int id = GetDlgCtrlID(p.control);
        int centre = (r.left + r.right) / 2;
        if (&p == in) {
            r.right += dxIn;
            r.bottom += dy;
        } else if (&p == out) {
            r.left += dxIn;
            r.right += dx;
            r.bottom += dy;
        } else if (Contains(r, inR) && Contains(r, outR)) { // the frame round both lists
            r.right += dx;
            r.bottom += dy;
        } else if (&p == field) {
            r.left += dxIn;
            r.right += dx;
        } else {
            int shift = 0;
            if (centre <= inR.right)
                shift = 0; // over the input list
            else if (centre < outMiddle)
                shift = dxIn; // between the lists, or over the output list's left half
            else if (id < 0 && r.bottom <= fieldR.top && r.left >= fieldR.left && r.right <= fieldR.right)
                shift = dxIn + dxOut / 2; // the field's label and its frame, centred over it
            else
                shift = dx; // at the right edge
            r.left += shift;
            r.right += shift;
        }
        SetWindowPos(p.control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    }
}
