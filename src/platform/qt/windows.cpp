// The Qt back end's windows and message loop: window classes, top-level
// windows, sent and posted messages, the default procedure, geometry and
// painting, and start-up. Windows are records (WindowRec) that own a widget;
// messages are calls to their procedures; the posted-message queue is
// drained by GetMessage, which lets Qt run while the queue is empty.
#include "qtwin.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenuBar>
#include <QAction>
#include <QKeySequence>
#include <QPainter>
#include <QStatusBar>
#include <QStyleFactory>

#include <algorithm>
#include <cstring>

void BringToFront(QWidget *window)
{
    // Worked out once, on the first call: the platform name does not change once the QApplication
    // exists, so later calls reuse the answer.
    static const bool stacks = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                               QGuiApplication::platformName() != QLatin1String("minimal");
    if (stacks)
        window->raise();
    window->activateWindow();
}

// A function-local static, built on first use and kept until the program exits; every file of the
// back end reaches the same tables through it.
QtBackend &Backend()
{
    static QtBackend backend;
    return backend;
}

// Only ASCII a to z are changed and other bytes pass through, so "MainWnd" and "MAINWND" give the
// same class key; a null name gives an empty string.
std::string Upper(const char *s)
{
    std::string r = s ? s : "";
    for (auto &c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// The dialog font: the platform's standard sans-serif at 8 points.
QFont DialogFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The first family the font database has is used; the style hint covers a system with none of
    // them, and the size is set last so it overrides the system font's own.
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    return f;
}

namespace {

// Dialog base units from the font: the average character width and the height.
struct BaseUnits {
    int cx, cy;
};
// Measured once and kept, so every later DluRect and MapDialogRect uses the same units. The width
// is the 52 letters' advance halved and rounded: an advance of 312 pixels gives (312 / 26 + 1) / 2
// = 6.
BaseUnits DialogBaseUnits()
{
    static BaseUnits units = [] {
        QFontMetrics fm(DialogFont());
        int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        return BaseUnits{(width / 26 + 1) / 2, fm.height()};
    }();
    return units;
}

// Static so that the pointer GetStockObject hands out stays valid for the whole run.
const BrushRec kGray{QColor(128, 128, 128)};

// A top-level window: frame with menu bar; the client paints via WM_PAINT.
class ClientArea : public QWidget {
public:
    // Set by CreateWindow just after the record exists; while it is null, paint and resize events
    // send nothing to a procedure.
    HWND hwnd = nullptr;
    using QWidget::QWidget;

protected:
    // autoFillBackground is off, so the class background is filled here from the palette
    // CreateWindow set. The painter is ended before WM_PAINT so the procedure's own drawing does
    // not start while this one is still open on the widget.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.end();
        if (hwnd && IsWindow(hwnd))
            SendMessage(hwnd, WM_PAINT, 0, 0);
    }
    // The client's own size goes in the low and high words, as in MAKELPARAM(640, 420) for a 640
    // by 420 client.
    void resizeEvent(QResizeEvent *) override
    {
        if (hwnd && IsWindow(hwnd)) {
            WPARAM how = window()->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
            SendMessage(hwnd, WM_SIZE, how, MAKELPARAM(width(), height()));
        }
    }
};

class FrameWindow : public QMainWindow {
public:
    HWND hwnd = nullptr;
    using QMainWindow::QMainWindow;

protected:
    void closeEvent(QCloseEvent *e) override
    {
        // The window system asks the procedure; the default answer destroys.
        // A disabled window (a command under way) is not closed.
        e->ignore();
        // Ignoring the event means Qt never closes the frame itself; a window goes only through
        // DestroyWindow, which the default WM_CLOSE answer reaches. The client's enabled state is
        // what EnableWindow changes for a top-level window.
        if (hwnd && IsWindow(hwnd) && hwnd->client->isEnabled())
            SendMessage(hwnd, WM_CLOSE, 0, 0);
    }
};

// A resizable window asks its procedure how small it may become.
void ApplyMinimumSize(HWND w)
{
    // A window without WS_THICKFRAME was given a fixed size by CreateWindow, so there is no
    // minimum to ask for.
    if (!(w->style & WS_THICKFRAME))
        return;
    // Zeroed so that a procedure that ignores the message leaves a 0 by 0 minimum; negative
    // answers are clamped to 0 below.
    MINMAXINFO mmi{};
    SendMessage(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // The procedure may destroy the window while answering, so the frame is touched only if the
    // record still exists.
    if (IsWindow(w))
        w->frame->setMinimumSize(std::max(0, mmi.ptMinTrackSize.x), std::max(0, mmi.ptMinTrackSize.y));
}

// The template is flat: each popup entry is followed by its childCount items, and the inner loop
// advances i over them so the outer loop resumes at the next popup. For File(2), Open, Exit,
// Help(1), About, File takes Open and Exit and Help takes About; the bound on i + 1 stops a count
// that runs past the array.
void AddMenu(FrameWindow *frame, HWND w, const MenuTemplate *m)
{
    QMenuBar *bar = frame->menuBar();
    for (int i = 0; i < m->itemCount; ++i) {
        const MenuItemTemplate &popup = m->items[i];
        QMenu *menu = bar->addMenu(FromLocal(popup.text));
        for (int k = 0; k < popup.childCount && i + 1 < m->itemCount; ++k) {
            const MenuItemTemplate &item = m->items[++i];
            QString text = FromLocal(item.text);
            // Text after the first tab names the keys: "&Open\tCtrl+O;F3" gives the label "&Open"
            // and two shortcuts, Ctrl+O and F3.
            QString keyText = text.section(QLatin1Char('\t'), 1);
            text = text.section(QLatin1Char('\t'), 0, 0);
            // A key text starting with '!' is only shown, never bound: "&Find\t!Ctrl+F" gives the
            // label "&Find\tCtrl+F" and no shortcuts.
            bool shownOnly = keyText.startsWith(QLatin1Char('!'));
            QStringList keys = shownOnly ? QStringList() : keyText.split(QLatin1Char(';'), Qt::SkipEmptyParts);
            auto *a = new QAction(shownOnly && !text.isEmpty() ? text + QLatin1Char('\t') + keyText.mid(1) : text, frame);
            QList<QKeySequence> shortcuts;
            for (const QString &key : keys)
                shortcuts.append(QKeySequence(key, QKeySequence::PortableText));
            a->setShortcuts(shortcuts);
            if (text.isEmpty())
                frame->addAction(a); // a shortcut alone
            else
                menu->addAction(a);
            int id = item.id;
            // The record is deleted at once by DestroyWindow while the frame and its actions go
            // only later, so a trigger in between must find the window gone and send nothing.
            QObject::connect(a, &QAction::triggered, [w, id] {
                if (IsWindow(w))
                    SendMessage(w, WM_COMMAND, static_cast<WPARAM>(id), 0);
            });
        }
    }
}

} // namespace

// A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
// height, multiplied before dividing and truncated. With units 6 by 13, (10, 20, 40, 14) becomes x
// 15, y 32, width 60, height 22.
QRect DluRect(int x, int y, int cx, int cy)
{
    BaseUnits u = DialogBaseUnits();
    return QRect(x * u.cx / 4, y * u.cy / 8, cx * u.cx / 4, cy * u.cy / 8);
}

// Both the client and the frame map to the record, so WindowOf and GetFocus find it from either
// widget; with no client the frame stands for both. The record is heap-owned until DestroyWindow
// deletes it.
HWND NewWindow(Kind kind, QWidget *frame, QWidget *client)
{
    auto *w = new WindowRec;
    w->kind = kind;
    w->frame = frame;
    w->client = client ? client : frame;
    Backend().windows.insert(w);
    Backend().byWidget[w->client] = w;
    if (w->frame != w->client)
        Backend().byWidget[w->frame] = w;
    return w;
}

void ForgetWindow(HWND w)
{
    Backend().windows.erase(w);
    // The recent record that IsWindow consults alongside the set is cleared whenever the set loses
    // a member.
    Backend().recent.Clear();
    Backend().byWidget.erase(w->frame);
    Backend().byWidget.erase(w->client);
}

void WakeLoop()
{
    // The event only wakes GetMessage's wait in processEvents so that it sees the newly queued
    // message; before start-up there is no loop to wake.
    if (Backend().app)
        QCoreApplication::postEvent(Backend().app, new QEvent(QEvent::User));
}

void DispatchPosted()
{
    std::deque<MSG> &queue = Backend().queue;
    // Messages posted while dispatching are handled in the same call. A WM_QUIT is left at the
    // front, so the next GetMessage still sees it and ends the loop.
    while (!queue.empty() && queue.front().message != WM_QUIT) {
        // Copied before popping, since the dispatched procedure may push onto the same queue.
        MSG m = queue.front();
        queue.pop_front();
        DispatchMessage(&m);
    }
}

// ---- Qt-side access ---------------------------------------------------------------

QWidget *WidgetOf(HWND hwnd) { return IsWindow(hwnd) ? hwnd->client : nullptr; }
QWidget *FrameOf(HWND hwnd) { return IsWindow(hwnd) ? hwnd->frame : nullptr; }
// Null for any widget that was not registered by NewWindow, such as the inner parts of a control.
HWND WindowOf(QWidget *widget)
{
    auto it = Backend().byWidget.find(widget);
    return it == Backend().byWidget.end() ? nullptr : it->second;
}

// ---- start-up -------------------------------------------------------------------

bool PlatformStartup(int &argc, char **argv, std::string *why)
{
    QtBackend &b = Backend();
    // A second call keeps the first application and reports success.
    if (b.app)
        return true;
    const char *qpa = std::getenv("QT_QPA_PLATFORM");
    // Any non-empty QT_QPA_PLATFORM counts as a display, since it names where Qt should draw; the
    // check comes before QApplication so that a missing display is reported through why and false.
    bool hasDisplay = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                      (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY")) || (qpa && *qpa);
    if (!hasDisplay) {
        if (why)
            *why = "no display to open windows on: run it under an X server, for example "
                   "\"xvfb-run scripts/run\", or set QT_QPA_PLATFORM=offscreen";
        return false;
    }
    b.app = new QApplication(argc, argv);
    // Style, palette and the pending-text filter are set before any window is made, so every
    // widget gets them; the gray goes to both the Window and Button roles.
    QApplication::setStyle(NewProgramStyle());
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Window, DialogGray());
    pal.setColor(QPalette::Button, DialogGray());
    QApplication::setPalette(pal);
    InstallPendingTextFilter(b.app);
    return true;
}

// ---- classes and windows ----------------------------------------------------------

BOOL RegisterClass(const WNDCLASS *wc)
{
    // A class needs a name and a procedure; a second registration of the same name in any letter
    // case fails.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
        return FALSE;
    std::string key = Upper(wc->lpszClassName);
    if (Backend().classes.count(key))
        return FALSE;
    // The menu name is copied, so the caller's string need not outlive the call.
    Backend().classes[key] = ClassRec{*wc, wc->lpszClassName, wc->lpszMenuName ? wc->lpszMenuName : ""};
    return TRUE;
}

HWND CreateWindow(const char *className, const char *title, std::uint32_t style, int x, int y, int cx, int cy,
                  HWND parent, void *, HINSTANCE inst, void *param)
{
    auto cls = Backend().classes.find(Upper(className));
    // No window can be made before PlatformStartup or for an unknown class.
    if (cls == Backend().classes.end() || !Backend().app)
        return nullptr;
    if (style & WS_CHILD)
        UNSUPPORTED("child window of a registered class");
    auto *frame = new FrameWindow;
    auto *client = new ClientArea;
    frame->setCentralWidget(client);
    frame->setWindowTitle(FromLocal(title));
    // A class without a background brush gets the dialog gray.
    QColor bg = cls->second.wc.hbrBackground ? cls->second.wc.hbrBackground->color : DialogGray();
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, bg);
    client->setPalette(pal);
    client->setAutoFillBackground(false);
    if (cls->second.wc.hCursor)
        client->setCursor(cls->second.wc.hCursor->shape);
    HWND w = NewWindow(Kind::Window, frame, client);
    // Set only now: until here the widgets' paint and resize handlers send nothing.
    frame->hwnd = w;
    client->hwnd = w;
    w->wndProc = cls->second.wc.lpfnWndProc;
    w->parent = parent;
    w->style = style;

    HINSTANCE module = cls->second.wc.hInstance;
    // A class whose module has no menu finder, or whose menu is not found, simply gets no menu
    // bar.
    if (!cls->second.menu.empty() && module && module->findMenu)
        if (const MenuTemplate *m = module->findMenu(cls->second.menu.c_str()))
            AddMenu(frame, w, m);

    // The outer size includes caption and menu; without a decorated frame
    // here, the whole 640 by 480 goes to menu and client.
    int width = cx == CW_USEDEFAULT ? 640 : cx;
    int height = cy == CW_USEDEFAULT ? 480 : cy;
    // Without WS_THICKFRAME the frame's minimum and maximum are both this size, so it cannot be
    // resized.
    if (style & WS_THICKFRAME)
        frame->resize(width, height);
    else
        frame->setFixedSize(width, height);
    // CustomizeWindowHint drops the default decorations, so only the buttons the style asks for
    // appear; maximizing is offered only to a resizable window.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if ((style & WS_THICKFRAME) && (style & WS_MAXIMIZEBOX))
        flags |= Qt::WindowMaximizeButtonHint;
    frame->setWindowFlags(flags);
    // With CW_USEDEFAULT as x, y is ignored and the window system places the frame.
    if (x != CW_USEDEFAULT)
        frame->move(x, y);

    CREATESTRUCT cs{param, inst, parent, height, width, y, x, style, title, className};
    // Sent before the frame is shown, so the procedure can build children first. It may destroy
    // the window, hence the checks after it.
    SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // Asked after WM_CREATE so the minimum can reflect what the procedure set up.
    if (IsWindow(w))
        ApplyMinimumSize(w);
    if (IsWindow(w) && (style & WS_VISIBLE))
        frame->show();
    return w;
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // Returns whether the frame was visible before; any command other than SW_HIDE shows it, and
    // only a top-level widget is raised.
    bool was = hwnd->frame->isVisible();
    if (cmdShow == SW_HIDE) {
        hwnd->frame->hide();
    } else {
        hwnd->frame->show();
        // Shown as a person would expect it: on top and the active window,
        // keyboard included, with or without a window manager to see to it.
        if (hwnd->frame->isWindow())
            BringToFront(hwnd->frame);
    }
    return was;
}

// Paints the window now and lets the window system show it: its paint and
// expose events are delivered, user input is left waiting.
BOOL UpdateWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // Only direct children's pending texts are handed over here; the synchronous repaint then
    // shows them, and other statics pick theirs up when they paint.
    for (HWND c : hwnd->children)
        ApplyText(c);
    hwnd->frame->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return TRUE;
}

HWND GetFocus()
{
    // Walks up from the focused widget to the nearest registered one, so focus on an inner part of
    // a control answers with the control.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        auto it = Backend().byWidget.find(w);
        if (it != Backend().byWidget.end())
            return it->second;
    }
    return nullptr;
}

BOOL IsWindow(HWND hwnd) { return Backend().recent.Alive(Backend().windows, hwnd) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // The procedure may destroy the window itself while answering WM_DESTROY, in which case
    // nothing is left to do.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    if (!IsWindow(hwnd))
        return TRUE;
    // Children go with their parent.
    std::vector<HWND> kids = hwnd->children;
    // A copy is walked because destroying a dialog child removes it from this list. Dialogs get a
    // full DestroyWindow with their own WM_DESTROY; other children are only forgotten, their
    // widgets going with the parent's frame.
    for (HWND c : kids)
        if (IsWindow(c) && c->kind == Kind::Dialog)
            DestroyWindow(c);
    for (HWND c : kids)
        if (IsWindow(c)) {
            ForgetWindow(c);
            if (c->kind == Kind::Shade)
                delete c->frame; // a frame's widget has no parent to take it along
            delete c;
        }
    // Taken out of the parent's list so GetWindow never returns it.
    if (hwnd->parent && IsWindow(hwnd->parent)) {
        auto &sib = hwnd->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), hwnd), sib.end());
    }
    ForgetWindow(hwnd);
    QWidget *frame = hwnd->frame;
    frame->hide();
    // Deferred because this can run inside the frame's own closeEvent; the record is freed now,
    // and the widgets check IsWindow before using it.
    frame->deleteLater();
    delete hwnd;
    return TRUE;
}

// ---- messages -------------------------------------------------------------------

BOOL GetMessage(MSG *msg, HWND, UINT, UINT)
{
    std::deque<MSG> &queue = Backend().queue;
    // Blocks in Qt's loop until a message is queued; the filter arguments are not used. A WM_QUIT
    // is removed and answered with FALSE.
    while (queue.empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    *msg = queue.front();
    queue.pop_front();
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A null window is allowed and queued as is; a destroyed one is refused.
    if (hwnd && !IsWindow(hwnd))
        return FALSE;
    Backend().queue.push_back(MSG{hwnd, msg, wParam, lParam});
    WakeLoop();
    return TRUE;
}

BOOL PeekMessage(MSG *msg, HWND, UINT, UINT, UINT remove)
{
    // The user's input that painting (UpdateWindow) set aside is taken up
    // again only when the event loop wakes: wake it, or a key or click met
    // during a long command would wait for the command to end.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    // User input is taken too; the filters are ignored, and without PM_REMOVE the message stays at
    // the front.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::deque<MSG> &queue = Backend().queue;
    if (queue.empty())
        return FALSE;
    *msg = queue.front();
    if (remove == PM_REMOVE)
        queue.pop_front();
    return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // The previous state is read from the client, which is what both branches below change, and is
    // returned as nonzero if it was disabled.
    BOOL wasDisabled = hwnd->client->isEnabled() ? FALSE : TRUE;
    // What the window system still holds for it is met while it is
    // disabled, and so dropped.
    if (enable && wasDisabled)
        QCoreApplication::processEvents();
    if (hwnd->kind == Kind::Window) {
        // Its client area, menu and status bar; the dialogs it owns keep answering.
        auto *mw = static_cast<QMainWindow *>(hwnd->frame);
        QWidget *parts[] = {mw->centralWidget(), mw->menuWidget(),
                            mw->findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly)};
        for (QWidget *w : parts)
            if (w)
                w->setEnabled(enable != FALSE);
    } else {
        hwnd->frame->setEnabled(enable != FALSE);
    }
    return wasDisabled;
}

void PostQuitMessage(int code)
{
    // The exit code travels in wParam.
    Backend().queue.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0});
    WakeLoop();
}

// Messages are handled now by a direct call. A destroyed window answers 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd))
        return 0;
    switch (hwnd->kind) {
    case Kind::Window:
        return hwnd->wndProc(hwnd, msg, wParam, lParam);
    case Kind::Dialog:
        // A dialog procedure that handles a message makes the answer TRUE, whatever else it meant;
        // unhandled, only the text messages get the default and the rest FALSE.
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
        if ((msg >= LB_ADDSTRING && msg <= LB_GETCARETINDEX) || msg == LB_SETTAG || msg == LB_GETTAG ||
            msg == LB_INITSTORAGE)
            return ListBoxProc(hwnd, msg, wParam, lParam);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    case Kind::StatusBar:
        if (msg >= SB_SETPARTS && msg <= SB_GETTEXT)
            return StatusBarProc(hwnd, msg, wParam, lParam);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    case Kind::Progress:
        if (msg >= PBM_SETRANGE32 && msg <= PBM_GETPOS)
            return ProgressBarProc(hwnd, msg, wParam, lParam);
        // Other progress messages fall through to the default procedure.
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
        // At most wParam - 1 bytes are copied and a terminator added: with wParam 4 and "Hello",
        // buf gets "Hel" and 3 is returned.
        int n = static_cast<int>(std::min<std::size_t>(s.size(), static_cast<std::size_t>(max - 1)));
        std::memcpy(buf, s.data(), static_cast<std::size_t>(n));
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        // A byte count, terminator excluded.
        return static_cast<LRESULT>(WidgetText(hwnd).size());
    case WM_CREATE:
    case WM_DESTROY:
    case WM_PAINT:
    case WM_SIZE:
    case WM_GETMINMAXINFO:
    case WM_NULL:
        return 0;
    default:
        break;
    }
    UNSUPPORTED("message for the default procedure");
    return 0;
}

// ---- geometry and painting ----------------------------------------------------------

BOOL GetClientRect(HWND hwnd, RECT *rc)
{
    if (!IsWindow(hwnd) || !rc)
        return FALSE;
    QSize s = hwnd->client->size();
    if (hwnd->kind == Kind::Window) {
        // The client is what the frame leaves below the menu bar.
        // Before the window is first laid out, what the frame leaves
        // below the menu bar and above the status bar.
        auto *mw = static_cast<QMainWindow *>(hwnd->frame);
        // Before the frame is created and shown the client has no laid-out size, so it is worked
        // out from the frame: a 640 by 480 frame with a 25-pixel menu and no status bar gives 640
        // by 455.
        if (!mw->testAttribute(Qt::WA_WState_Created) || !mw->isVisible()) {
            int menuHeight = mw->menuWidget() ? mw->menuWidget()->sizeHint().height() : 0;
            s = QSize(mw->width(), mw->height() - menuHeight - StatusBarHeight(hwnd));
        }
    }
    *rc = RECT{0, 0, s.width(), s.height()};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT *rc)
{
    if (!IsWindow(hwnd) || !rc)
        return FALSE;
    QWidget *w = hwnd->frame;
    QPoint at = w->mapToGlobal(QPoint(0, 0));
    if (hwnd->kind == Kind::Shade && hwnd->parent) // its widget only holds its place in the dialog
        at = hwnd->parent->client->mapToGlobal(w->pos());
    *rc = RECT{at.x(), at.y(), at.x() + w->width(), at.y() + w->height()};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT *pt)
{
    if (!IsWindow(hwnd) || !pt)
        return FALSE;
    QPoint origin = hwnd->client->mapToGlobal(QPoint(0, 0));
    pt->x -= origin.x();
    pt->y -= origin.y();
    return TRUE;
}

BOOL MapDialogRect(HWND dlg, RECT *rc)
{
    if (!IsWindow(dlg) || !rc)
        return FALSE;
    // Position and size are mapped separately and right is their sum, so with units 6 wide, left 1
    // and right 2 give 1 and 2, not the 3 that mapping right alone would give.
    QRect r = DluRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    *rc = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    // Only GW_CHILD and GW_HWNDNEXT are answered; every other command, or a window with no parent
    // for GW_HWNDNEXT, gives null.
    if (cmd == GW_CHILD)
        return hwnd->children.empty() ? nullptr : hwnd->children.front();
    if (cmd == GW_HWNDNEXT && hwnd->parent && IsWindow(hwnd->parent)) {
        auto &sib = hwnd->parent->children;
        auto it = std::find(sib.begin(), sib.end(), hwnd);
        if (it != sib.end() && ++it != sib.end())
            return *it;
    }
    return nullptr;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // Asked again before resizing so that Qt holds the new size to the latest minimum; the
    // insert-after window is ignored.
    if (hwnd->kind == Kind::Window)
        ApplyMinimumSize(hwnd); // what the window needs may have grown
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
    // The rectangle and region are ignored: without RDW_INVALIDATE nothing happens, and with it
    // the whole frame is scheduled for repaint, every descendant widget as well under
    // RDW_ALLCHILDREN.
    if (flags & RDW_INVALIDATE) {
        hwnd->frame->update();
        if (flags & RDW_ALLCHILDREN)
            for (QWidget *w : hwnd->frame->findChildren<QWidget *>())
                w->update();
    }
    return TRUE;
}

// The window itself stands in as the paint context; the rectangle is empty and nothing is erased.
// EndPaint and ValidateRect do nothing.
HWND BeginPaint(HWND hwnd, PAINTSTRUCT *ps)
{
    if (ps)
        *ps = PAINTSTRUCT{hwnd, FALSE, RECT{0, 0, 0, 0}};
    return hwnd;
}
BOOL EndPaint(HWND, const PAINTSTRUCT *) { return TRUE; }
void ValidateRect(HWND, const RECT *) {}

HBRUSH GetStockObject(int id)
{
    // Every id is answered with the gray brush; other ids stop a debug build first.
    if (id != GRAY_BRUSH)
        UNSUPPORTED("stock object");
    return &kGray;
}

// The procedure is returned unchanged, to be called directly.
DialogProcPtr MakeProcInstance(DialogProcPtr proc, HINSTANCE) { return proc; }
