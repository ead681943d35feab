// The Qt back end's dialogs: templates turned into widgets with the BWCC
// look (gray face, shades, bitmap OK and Cancel buttons), tab order as the
// dialog is read, modeless and modal dialogs with their nested loop and
// focus, and the lookup of a dialog's items.
#include "qtwin.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QWindow>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include "listbox.h"
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstring>

namespace {

// Raised and recessed frames and the horizontal shaded line, drawn by the
// dialog on its face. A frame only draws: it is a window of the program, but
// its widget only holds its place, never shown, so that the accessibility
// tree holds no unnamed frames.
class ShadeWidget : public QWidget {
public:
    std::uint32_t shade = BSS_RAISED;
    using QWidget::QWidget;
};

// Lines of one device pixel or more on the pixel grid at any scale: a
// fractional scale would otherwise blur them into the face or drop them.
void PaintShade(QPainter &p, const QRect &where, std::uint32_t shade)
{
    const QColor light(255, 255, 255), dark(128, 128, 128);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen;
    pen.setCosmetic(true);
    pen.setWidth(1);
    QRect r = where.adjusted(0, 0, -1, -1);
    auto line = [&](const QColor &c, QPoint a, QPoint b) {
        pen.setColor(c);
        p.setPen(pen);
        p.drawLine(a, b);
    };
    if (shade == BSS_HDIP) {
        int y = r.center().y();
        line(dark, QPoint(r.left(), y), QPoint(r.right(), y));
        line(light, QPoint(r.left(), y + 1), QPoint(r.right(), y + 1));
    } else {
        const QColor &tl = shade == BSS_RECESSED ? dark : light;
        const QColor &br = shade == BSS_RECESSED ? light : dark;
        line(tl, r.topLeft(), r.topRight());
        line(tl, r.topLeft(), r.bottomLeft());
        line(br, r.bottomLeft(), r.bottomRight());
        line(br, r.topRight(), r.bottomRight());
    }
    p.restore();
}

// The BWCC dialog look: the light gray face, and key handling for modal
// dialogs (Enter is the default button, Esc is Cancel).
class DialogWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Its window record, looked up each time: once the dialog is destroyed
    // its widget lives on until deleted later, and input the window system
    // still holds for it (an Esc) must find no record.
    HWND Hwnd() { return WindowOf(this); }

    void paintEvent(QPaintEvent *) override
    {
        HWND hwnd = Hwnd();
        QPainter p(this);
        p.fillRect(rect(), DialogGray());
        if (hwnd && (hwnd->style & WS_BORDER) && !isWindow()) {
            p.setPen(QColor(64, 64, 64));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        if (hwnd)
            for (HWND c : hwnd->children)
                if (c->kind == Kind::Shade)
                    PaintShade(p, c->frame->geometry(), static_cast<ShadeWidget *>(c->frame)->shade);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        HWND hwnd = Hwnd();
        if (hwnd && hwnd->modal) {
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
                int def = IDOK;
                for (HWND c : hwnd->children)
                    if ((c->kind == Kind::Button || c->kind == Kind::OkCancel) && (c->style & BS_DEFPUSHBUTTON))
                        def = c->id;
                PressDialogButton(hwnd, def);
                return;
            }
        }
        // In any dialog window, modal or not, Esc is Cancel.
        if (hwnd && isWindow() && e->key() == Qt::Key_Escape) {
            PressDialogButton(hwnd, IDCANCEL);
            return;
        }
        QWidget::keyPressEvent(e);
    }
    // The close box is Cancel.
    void closeEvent(QCloseEvent *e) override
    {
        e->ignore();
        if (HWND hwnd = Hwnd(); hwnd && isWindow())
            PressDialogButton(hwnd, IDCANCEL);
    }
    // A panel is told its new size, as a window is.
    void resizeEvent(QResizeEvent *) override
    {
        if (HWND hwnd = Hwnd(); hwnd && !isWindow())
            SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width(), height()));
    }
};

// A dialog window is announced as a dialog, by its caption.
QAccessibleInterface *DialogAccessible(const QString &, QObject *object)
{
    auto *dw = dynamic_cast<DialogWidget *>(object);
    if (dw && dw->isWindow())
        return new QAccessibleWidget(dw, QAccessible::Dialog);
    return nullptr;
}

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

QWidget *NewListBox(QWidget *parent, std::uint32_t style)
{
    auto *lb = new ListBoxView(parent);
    lb->setSelectionMode((style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) ? QAbstractItemView::ExtendedSelection
                                                                      : QAbstractItemView::SingleSelection);
    lb->setUniformItemSizes(true);
    lb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lb->setFrameShape(QFrame::Box);
    lb->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    return lb;
}

QWidget *NewControl(QWidget *parent, const DialogItemTemplate &it, Kind *kind)
{
    std::string cls = Upper(it.className);
    QString text = FromLocal(it.text);
    if (cls == "LISTBOX") {
        *kind = Kind::ListBox;
        return NewListBox(parent, it.style);
    }
    if (cls == "EDIT") {
        auto *ed = new QLineEdit(parent);
        ed->setText(text);
        *kind = Kind::Edit;
        return ed;
    }
    if (cls == "STATIC" || cls == "BORSTATIC") {
        auto *label = new QLabel(text, parent);
        label->setAlignment((it.style & SS_CENTER) ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        label->setTextFormat(Qt::PlainText);
        *kind = Kind::Static;
        return label;
    }
    if (cls == "BUTTON") {
        auto *b = new QPushButton(text, parent);
        // An arrow drawn with punctuation is not read out: "Transfer--->" is "Transfer".
        QString spoken = text;
        while (spoken.endsWith(QLatin1Char('>')) || spoken.endsWith(QLatin1Char('-')))
            spoken.chop(1);
        if (spoken != text)
            b->setAccessibleName(spoken.trimmed());
        b->setAutoDefault(false);
        b->setDefault(it.style & BS_DEFPUSHBUTTON);
        *kind = Kind::Button;
        return b;
    }
    if (cls == "BORBTN") {
        auto *b = new QToolButton(parent);
        b->setText(it.id == IDOK ? QStringLiteral("OK") : it.id == IDCANCEL ? QStringLiteral("Cancel") : text);
        b->setIcon(MarkIcon(it.id == IDOK));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFocusPolicy(Qt::StrongFocus);
        *kind = Kind::OkCancel;
        return b;
    }
    if (cls == "PROGRESS") {
        auto *bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        *kind = Kind::Progress;
        return bar;
    }
    if (cls == "BORSHADE") {
        auto *s = new ShadeWidget(nullptr); // see ShadeWidget
        s->shade = it.style & 0x000Fu;
        if (s->shade != BSS_RAISED && s->shade != BSS_RECESSED && s->shade != BSS_HDIP)
            UNSUPPORTED("shade style");
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        *kind = Kind::Shade;
        return s;
    }
    UNSUPPORTED("control class");
    return nullptr;
}

HWND CreateControl(HWND dlg, const DialogItemTemplate &it)
{
    Kind kind = Kind::Static;
    QWidget *widget = NewControl(dlg->client, it, &kind);
    if (!widget)
        return nullptr;
    widget->setFont(DialogFont());
    widget->setGeometry(DluRect(it.x, it.y, it.cx, it.cy));
    HWND w = NewWindow(kind, widget, widget);
    w->parent = dlg;
    w->id = it.id;
    w->style = it.style;
    w->text = it.text ? it.text : "";
    dlg->children.push_back(w);
    if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
        int id = it.id;
        QObject::connect(b, &QAbstractButton::clicked, [dlg, id] { PressDialogButton(dlg, id); });
    }
    if (kind != Kind::Shade)
        widget->show();
    return w;
}

// Our font is not the one the templates were drawn for: a centred label too
// narrow for its text grows about its centre, and so does a frame around it.
void FitLabels(HWND dlg)
{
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

// Tab goes through a dialog as it is read: row by row from the top, left to
// right in a row. Controls whose middles lie within half a button's height
// of a row's first control share its row.
// Returns the first stop, or none.
QWidget *SetTabOrder(HWND dlg)
{
    std::vector<QWidget *> stops;
    for (HWND c : dlg->children)
        if ((c->style & WS_TABSTOP) && c->frame->focusPolicy() != Qt::NoFocus)
            stops.push_back(c->frame);
    if (stops.empty())
        return nullptr;
    std::sort(stops.begin(), stops.end(), [](QWidget *a, QWidget *b) {
        return a->geometry().center().y() < b->geometry().center().y();
    });
    const int rowHeight = DluRect(0, 0, 0, 7).height();
    std::vector<std::vector<QWidget *>> rows;
    int rowTop = 0;
    for (QWidget *w : stops) {
        int y = w->geometry().center().y();
        if (rows.empty() || y - rowTop > rowHeight) {
            rows.emplace_back();
            rowTop = y;
        }
        rows.back().push_back(w);
    }
    QWidget *previous = nullptr, *first = nullptr;
    for (auto &row : rows) {
        std::sort(row.begin(), row.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        for (QWidget *w : row) {
            if (previous)
                QWidget::setTabOrder(previous, w);
            else
                first = w;
            previous = w;
        }
    }
    return first;
}

// A window just shown is on screen only once the window system has exposed
// it: until then anything painted is lost. Lets the event loop deliver its
// expose and paint events, and no user input, until then. A busy machine
// starves the X server for a few hundred milliseconds at times, so the wait
// ends only after two seconds without an answer (a window system that never
// exposes the window); the window is then painted whenever it is exposed.
void WaitUntilExposed(QWidget *w)
{
    QWindow *handle = w->windowHandle();
    if (!handle)
        return;
    QElapsedTimer timer;
    timer.start();
    while (!handle->isExposed() && timer.elapsed() < 2000) {
        QTimer::singleShot(20, [] {}); // the wait below ends by then at the latest
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

DialogWidget *NewDialogWidget(const DialogTemplate *t, HWND parent)
{
    static bool rolesInstalled = false;
    if (!rolesInstalled) {
        QAccessible::installFactory(DialogAccessible);
        rolesInstalled = true;
    }
    QWidget *parentWidget = parent ? parent->client : nullptr;
    bool child = (t->style & WS_CHILD) != 0;
    DialogWidget *dw;
    if (child) {
        dw = new DialogWidget(parentWidget);
    } else {
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (t->style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        dw = new DialogWidget(parent ? parent->frame : nullptr, flags);
        dw->setWindowTitle(FromLocal(t->caption));
    }
    dw->setFont(DialogFont());
    dw->setAutoFillBackground(true);
    QPalette pal = dw->palette();
    pal.setColor(QPalette::Window, DialogGray());
    pal.setColor(QPalette::Button, DialogGray());
    dw->setPalette(pal);
    QRect r = DluRect(t->x, t->y, t->cx, t->cy);
    if (child) {
        dw->setGeometry(r);
    } else {
        dw->setFixedSize(r.size());
        QPoint origin = parent ? parent->client->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
        dw->move(origin + r.topLeft());
    }
    return dw;
}

HWND BuildDialog(HINSTANCE inst, const char *templateName, HWND parent, DialogProcPtr proc, bool modal)
{
    const DialogTemplate *t = inst && inst->findDialog ? inst->findDialog(templateName) : nullptr;
    if (!t)
        return nullptr;
    DialogWidget *dw = NewDialogWidget(t, parent);
    HWND w = NewWindow(Kind::Dialog, dw, dw);
    w->dlgProc = proc;
    w->parent = parent;
    w->style = t->style;
    w->modal = modal;
    if (parent)
        parent->children.push_back(w);
    for (int i = 0; i < t->itemCount; ++i)
        CreateControl(w, t->items[i]);
    FitLabels(w);
    if (modal)
        dw->setWindowModality(Qt::ApplicationModal);
    SendMessage(w, WM_INITDIALOG, 0, 0);
    if (IsWindow(w))
        NameFieldsByLabels(w);
    if (IsWindow(w) && (t->style & WS_VISIBLE || modal))
        dw->show();
    // A dialog window comes on top and takes the activation from its owner,
    // as a dialog box does, and the keyboard with it (Esc cancels), with or
    // without a window manager to see to it.
    if (IsWindow(w) && dw->isWindow() && dw->isVisible())
        BringToFront(dw);
    QWidget *firstStop = IsWindow(w) ? SetTabOrder(w) : nullptr;
    // A panel starts with the keyboard on its first control.
    if (firstStop && !modal && (t->style & WS_CHILD))
        firstStop->setFocus(Qt::TabFocusReason);
    // The prompts open with the focus in their first field, its whole text
    // selected, so that typing replaces it.
    if (IsWindow(w) && modal)
        for (HWND c : w->children)
            if (c->kind == Kind::Edit) {
                c->frame->setFocus(Qt::TabFocusReason);
                static_cast<QLineEdit *>(c->frame)->selectAll();
                break;
            }
    if (IsWindow(w) && !modal && !(t->style & WS_CHILD) && (t->style & WS_VISIBLE))
        WaitUntilExposed(dw);
    return w;
}

} // namespace

HWND CreateDialog(HINSTANCE inst, const char *templateName, HWND parent, DialogProcPtr proc)
{
    return BuildDialog(inst, templateName, parent, proc, false);
}

int DialogBox(HINSTANCE inst, const char *templateName, HWND parent, DialogProcPtr proc)
{
    HWND dlg = BuildDialog(inst, templateName, parent, proc, true);
    if (!dlg)
        return -1;
    UiDriver *driver = Backend().driver;
    if (driver && IsWindow(dlg) && !dlg->ended) {
        driver->Dialog(dlg, templateName);
        if (IsWindow(dlg) && !dlg->ended) {
            std::fprintf(stderr, "window layer: the driver left dialog \"%s\" open; cancelling it\n", templateName);
            PressDialogButton(dlg, IDCANCEL);
        }
    }
    while (IsWindow(dlg) && !dlg->ended) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        DispatchPosted();
        if (!Backend().queue.empty() && Backend().queue.front().message == WM_QUIT)
            break; // the quit message ends the nested loop and stays queued
    }
    int result = IsWindow(dlg) ? dlg->result : IDCANCEL;
    if (IsWindow(dlg)) {
        // Give the owner back its activation before the dialog goes.
        if (parent && IsWindow(parent))
            parent->frame->activateWindow();
        DestroyWindow(dlg);
    }
    return result;
}

BOOL EndDialog(HWND dlg, int result)
{
    if (!IsWindow(dlg))
        return FALSE;
    dlg->ended = true;
    dlg->result = result;
    dlg->frame->hide();
    WakeLoop();
    return TRUE;
}

HWND GetDlgItem(HWND dlg, int id)
{
    if (!IsWindow(dlg))
        return nullptr;
    for (HWND c : dlg->children)
        if (c->id == id && c->kind != Kind::Dialog)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return IsWindow(hwnd) ? hwnd->id : 0; }
