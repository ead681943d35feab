// The window layer on Qt Widgets. Windows are records (WindowRec) that own a
// widget; messages are calls to their procedures; the posted-message queue
// is drained by GetMessage, which lets Qt run while the queue is empty.
#include "qtaccess.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolButton>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_set>
#include <vector>

// A message or style we do not support is a programming error: stop in debug
// builds rather than quietly answering 0.
#ifndef NDEBUG
#define UNSUPPORTED(what)                                                                                    \
    do {                                                                                                     \
        std::fprintf(stderr, "window layer: unsupported %s\n", what);                                       \
        std::abort();                                                                                        \
    } while (0)
#else
// In release builds the macro does nothing, so each caller goes on to its own fallback return.
#define UNSUPPORTED(what) ((void)0)
#endif

namespace {

// The kind decides where SendMessage sends a message: Window to the class procedure, Dialog to its
// dialog procedure and then a few defaults, ListBox to ListBoxProc for list messages, the rest to
// DefWindowProc.
enum class Kind { Window, Dialog, ListBox, Edit, Static, Button, OkCancel, Shade };

// A copy of the registered class, with owned copies of its name and menu name, since WNDCLASS
// itself only holds pointers.
struct ClassRec {
    WNDCLASS wc;
    std::string name;
    std::string menu;
};

} // namespace

// An HWND points straight at one of these records. NewWindow creates it and DestroyWindow deletes
// it; it counts as a window only while it is in g_windows.
struct WindowRec {
    Kind kind = Kind::Window;
    // frame and client are the same widget for dialogs and controls; they differ only for
    // top-level windows, a QMainWindow with its ClientArea.
    QWidget *frame = nullptr;  // top-level widget, or the control itself
    QWidget *client = nullptr; // where children live and painting happens
    WindowProcPtr wndProc = nullptr;
    DialogProcPtr dlgProc = nullptr;
    HWND parent = nullptr;
    int id = 0;
    std::uint32_t style = 0;
    std::string text;         // statics: the text as last set
    bool textDirty = false;   // statics: text not yet handed to the widget
    // EndDialog sets ended and result; DialogBox's loop watches ended and returns result.
    bool modal = false;
    bool ended = false;
    int result = 0;
    // Controls and child dialogs; a child dialog removes itself from this list when destroyed.
    std::vector<HWND> children;
};

struct CursorRec {
    Qt::CursorShape shape;
};
struct BrushRec {
    QColor color;
};

namespace {

// HCURSOR and HBRUSH handles point at these fixed objects, which are never freed.
const CursorRec kArrow{Qt::ArrowCursor};
const CursorRec kWait{Qt::WaitCursor};
const BrushRec kGray{QColor(128, 128, 128)};
const QColor kDialogGray(192, 192, 192);

// Keys are upper case, so class names match whatever their letter case.
std::map<std::string, ClassRec> g_classes; // keyed by upper-case name
// IsWindow answers from this set.
std::unordered_set<HWND> g_windows;
// Posted messages in the order they were posted; GetMessage and DispatchPosted take them from the
// front.
std::deque<MSG> g_queue;
// When set, dialog boxes, message boxes and the open-file dialog are handed to it rather than
// shown to a person.
UiDriver *g_driver = nullptr;
HCURSOR g_cursor = &kArrow;
QApplication *g_app = nullptr;
// Both a top-level window's frame and its client map to its record.
std::map<QWidget *, HWND> g_byWidget;

std::string Upper(const char *s)
{
    // Only ASCII letters change case; a null name becomes empty.
    std::string r = s ? s : "";
    for (auto &c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// The text is read as UTF-8; null gives an empty string.
QString FromLocal(const char *s) { return QString::fromUtf8(s ? s : ""); }

// The dialog font: the platform's standard sans-serif at 8 points.
QFont DialogFont()
{
    // Starts from the system font for its other attributes; the family list is tried in order,
    // with the sans-serif hint as a last resort.
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    return f;
}

// Dialog base units from the font: the average character width and the height.
struct BaseUnits {
    int cx, cy;
};
BaseUnits DialogBaseUnits()
{
    // Computed once, on first use. The 52 letters' width divided by 26 is twice the average letter
    // width; adding 1 and halving rounds it. Example: 312 pixels gives 312 / 26 = 12, then (12 +
    // 1) / 2 = 6.
    static BaseUnits units = [] {
        QFontMetrics fm(DialogFont());
        int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        return BaseUnits{(width / 26 + 1) / 2, fm.height()};
    }();
    return units;
}
QRect DluRect(int x, int y, int cx, int cy)
{
    BaseUnits u = DialogBaseUnits();
    // Horizontal dialog units are a quarter of the base width, vertical ones an eighth of the
    // height. With units of 6 and 13, a control at (8, 16) sized 40 by 14 lands at (12, 26) sized
    // 60 by 22.
    return QRect(x * u.cx / 4, y * u.cy / 8, cx * u.cx / 4, cy * u.cy / 8);
}

// Registers the record and maps its widgets back to it; a null client means the frame is the
// client.
HWND NewWindow(Kind kind, QWidget *frame, QWidget *client)
{
    auto *w = new WindowRec;
    w->kind = kind;
    w->frame = frame;
    w->client = client ? client : frame;
    g_windows.insert(w);
    g_byWidget[w->client] = w;
    if (w->frame != w->client)
        g_byWidget[w->frame] = w;
    return w;
}

// The empty user event makes a processEvents waiting for more events return, so the loop that
// waits looks at the queue again.
void WakeLoop()
{
    if (g_app)
        QCoreApplication::postEvent(g_app, new QEvent(QEvent::User));
}

// ---- widgets ------------------------------------------------------------------

// A top-level window: frame with menu bar; the client paints via WM_PAINT.
class ClientArea : public QWidget {
public:
    HWND hwnd = nullptr;
    using QWidget::QWidget;

protected:
    // The client area is filled with its palette colour, set from the class brush, and then the
    // procedure paints over it through WM_PAINT.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.end();
        // The record may already be destroyed while its widget waits for deferred deletion.
        if (hwnd && IsWindow(hwnd))
            SendMessage(hwnd, WM_PAINT, 0, 0);
    }
};

class FrameWindow : public QMainWindow {
public:
    HWND hwnd = nullptr;
    using QMainWindow::QMainWindow;

protected:
    // Closing only asks: the procedure gets WM_CLOSE, and the window goes away only if that
    // destroys it, as DefWindowProc does.
    void closeEvent(QCloseEvent *e) override
    {
        // The window system asks the procedure; the default answer destroys.
        e->ignore();
        if (hwnd && IsWindow(hwnd))
            SendMessage(hwnd, WM_CLOSE, 0, 0);
    }
};

// The BWCC dialog look: the light gray face, and key handling for modal
// dialogs (Enter is the default button, Esc is Cancel).
class DialogWidget : public QWidget {
public:
    HWND hwnd = nullptr;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), kDialogGray);
        // Only an embedded child dialog with WS_BORDER draws a border; a top-level one has the
        // window frame.
        if (hwnd && (hwnd->style & WS_BORDER) && !isWindow()) {
            p.setPen(QColor(64, 64, 64));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (hwnd && hwnd->modal) {
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
                // Enter presses IDOK unless a button has BS_DEFPUSHBUTTON; if several do, the last
                // in child order wins.
                int def = IDOK;
                for (HWND c : hwnd->children)
                    if ((c->kind == Kind::Button || c->kind == Kind::OkCancel) && (c->style & BS_DEFPUSHBUTTON))
                        def = c->id;
                PressDialogButton(hwnd, def);
                return;
            }
            if (e->key() == Qt::Key_Escape) {
                PressDialogButton(hwnd, IDCANCEL);
                return;
            }
        }
        QWidget::keyPressEvent(e);
    }
    // The title bar's close acts as Cancel on a modal dialog and is ignored on a modeless one.
    void closeEvent(QCloseEvent *e) override
    {
        e->ignore();
        if (hwnd && hwnd->modal)
            PressDialogButton(hwnd, IDCANCEL);
    }
};

// Raised and recessed frames and the horizontal shaded line.
class ShadeWidget : public QWidget {
public:
    std::uint32_t shade = BSS_RAISED;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor light(255, 255, 255), dark(128, 128, 128);
        QRect r = rect().adjusted(0, 0, -1, -1);
        // The horizontal dip is a dark line over a light one at the vertical middle.
        if (shade == BSS_HDIP) {
            int y = r.center().y();
            p.setPen(dark);
            p.drawLine(r.left(), y, r.right(), y);
            p.setPen(light);
            p.drawLine(r.left(), y + 1, r.right(), y + 1);
            return;
        }
        // Recessed swaps the colours, so the top and left edges are dark and the bottom and right
        // ones light.
        const QColor &tl = shade == BSS_RECESSED ? dark : light;
        const QColor &br = shade == BSS_RECESSED ? light : dark;
        p.setPen(tl);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(br);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
};

// A 20 by 20 icon drawn here: a green tick when ok is true, a red cross otherwise.
QIcon MarkIcon(bool ok)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ok ? QColor(0, 128, 0) : QColor(192, 0, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (ok) {
        QPainterPath path;
        path.moveTo(3, 11);
        path.lineTo(8, 16);
        path.lineTo(17, 4);
        p.drawPath(path);
    } else {
        p.drawLine(4, 4, 16, 16);
        p.drawLine(16, 4, 4, 16);
    }
    return QIcon(pm);
}

// Only labels take their text late. The middle of a too-long text is elided; the tooltip shows the
// full text only when something was cut, and the accessible name is always the full text.
void ApplyText(HWND w)
{
    if (!w->textDirty)
        return;
    w->textDirty = false;
    if (auto *label = qobject_cast<QLabel *>(w->frame)) {
        // A path longer than its box loses its middle, never its ends.
        QString full = QString::fromUtf8(w->text.c_str());
        QString shown = label->fontMetrics().elidedText(full, Qt::ElideMiddle, label->width());
        label->setText(shown);
        label->setToolTip(shown == full ? QString() : full);
        label->setAccessibleName(full);
    }
}

// The control id goes in wParam and lParam is 0; nothing is sent once the dialog is destroyed.
void SendCommand(HWND dlg, int id)
{
    if (dlg && IsWindow(dlg))
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

HWND CreateControl(HWND dlg, const DialogItemTemplate &it)
{
    QWidget *parent = dlg->client;
    // Class names from the template are compared in upper case.
    std::string cls = Upper(it.className);
    QWidget *widget = nullptr;
    Kind kind;
    QString text = FromLocal(it.text);
    if (cls == "LISTBOX") {
        auto *lb = new QListWidget(parent);
        // Extended and multiple selection both become Qt's extended selection.
        lb->setSelectionMode((it.style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) ? QAbstractItemView::ExtendedSelection
                                                                              : QAbstractItemView::SingleSelection);
        lb->setUniformItemSizes(true);
        // An always-shown vertical scroll bar keeps the list's text width the same whether or not
        // it scrolls.
        lb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        lb->setFrameShape(QFrame::Box);
        lb->setFocusPolicy((it.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        widget = lb;
        kind = Kind::ListBox;
    } else if (cls == "EDIT") {
        auto *ed = new QLineEdit(parent);
        ed->setText(text);
        widget = ed;
        kind = Kind::Edit;
    } else if (cls == "STATIC" || cls == "BORSTATIC") {
        auto *label = new QLabel(text, parent);
        label->setAlignment((it.style & SS_CENTER) ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        label->setTextFormat(Qt::PlainText);
        widget = label;
        kind = Kind::Static;
    } else if (cls == "BUTTON") {
        auto *b = new QPushButton(text, parent);
        // Without auto-default, focus does not move the default button; only BS_DEFPUSHBUTTON
        // makes one.
        b->setAutoDefault(false);
        b->setDefault(it.style & BS_DEFPUSHBUTTON);
        widget = b;
        kind = Kind::Button;
    } else if (cls == "BORBTN") {
        auto *b = new QToolButton(parent);
        // IDOK and IDCANCEL always read OK and Cancel; any other id keeps its template text, and
        // only IDOK gets the tick.
        b->setText(it.id == IDOK ? QStringLiteral("OK") : it.id == IDCANCEL ? QStringLiteral("Cancel") : text);
        b->setIcon(MarkIcon(it.id == IDOK));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFocusPolicy(Qt::StrongFocus);
        widget = b;
        kind = Kind::OkCancel;
    } else if (cls == "BORSHADE") {
        auto *s = new ShadeWidget(parent);
        // The low four bits of the style choose the shade; any other value stops debug builds.
        s->shade = it.style & 0x000Fu;
        if (s->shade != BSS_RAISED && s->shade != BSS_RECESSED && s->shade != BSS_HDIP)
            UNSUPPORTED("shade style");
        // The frame lets mouse clicks through to whatever lies under it.
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget = s;
        kind = Kind::Shade;
    } else {
        UNSUPPORTED("control class");
        return nullptr;
    }
    widget->setFont(DialogFont());
    // Template geometry is in dialog units and is converted to pixels here.
    widget->setGeometry(DluRect(it.x, it.y, it.cx, it.cy));
    HWND w = NewWindow(kind, widget, widget);
    w->parent = dlg;
    w->id = it.id;
    w->style = it.style;
    // The template text is kept so a static can answer WM_GETTEXT and FitLabels can measure it.
    w->text = it.text ? it.text : "";
    dlg->children.push_back(w);
    if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
        int id = it.id;
        // A click sends the dialog WM_COMMAND with the button's id, the same as PressDialogButton.
        QObject::connect(b, &QAbstractButton::clicked, [dlg, id] { SendCommand(dlg, id); });
    }
    if (kind == Kind::Shade)
        widget->lower(); // frames lie behind the labels they surround
    widget->show();
    return w;
}

// Our font is not the one the templates were drawn for: a centred label too
// narrow for its text grows about its centre, and so does a frame around it.
void FitLabels(HWND dlg)
{
    // Example: a label 100 pixels wide that needs 120 grows by (20 + 1) / 2 = 10 on each side.
    for (HWND label : dlg->children) {
        if (label->kind != Kind::Static || !(label->style & SS_CENTER) || label->text.empty())
            continue;
        QWidget *lw = label->frame;
        int need = lw->fontMetrics().horizontalAdvance(QString::fromUtf8(label->text.c_str())) + 4;
        int grow = (need - lw->width() + 1) / 2;
        if (grow <= 0)
            continue;
        QRect old = lw->geometry();
        lw->setGeometry(old.adjusted(-grow, 0, grow, 0));
        for (HWND shade : dlg->children)
            if (shade->kind == Kind::Shade && shade->frame->geometry().contains(old)) {
                QRect f = shade->frame->geometry();
                int left = std::max(0, f.left() - (old.left() - grow - 3));
                int right = std::max(0, (old.right() + grow + 3) - f.right());
                shade->frame->setGeometry(f.adjusted(-left, 0, right, 0));
            }
    }
}

// Screen readers announce a list or field by the label standing above it.
void NameFieldsByLabels(HWND dlg)
{
    // Each list or edit field takes its accessible name from the nearest non-empty label that ends
    // above its top edge and overlaps it horizontally; on equal gaps the earlier label in child
    // order wins.
    for (HWND c : dlg->children) {
        if (c->kind != Kind::ListBox && c->kind != Kind::Edit)
            continue;
        QRect r = c->frame->geometry();
        HWND best = nullptr;
        int bestGap = 0;
        for (HWND label : dlg->children) {
            if (label->kind != Kind::Static || label->text.empty())
                continue;
            QRect l = label->frame->geometry();
            int gap = r.top() - l.bottom();
            if (gap < 0 || l.right() < r.left() || l.left() > r.right())
                continue;
            if (!best || gap < bestGap) {
                best = label;
                bestGap = gap;
            }
        }
        if (best)
            c->frame->setAccessibleName(QString::fromUtf8(best->text.c_str()));
    }
}

// Returns null when no template has the name.
HWND BuildDialog(const char *templateName, HWND parent, DialogProcPtr proc, bool modal)
{
    const DialogTemplate *t = FindDialogResource(templateName);
    if (!t)
        return nullptr;
    QWidget *parentWidget = parent ? parent->client : nullptr;
    // A WS_CHILD template is embedded in the parent's client area; any other becomes its own
    // top-level window owned by the parent's frame.
    bool child = (t->style & WS_CHILD) != 0;
    DialogWidget *dw;
    if (child) {
        dw = new DialogWidget(parentWidget);
    } else {
        dw = new DialogWidget(parent ? parent->frame : nullptr, Qt::Dialog | Qt::CustomizeWindowHint |
                                                                  Qt::WindowTitleHint);
        dw->setWindowTitle(FromLocal(t->caption));
    }
    dw->setFont(DialogFont());
    dw->setAutoFillBackground(true);
    QPalette pal = dw->palette();
    pal.setColor(QPalette::Window, kDialogGray);
    pal.setColor(QPalette::Button, kDialogGray);
    dw->setPalette(pal);
    QRect r = DluRect(t->x, t->y, t->cx, t->cy);
    if (child) {
        dw->setGeometry(r);
    } else {
        dw->setFixedSize(r.size());
        // A top-level dialog's template position is taken from the parent client's top-left corner
        // on the screen, or from the screen origin without a parent.
        QPoint origin = parent ? parent->client->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
        dw->move(origin + r.topLeft());
    }
    HWND w = NewWindow(Kind::Dialog, dw, dw);
    dw->hwnd = w;
    w->dlgProc = proc;
    w->parent = parent;
    w->style = t->style;
    w->modal = modal;
    // Listed as the parent's child, so destroying the parent destroys the dialog too.
    if (parent)
        parent->children.push_back(w);
    for (int i = 0; i < t->itemCount; ++i)
        CreateControl(w, t->items[i]);
    // Labels are fitted before WM_INITDIALOG, so the procedure sees the final layout.
    FitLabels(w);
    if (modal)
        dw->setWindowModality(Qt::ApplicationModal);
    // The procedure may destroy the dialog while handling this, so each later step checks that it
    // still exists.
    SendMessage(w, WM_INITDIALOG, 0, 0);
    // Named after WM_INITDIALOG, so label texts set there count.
    if (IsWindow(w))
        NameFieldsByLabels(w);
    // A modal dialog is shown even without WS_VISIBLE.
    if (IsWindow(w) && (t->style & WS_VISIBLE || modal))
        dw->show();
    // The prompts open with the focus in their first field.
    if (IsWindow(w) && modal)
        for (HWND c : w->children)
            if (c->kind == Kind::Edit) {
                c->frame->setFocus();
                break;
            }
    return w;
}

QListWidget *ListOf(HWND hwnd) { return static_cast<QListWidget *>(hwnd->frame); }

// Handles the list messages on a QListWidget; messages this switch does not name stop debug builds
// and answer 0.
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QListWidget *lb = ListOf(hwnd);
    int count = lb->count();
    switch (msg) {
    case LB_ADDSTRING:
        lb->addItem(QString::fromUtf8(reinterpret_cast<const char *>(lParam)));
        // The new item's index is the old count.
        return count;
    case LB_INSERTSTRING: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i > count)
            i = count;
        lb->insertItem(i, QString::fromUtf8(reinterpret_cast<const char *>(lParam)));
        // An inserted line starts unselected.
        lb->item(i)->setSelected(false);
        return i;
    }
    case LB_DELETESTRING: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        // takeItem hands the item to the caller, which frees it at once.
        delete lb->takeItem(i);
        return count - 1;
    }
    case LB_RESETCONTENT:
        lb->clear();
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_GETSELCOUNT:
        return lb->selectionModel()->selectedIndexes().size();
    case LB_GETSELITEMS: {
        int cap = static_cast<int>(wParam);
        int *out = reinterpret_cast<int *>(lParam);
        QModelIndexList sel = lb->selectionModel()->selectedIndexes();
        std::vector<int> rows;
        rows.reserve(sel.size());
        for (const QModelIndex &m : sel)
            rows.push_back(m.row());
        // Sorted so callers get ascending rows, whatever order the selection model lists them in;
        // at most cap rows are written.
        std::sort(rows.begin(), rows.end());
        int n = 0;
        for (; n < cap && n < static_cast<int>(rows.size()); ++n)
            out[n] = rows[n];
        return n;
    }
    case LB_SETSEL: {
        int i = static_cast<int>(lParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        lb->item(i)->setSelected(wParam != 0);
        return 0;
    }
    case LB_SELITEMRANGE: {
        auto packed = static_cast<std::uint64_t>(lParam);
        int first = static_cast<int>(static_cast<std::uint32_t>(packed));
        int last = static_cast<int>(static_cast<std::uint32_t>(packed >> 32));
        if (count == 0)
            return 0;
        if (first > last)
            std::swap(first, last);
        if (first < 0)
            first = 0;
        if (last >= count)
            last = count - 1;
        // A range starting past the end selects nothing.
        if (first >= count)
            return 0;
        QItemSelection range(lb->model()->index(first, 0), lb->model()->index(last, 0));
        lb->selectionModel()->select(range, wParam ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
        return 0;
    }
    case LB_SETTOPINDEX: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        lb->scrollToItem(lb->item(i), QAbstractItemView::PositionAtTop);
        return 0;
    }
    case LB_GETTOPINDEX: {
        if (count == 0)
            return 0;
        // The item under a point just inside the top-left corner is the first visible one.
        QModelIndex top = lb->indexAt(QPoint(2, 2));
        if (top.isValid())
            return top.row();
        // Not laid out yet: the scroll position is the top line.
        return lb->verticalScrollBar()->value();
    }
    case LB_GETSEL: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        return lb->item(i)->isSelected() ? 1 : 0;
    }
    case LB_GETTEXT: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        *reinterpret_cast<std::string *>(lParam) = lb->item(i)->text().toStdString();
        // Returns the length in bytes of the UTF-8 text written.
        return static_cast<LRESULT>(reinterpret_cast<std::string *>(lParam)->size());
    }
    case LB_GETTEXTLEN: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        // Measured in UTF-8 bytes, the same as LB_GETTEXT's result.
        return lb->item(i)->text().toUtf8().size();
    }
    default:
        break;
    }
    UNSUPPORTED("list box message");
    return 0;
}

std::string WidgetText(HWND hwnd)
{
    switch (hwnd->kind) {
    case Kind::Edit:
        // Statics answer from their stored text, not from the label, which may show an elided or
        // not yet updated text; dialogs and windows answer with their title.
        return static_cast<QLineEdit *>(hwnd->frame)->text().toStdString();
    case Kind::Static:
        return hwnd->text;
    case Kind::Button:
    case Kind::OkCancel:
        return static_cast<QAbstractButton *>(hwnd->frame)->text().toStdString();
    default:
        return hwnd->frame->windowTitle().toStdString();
    }
}

void SetWidgetText(HWND hwnd, const char *text)
{
    switch (hwnd->kind) {
    case Kind::Edit:
        // The cursor goes back to the start, so a long text shows its beginning.
        static_cast<QLineEdit *>(hwnd->frame)->setText(FromLocal(text));
        static_cast<QLineEdit *>(hwnd->frame)->setCursorPosition(0);
        break;
    case Kind::Static:
        // Kept here and handed to the widget when it next paints, so that a
        // stream of progress texts costs almost nothing between repaints.
        hwnd->text = text ? text : "";
        hwnd->textDirty = true;
        // update only schedules a paint, so many texts set between paints cost one repaint; the
        // driver still hears of every text.
        hwnd->frame->update();
        if (g_driver)
            g_driver->TextChanged(hwnd, hwnd->text.c_str());
        break;
    case Kind::Button:
    case Kind::OkCancel:
        static_cast<QAbstractButton *>(hwnd->frame)->setText(FromLocal(text));
        break;
    default:
        hwnd->frame->setWindowTitle(FromLocal(text));
        break;
    }
}

// Labels pick up their pending text just before they paint.
class PendingTextFilter : public QObject {
public:
    // Installed on the application, so it sees every object's events; a dirty label gets its text
    // just before its paint event. Returning false lets every event go on as usual.
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::Paint)
            if (auto *w = qobject_cast<QLabel *>(obj)) {
                auto it = g_byWidget.find(w);
                if (it != g_byWidget.end() && it->second->textDirty)
                    ApplyText(it->second);
            }
        return false;
    }
};
PendingTextFilter *g_textFilter = nullptr;

void DispatchPosted()
{
    // Stops at a quit message and leaves it queued, so the outer GetMessage loop still finds it.
    while (!g_queue.empty() && g_queue.front().message != WM_QUIT) {
        MSG m = g_queue.front();
        g_queue.pop_front();
        DispatchMessage(&m);
    }
}

} // namespace

// ---- Qt-side access ---------------------------------------------------------------

QWidget *WidgetOf(HWND hwnd) { return IsWindow(hwnd) ? hwnd->client : nullptr; }
QWidget *FrameOf(HWND hwnd) { return IsWindow(hwnd) ? hwnd->frame : nullptr; }
HWND WindowOf(QWidget *widget)
{
    auto it = g_byWidget.find(widget);
    return it == g_byWidget.end() ? nullptr : it->second;
}

// ---- start-up -------------------------------------------------------------------

bool PlatformStartup(int &argc, char **argv, std::string *why)
{
    // A second call does nothing and succeeds.
    if (g_app)
        return true;
    const char *qpa = std::getenv("QT_QPA_PLATFORM");
    // Without a non-empty DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, no application is created
    // and why, if given, says what to do.
    bool hasDisplay = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                      (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY")) || (qpa && *qpa);
    if (!hasDisplay) {
        if (why)
            *why = "no display to open windows on: run it under an X server, for example "
                   "\"xvfb-run scripts/run\", or set QT_QPA_PLATFORM=offscreen";
        return false;
    }
    g_app = new QApplication(argc, argv);
    // The Fusion style and the gray palette apply to every widget made later.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Window, kDialogGray);
    pal.setColor(QPalette::Button, kDialogGray);
    QApplication::setPalette(pal);
    g_textFilter = new PendingTextFilter;
    g_app->installEventFilter(g_textFilter);
    return true;
}

// ---- classes and windows ----------------------------------------------------------

BOOL RegisterClass(const WNDCLASS *wc)
{
    // A class needs a name and a procedure; a name already registered, in any letter case, is
    // refused.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
        return FALSE;
    std::string key = Upper(wc->lpszClassName);
    if (g_classes.count(key))
        return FALSE;
    ClassRec rec{*wc, wc->lpszClassName, wc->lpszMenuName ? wc->lpszMenuName : ""};
    g_classes[key] = rec;
    return TRUE;
}

HWND CreateWindow(const char *className, const char *title, std::uint32_t style, int x, int y, int cx, int cy,
                  HWND parent, void *, HINSTANCE inst, void *param)
{
    // Fails when the class is unknown or before PlatformStartup has created the application.
    auto cls = g_classes.find(Upper(className));
    if (cls == g_classes.end() || !g_app)
        return nullptr;
    if (style & WS_CHILD)
        UNSUPPORTED("child window of a registered class");
    auto *frame = new FrameWindow;
    auto *client = new ClientArea;
    frame->setCentralWidget(client);
    frame->setWindowTitle(FromLocal(title));
    // The class brush's colour fills the client area, or dialog gray without one.
    QColor bg = cls->second.wc.hbrBackground ? cls->second.wc.hbrBackground->color : kDialogGray;
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, bg);
    client->setPalette(pal);
    // No auto-fill: ClientArea's paintEvent fills the background itself.
    client->setAutoFillBackground(false);
    if (cls->second.wc.hCursor)
        client->setCursor(cls->second.wc.hCursor->shape);
    HWND w = NewWindow(Kind::Window, frame, client);
    frame->hwnd = w;
    client->hwnd = w;
    w->wndProc = cls->second.wc.lpfnWndProc;
    w->parent = parent;
    w->style = style;

    // The menu template is flat: each popup is followed by its childCount items. Example: File
    // with 2, Open, Exit, Help with 1, About gives a File menu with Open and Exit and a Help menu
    // with About; a template that ends early stops the inner loop.
    if (!cls->second.menu.empty())
        if (const MenuTemplate *m = FindMenuResource(cls->second.menu.c_str())) {
            QMenuBar *bar = frame->menuBar();
            for (int i = 0; i < m->itemCount; ++i) {
                const MenuItemTemplate &popup = m->items[i];
                QMenu *menu = bar->addMenu(FromLocal(popup.text));
                for (int k = 0; k < popup.childCount && i + 1 < m->itemCount; ++k) {
                    const MenuItemTemplate &item = m->items[++i];
                    QAction *a = menu->addAction(FromLocal(item.text));
                    int id = item.id;
                    // A menu command may fire after the window is gone, so it checks first.
                    QObject::connect(a, &QAction::triggered, [w, id] {
                        if (IsWindow(w))
                            SendMessage(w, WM_COMMAND, static_cast<WPARAM>(id), 0);
                    });
                }
            }
        }

    // The outer size includes caption and menu; without a decorated frame
    // here, the whole 640 by 480 goes to menu and client.
    int width = cx == CW_USEDEFAULT ? 640 : cx;
    int height = cy == CW_USEDEFAULT ? 480 : cy;
    // The window cannot be resized; a default size gives 640 by 480.
    frame->setFixedSize(width, height);
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    // Flags are set before the first show; a close button appears only with WS_SYSMENU.
    frame->setWindowFlags(flags);
    if (x != CW_USEDEFAULT)
        frame->move(x, y);

    // WM_CREATE comes after the record and menu are fully set up and before the window is shown,
    // so the procedure can use both.
    CREATESTRUCT cs{param, inst, parent, height, width, y, x, style, title, className};
    SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    if (style & WS_VISIBLE)
        frame->show();
    return w;
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // Returns whether the window was visible before.
    bool was = hwnd->frame->isVisible();
    if (cmdShow == SW_HIDE)
        hwnd->frame->hide();
    else
        hwnd->frame->show();
    return was;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // Pending texts of direct children are applied first, so the synchronous repaint shows them.
    for (HWND c : hwnd->children)
        ApplyText(c);
    hwnd->frame->repaint();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return hwnd && g_windows.count(hwnd) ? TRUE : FALSE; }

// Destroys a window and everything it owns, in this order: WM_DESTROY to the procedure, then the
// child dialogs, then the rest of the children's records, then the window's own record.
BOOL DestroyWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // The procedure may have destroyed the window itself while handling WM_DESTROY.
    if (!IsWindow(hwnd))
        return TRUE;
    // Children go with their parent.
    std::vector<HWND> kids = hwnd->children;
    // The list is copied because destroying a child dialog removes it from the list being walked;
    // child dialogs get their own WM_DESTROY, while controls are simply unregistered.
    for (HWND c : kids)
        if (IsWindow(c) && c->kind == Kind::Dialog)
            DestroyWindow(c);
    for (HWND c : kids)
        if (IsWindow(c)) {
            g_windows.erase(c);
            g_byWidget.erase(c->frame);
            g_byWidget.erase(c->client);
            // Only the records go here; the controls' widgets belong to the frame's widget tree.
            delete c;
        }
    if (hwnd->parent && IsWindow(hwnd->parent)) {
        auto &sib = hwnd->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), hwnd), sib.end());
    }
    g_windows.erase(hwnd);
    g_byWidget.erase(hwnd->frame);
    g_byWidget.erase(hwnd->client);
    QWidget *frame = hwnd->frame;
    frame->hide();
    // Deleted later because this can run inside one of the frame's own event handlers, such as its
    // close event.
    frame->deleteLater();
    delete hwnd;
    return TRUE;
}

// ---- messages -------------------------------------------------------------------

BOOL GetMessage(MSG *msg, HWND, UINT, UINT)
{
    // Runs Qt until a message is posted; WakeLoop makes the wait return.
    while (g_queue.empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    *msg = g_queue.front();
    g_queue.pop_front();
    // A quit message is taken from the queue and ends the loop with FALSE.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// No key translation is done.
BOOL TranslateMessage(const MSG *) { return FALSE; }

LRESULT DispatchMessage(const MSG *msg)
{
    // Messages with no window, or for a destroyed one, are dropped with 0.
    if (!msg->hwnd || !IsWindow(msg->hwnd))
        return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A null window is allowed and is dispatched to nobody; a destroyed window is refused.
    if (hwnd && !IsWindow(hwnd))
        return FALSE;
    g_queue.push_back(MSG{hwnd, msg, wParam, lParam});
    WakeLoop();
    return TRUE;
}

void PostQuitMessage(int code)
{
    // The exit code travels in wParam.
    g_queue.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0});
    WakeLoop();
}

// Calls the procedure at once; a destroyed window answers 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd))
        return 0;
    switch (hwnd->kind) {
    case Kind::Window:
        return hwnd->wndProc(hwnd, msg, wParam, lParam);
    case Kind::Dialog:
        // A dialog procedure returns nonzero for what it handled. Apart from the text messages,
        // the rest answer FALSE, so WM_CLOSE on a dialog never destroys it by default.
        if (hwnd->dlgProc && hwnd->dlgProc(hwnd, msg, wParam, lParam))
            return TRUE;
        switch (msg) {
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return DefWindowProc(hwnd, msg, wParam, lParam);
        default:
            return FALSE;
        }
    case Kind::ListBox:
        // List box messages in this range go to the list; others fall through to the default
        // procedure.
        if (msg >= LB_ADDSTRING && msg <= LB_GETTEXTLEN)
            return ListBoxProc(hwnd, msg, wParam, lParam);
        [[fallthrough]];
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd))
        return 0;
    switch (msg) {
    case WM_CLOSE:
        // The default answer to a close request destroys the window.
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        SetWidgetText(hwnd, reinterpret_cast<const char *>(lParam));
        return TRUE;
    case WM_GETTEXT: {
        std::string s = WidgetText(hwnd);
        int max = static_cast<int>(wParam);
        char *buf = reinterpret_cast<char *>(lParam);
        if (max <= 0 || !buf)
            return 0;
        // Copies at most max - 1 bytes and terminates: "abcdef" with max 4 gives "abc" and returns
        // 3.
        int n = static_cast<int>(std::min<std::size_t>(s.size(), static_cast<std::size_t>(max - 1)));
        std::memcpy(buf, s.data(), static_cast<std::size_t>(n));
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(WidgetText(hwnd).size());
    case WM_CREATE:
    case WM_DESTROY:
    case WM_PAINT:
    case WM_NULL:
        // Lifecycle and paint messages need nothing by default.
        return 0;
    default:
        break;
    }
    UNSUPPORTED("message for the default procedure");
    return 0;
}

// ---- dialogs --------------------------------------------------------------------

HWND CreateDialog(HINSTANCE, const char *templateName, HWND parent, DialogProcPtr proc)
{
    // Modeless: returns at once with the dialog built, or null.
    return BuildDialog(templateName, parent, proc, false);
}

// Returns -1 when the template is missing. A driver operates the dialog in its place; one left
// open is cancelled with a warning on stderr.
int DialogBox(HINSTANCE, const char *templateName, HWND parent, DialogProcPtr proc)
{
    HWND dlg = BuildDialog(templateName, parent, proc, true);
    if (!dlg)
        return -1;
    if (g_driver && IsWindow(dlg) && !dlg->ended) {
        g_driver->Dialog(dlg, templateName);
        if (IsWindow(dlg) && !dlg->ended) {
            std::fprintf(stderr, "window layer: the driver left dialog \"%s\" open; cancelling it\n", templateName);
            PressDialogButton(dlg, IDCANCEL);
        }
    }
    // Waits for EndDialog or destruction, dispatching posted messages meanwhile; a quit message
    // ends the wait early.
    while (IsWindow(dlg) && !dlg->ended) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        DispatchPosted();
        if (!g_queue.empty() && g_queue.front().message == WM_QUIT)
            break; // the quit message ends the nested loop and stays queued
    }
    // A dialog destroyed before it ended counts as cancelled.
    int result = IsWindow(dlg) ? dlg->result : IDCANCEL;
    if (IsWindow(dlg)) {
        // Give the owner back its activation before the dialog goes.
        if (parent && IsWindow(parent))
            parent->frame->activateWindow();
        // Destroyed only now, after EndDialog has hidden it, so the dialog procedure gets
        // WM_DESTROY here.
        DestroyWindow(dlg);
    }
    return result;
}

BOOL EndDialog(HWND dlg, int result)
{
    if (!IsWindow(dlg))
        return FALSE;
    // Only marks and hides: the record lives until DialogBox destroys it, and WakeLoop wakes its
    // waiting loop.
    dlg->ended = true;
    dlg->result = result;
    dlg->frame->hide();
    WakeLoop();
    return TRUE;
}

// Pressing a button in code sends the same WM_COMMAND as a click.
void PressDialogButton(HWND dlg, int id) { SendCommand(dlg, id); }

HWND GetDlgItem(HWND dlg, int id)
{
    if (!IsWindow(dlg))
        return nullptr;
    // Child dialogs are skipped, so only controls match; the first control with the id wins.
    for (HWND c : dlg->children)
        if (c->id == id && c->kind != Kind::Dialog)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return IsWindow(hwnd) ? hwnd->id : 0; }

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dlg, id);
    // A missing control answers 0.
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, const char *text)
{
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

int GetDlgItemText(HWND dlg, int id, char *buf, int max)
{
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        // A missing control still leaves the buffer empty.
        if (buf && max > 0)
            buf[0] = 0;
        return 0;
    }
    return GetWindowText(c, buf, max);
}

std::string GetDlgItemString(HWND dlg, int id)
{
    HWND c = GetDlgItem(dlg, id);
    return c ? GetWindowString(c) : std::string();
}

BOOL SetWindowText(HWND hwnd, const char *text)
{
    // Goes through WM_SETTEXT, so a dialog procedure sees the change.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, char *buf, int max)
{
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
}

// Reads the text directly, without a buffer limit.
std::string GetWindowString(HWND hwnd) { return IsWindow(hwnd) ? WidgetText(hwnd) : std::string(); }

// ---- geometry and painting ----------------------------------------------------------

BOOL GetClientRect(HWND hwnd, RECT *rc)
{
    if (!IsWindow(hwnd) || !rc)
        return FALSE;
    QSize s = hwnd->client->size();
    // For a top-level window the client size is the frame's size less the menu bar's height: a 640
    // by 480 frame with a 22-pixel menu bar gives 640 by 458.
    if (hwnd->kind == Kind::Window) {
        // The client is what the frame leaves below the menu bar.
        auto *mw = static_cast<QMainWindow *>(hwnd->frame);
        int menuHeight = mw->menuBar() ? mw->menuBar()->sizeHint().height() : 0;
        s = QSize(mw->width(), mw->height() - menuHeight);
    }
    *rc = RECT{0, 0, s.width(), s.height()};
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // The z-order argument is ignored; SWP_NOMOVE and SWP_NOSIZE skip the move and the resize.
    if (!(flags & SWP_NOMOVE))
        hwnd->frame->move(x, y);
    if (!(flags & SWP_NOSIZE))
        hwnd->frame->resize(cx, cy);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT *, void *, UINT flags)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // Only invalidation is acted on, and it only schedules paints; RDW_ALLCHILDREN reaches every
    // descendant widget.
    if (flags & RDW_INVALIDATE) {
        hwnd->frame->update();
        if (flags & RDW_ALLCHILDREN)
            for (QWidget *w : hwnd->frame->findChildren<QWidget *>())
                w->update();
    }
    return TRUE;
}

HWND BeginPaint(HWND hwnd, PAINTSTRUCT *ps)
{
    // The window itself serves as the drawing handle; the paint rectangle is always empty and no
    // erase is asked for.
    if (ps)
        *ps = PAINTSTRUCT{hwnd, FALSE, RECT{0, 0, 0, 0}};
    return hwnd;
}
BOOL EndPaint(HWND, const PAINTSTRUCT *) { return TRUE; }
void ValidateRect(HWND, const RECT *) {}

// ---- message boxes, cursors, stock objects ------------------------------------------

int MessageBox(HWND owner, const char *text, const char *caption, UINT flags)
{
    // A destroyed owner is treated as no owner.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    if (g_driver)
        return g_driver->MessageBox(owner, text, caption, flags);
    QMessageBox box(owner ? owner->frame : nullptr);
    box.setWindowTitle(FromLocal(caption));
    box.setText(FromLocal(text));
    // Only the exclamation icon is shown, as a warning; every other icon flag shows none.
    box.setIcon((flags & 0x00F0u) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton *cancel = nullptr;
    // MB_OKCANCEL adds Cancel; every other button setting shows OK alone.
    if ((flags & 0x000Fu) == MB_OKCANCEL)
        cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // Esc answers Cancel when there is one, otherwise OK.
    box.setEscapeButton(cancel ? static_cast<QAbstractButton *>(cancel) : ok);
    // A box from the middle of a command must show the arrow, not our wait cursor.
    bool overridden = QGuiApplication::overrideCursor() != nullptr;
    if (overridden)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (overridden)
        QGuiApplication::restoreOverrideCursor();
    // IDCANCEL only when Cancel exists and was clicked; anything else answers IDOK.
    return box.clickedButton() == cancel && cancel ? IDCANCEL : IDOK;
}

// Only the arrow and the wait cursor exist; any other id stops debug builds and gives the arrow.
HCURSOR LoadCursor(HINSTANCE, int id)
{
    switch (id) {
    case IDC_ARROW:
        return &kArrow;
    case IDC_WAIT:
        return &kWait;
    default:
        UNSUPPORTED("cursor");
        return &kArrow;
    }
}

// Null means the arrow. The whole override stack is cleared first, so at most one override cursor
// is in force; the arrow needs none.
HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous = g_cursor;
    g_cursor = cursor ? cursor : &kArrow;
    if (g_app) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        if (g_cursor->shape != Qt::ArrowCursor)
            QGuiApplication::setOverrideCursor(QCursor(g_cursor->shape));
    }
    return previous;
}

HBRUSH GetStockObject(int id)
{
    // Only the gray brush exists; every id returns it.
    if (id != GRAY_BRUSH)
        UNSUPPORTED("stock object");
    return &kGray;
}

// Procedures are plain function pointers, so they need no wrapping.
DialogProcPtr MakeProcInstance(DialogProcPtr proc, HINSTANCE) { return proc; }

// ---- the open-file dialog ---------------------------------------------------------

namespace {
// "*.WAD" in any letter case.
QString AnyCasePattern(const char *pattern)
{
    // Each letter becomes a class of both its cases: "*.wad" becomes "*.[Ww][Aa][Dd]".
    QString out;
    for (const QChar ch : QString::fromUtf8(pattern)) {
        if (ch.isLetter())
            out += QStringLiteral("[") + ch.toUpper() + ch.toLower() + QStringLiteral("]");
        else
            out += ch;
    }
    return out;
}
} // namespace

BOOL GetOpenFileName(OPENFILENAME *ofn)
{
    // Refuses a missing structure or a file buffer with no room.
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    std::string path;
    bool chosen;
    if (g_driver) {
        chosen = g_driver->OpenFile(*ofn, &path);
    } else {
        QStringList filters;
        // The filter is pairs of NUL-terminated strings, a label then its patterns, ended by an
        // empty string; "WAD files", "*.wad;*.pk3" becomes one filter listing both patterns in any
        // letter case.
        for (const char *p = ofn->lpstrFilter; p && *p;) {
            const char *label = p;
            p += std::strlen(p) + 1;
            const char *pattern = p;
            // A label without patterns ends the list.
            if (!*pattern)
                break;
            p += std::strlen(p) + 1;
            QStringList pats;
            for (const QString &one : QString::fromUtf8(pattern).split(';', Qt::SkipEmptyParts))
                pats << AnyCasePattern(one.toUtf8().constData());
            filters << QStringLiteral("%1 (%2)").arg(FromLocal(label), pats.join(' '));
        }
        QFileDialog dlg(ofn->hwndOwner ? ofn->hwndOwner->frame : nullptr, FromLocal(ofn->lpstrTitle));
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setNameFilters(filters);
        // nFilterIndex counts from 1; 0 or an index past the filters selects nothing.
        if (ofn->nFilterIndex >= 1 && static_cast<int>(ofn->nFilterIndex) <= filters.size())
            dlg.selectNameFilter(filters[static_cast<int>(ofn->nFilterIndex) - 1]);
        if (ofn->lpstrDefExt)
            dlg.setDefaultSuffix(FromLocal(ofn->lpstrDefExt));
        if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir)
            dlg.setDirectory(FromLocal(ofn->lpstrInitialDir));
        if (*ofn->lpstrFile)
            dlg.selectFile(FromLocal(ofn->lpstrFile));
        // The file dialog shows the arrow even during a wait cursor, as MessageBox does.
        bool overridden = QGuiApplication::overrideCursor() != nullptr;
        if (overridden)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        chosen = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
        if (overridden)
            QGuiApplication::restoreOverrideCursor();
        if (chosen)
            path = dlg.selectedFiles().first().toStdString();
    }
    if (!chosen || path.empty())
        return FALSE;
    // A path too long for the caller's buffer, terminator included, fails and leaves the buffer as
    // it was.
    if (path.size() + 1 > ofn->nMaxFile)
        return FALSE; // the caller's buffer cannot hold it
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    return TRUE;
}

// ---- the seam ---------------------------------------------------------------------

void SetUiDriver(UiDriver *driver) { g_driver = driver; }

// Destroys every top-level window and clears classes, posted messages and the cursor; deferred
// widget deletions are then run, so no widget outlives the reset.
void PlatformResetForTests()
{
    std::vector<HWND> tops;
    for (HWND w : g_windows)
        if (!w->parent)
            tops.push_back(w);
    for (HWND w : tops)
        if (IsWindow(w)) {
            // Tear down without running the program's procedures again.
            w->wndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
            w->dlgProc = nullptr;
            // Only direct child dialogs have their procedures cleared, so they do not see
            // WM_DESTROY either.
            for (HWND c : w->children)
                if (c->kind == Kind::Dialog)
                    c->dlgProc = nullptr;
            DestroyWindow(w);
        }
    g_classes.clear();
    g_queue.clear();
    SetCursor(&kArrow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
