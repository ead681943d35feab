// The Qt back end's status bar and progress bar: a status bar's parts are
// labels that share the window's width, each showing as much of its text as
// fits and giving the whole text to a tooltip and the accessibility bus; a
// progress bar is a QProgressBar.
#include "qtwin.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

#include <vector>

namespace {

// Label for one status-bar part; it keeps the whole text itself and shows only as much as fits its
// current width.
class PartLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The whole text as given, in the local encoding; SB_GETTEXT returns this rather than the
    // shortened label text.
    std::string full;

    void SetFull(const char *text)
    {
        full = text ? text : "";
        setAccessibleName(FromLocal(full.c_str()));
        // Shortens at once so a new text is fitted to the current width without waiting for a
        // resize.
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        // Runs after the base handler so contentsRect() already has the new size.
        Elide();
    }

private:
    void Elide()
    {
        QString whole = FromLocal(full.c_str());
        // The text starts `indent` in from the sunken frame: the room is what is left.
        int room = contentsRect().width() - 2 * std::max(0, indent()) - 2 * margin();
        // Negative room is clamped to 0.
        QString shown = fontMetrics().elidedText(whole, Qt::ElideRight, std::max(0, room));
        setText(shown);
        // The tooltip carries the whole text only when some was cut off; otherwise it is cleared.
        setToolTip(shown == whole ? QString() : whole);
    }
};

// The parts in order, as they were added.
QList<PartLabel *> PartsOf(HWND bar) { return bar->frame->findChildren<PartLabel *>(Qt::FindDirectChildrenOnly); }

// Rebuilds every part from scratch, so earlier texts are lost. A count of zero or less still gives
// one part. Each share is a stretch factor of at least 1; shares {3,1} give the first part roughly
// three quarters of the width.
void SetParts(HWND bar, int count, const int *shares)
{
    auto *status = static_cast<QStatusBar *>(bar->frame);
    for (PartLabel *p : PartsOf(bar)) {
        status->removeWidget(p);
        delete p;
    }
    // When count is below 1, shares is ignored and the single part gets stretch 1.
    for (int i = 0; i < std::max(count, 1); ++i) {
        auto *label = new PartLabel(status);
        label->setFont(DialogFont());
        label->setMinimumWidth(1);
        // Half the width of an 'x' keeps text off the sunken frame.
        label->setIndent(QFontMetrics(DialogFont()).horizontalAdvance(QLatin1Char('x')) / 2);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        status->addWidget(label, shares && count > 0 ? std::max(shares[i], 1) : 1);
    }
}

} // namespace

HWND CreateStatusWindow(std::uint32_t style, const char *text, HWND parent, int id)
{
    // Only a top-level window of Kind::Window has a QMainWindow to hold the bar.
    if (!IsWindow(parent) || parent->kind != Kind::Window)
        return nullptr;
    auto *frame = static_cast<QMainWindow *>(parent->frame);
    auto *status = new QStatusBar;
    status->setSizeGripEnabled(true);
    frame->setStatusBar(status);
    HWND w = NewWindow(Kind::StatusBar, status, status);
    w->parent = parent;
    w->id = id;
    w->style = style;
    parent->children.push_back(w);
    SetParts(w, 1, nullptr);
    // SetParts with count 1 guarantees that front() exists here.
    PartsOf(w).front()->SetFull(text);
    return w;
}

LRESULT StatusBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // wParam is the part index for SB_SETTEXT and SB_GETTEXT, and the part count for SB_SETPARTS.
    QList<PartLabel *> parts = PartsOf(hwnd);
    auto part = static_cast<qsizetype>(wParam);
    switch (msg) {
    case SB_SETPARTS:
        SetParts(hwnd, static_cast<int>(wParam), reinterpret_cast<const int *>(lParam));
        return TRUE;
    case SB_SETTEXT:
        // An index past the last part fails without changing anything.
        if (part >= parts.size())
            return FALSE;
        parts[part]->SetFull(reinterpret_cast<const char *>(lParam));
        return TRUE;
    case SB_GETTEXT:
        if (part >= parts.size())
            return 0;
        *reinterpret_cast<std::string *>(lParam) = parts[part]->full;
        // lParam must point to a std::string; the result is the byte length of the whole text.
        return static_cast<LRESULT>(parts[part]->full.size());
    default:
        return 0;
    }
}

LRESULT ProgressBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto *bar = static_cast<QProgressBar *>(hwnd->frame);
    switch (msg) {
    case PBM_SETRANGE32:
        bar->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
        return TRUE;
    case PBM_SETPOS: {
        int old = bar->value();
        bar->setValue(static_cast<int>(wParam));
        // The previous position is returned, not the new one.
        return old;
    }
    case PBM_GETPOS:
        return bar->value();
    default:
        return 0;
    }
}

int StatusBarHeight(HWND window)
{
    auto *frame = static_cast<QMainWindow *>(window->frame);
    auto *status = frame->findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly);
    // A window without a status bar contributes no height.
    return status ? status->sizeHint().height() : 0;
}
