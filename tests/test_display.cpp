// What a person sees and touches on a real X server (the xcb platform under
// Xvfb), which Qt's offscreen platform cannot show: the progress window on
// screen during a build, prompts whose text typing replaces, Tab through the
// panel as it is read, and a list worked by the keyboard.
#include "support.h"

#include "platform/qt/qtaccess.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QWidget *Control(HWND dlg, int id) { return WidgetOf(GetDlgItem(dlg, id)); }

// The screen's pixels over a widget's window, as the X server holds them.
QImage ScreenOver(QWidget *w)
{
    QRect r = w->frameGeometry();
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

double ShareOf(const QImage &img, QRgb colour)
{
    long same = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            same += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return img.isNull() ? 0 : static_cast<double>(same) / (img.width() * img.height());
}

bool HasDarkPixels(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 64)
                return true;
    return false;
}

// Counts the paint events each top-level window's widgets receive.
struct PaintLog : QObject {
    std::map<QWidget *, int> paints; // of a window's widgets
    std::map<QWidget *, int> whole;  // of the window itself: each a repaint of all of it
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            if (auto *w = qobject_cast<QWidget *>(obj)) {
                ++paints[w->window()];
                if (w->isWindow())
                    ++whole[w];
            }
        return false;
    }
};

void Activate(HWND hwnd)
{
    QWidget *frame = FrameOf(hwnd);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
}

TEST(Display, ProgressWindowIsOnScreenThroughABuild)
{
    TempDir dir;
    // 1,000 entries of 16 KiB, a byte apart, so that each is copied on its
    // own; the watcher below slows each entry down as a slow disk would.
    std::string data, directory;
    for (int i = 0; i < 1000; ++i) {
        directory += DirRecord(static_cast<std::int32_t>(12 + data.size()), 16384, "L" + std::to_string(i));
        data += std::string(16384, static_cast<char>('a' + i % 26)) + "#";
    }
    std::string src = dir.File("big.wad");
    WriteFileBytes(src, Header("IWAD", 1000, static_cast<std::int32_t>(12 + data.size())) + data + directory);

    struct Watcher : TestDriver {
        PaintLog log;
        QImage before, first, later;
        bool exposedAtFirst = false;
        int paintsAtFirst = 0, wholeAtLastLook = 0;
        int entries = 0;
        void TextChanged(HWND hwnd, const char *text) override
        {
            TestDriver::TextChanged(hwnd, text);
            QWidget *frame = FrameOf(BWHandle);
            if (!frame || GetDlgCtrlID(hwnd) != IDC_PROGRESS_ENTRY)
                return;
            ++entries;
            usleep(300);
            if (first.isNull()) {
                // Before the first entry is copied.
                exposedAtFirst = frame->windowHandle() && frame->windowHandle()->isExposed();
                paintsAtFirst = log.paints[frame];
                wholeAtLastLook = log.whole[frame];
                first = ScreenOver(frame);
            } else if (later.isNull() && log.whole[frame] > wholeAtLastLook) {
                // Looked at again each time the build has repainted the
                // whole window since the last look, until the screen shows
                // the build moving on: a busy machine may space paints
                // further apart than the build's 33 ms, never skip them.
                wholeAtLastLook = log.whole[frame];
                QImage now = ScreenOver(frame);
                if (now != first)
                    later = now;
            }
        }
    } d;
    qApp->installEventFilter(&d.log);
    RunProgram(d, [&] {
        TransferAll(src);
        Activate(Main);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, dir.File("out.wad").c_str());
        // What lies under the progress window before it opens.
        SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_PROGRESS_OPEN);
        QRect where = FrameOf(BWHandle)->frameGeometry();
        SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_PROGRESS_CLOSE);
        QTest::qWait(50);
        d.before = QGuiApplication::primaryScreen()->grabWindow(0, where.x(), where.y(), where.width(), where.height()).toImage();
        Press(IDC_BUILD);
    });
    qApp->removeEventFilter(&d.log);
    EXPECT_TRUE(d.boxes.size() == 1) << "only the start-up notice";
    ASSERT_FALSE(d.first.isNull());
    EXPECT_TRUE(d.exposedAtFirst);
    EXPECT_GT(d.paintsAtFirst, 0);
    // Its own face and text, not the panel's lists beneath.
    const QRgb gray = qRgb(192, 192, 192);
    EXPECT_GT(ShareOf(d.first, gray), 0.75); // the panel beneath is under half gray
    EXPECT_TRUE(HasDarkPixels(d.first));
    EXPECT_NE(d.first, d.before);
    // The entry shown moves on, on screen.
    ASSERT_FALSE(d.later.isNull()) << "the screen stayed as it was through " << d.entries << " entries and "
                                   << d.wholeAtLastLook << " paints of the whole window";
    EXPECT_GT(ShareOf(d.later, gray), 0.75);
}

TEST(Display, PromptTextIsSelectedAndTypingReplacesIt)
{
    TempDir dir;
    std::string src = dir.File("a.wad");
    WriteFileBytes(src, MakeWad({{"E1M1", ""}, {"PLAYPAL", "p"}, {"COLORMAP", "c"}}));
    TestDriver d;
    std::string selected, typed, second;
    d.dialogs.push_back([&](HWND dlg, const char *) {
        auto *edit = static_cast<QLineEdit *>(Control(dlg, IDC_PROMPT_DATA));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == FrameOf(dlg); }));
        EXPECT_EQ(QApplication::focusWidget(), edit);
        selected = edit->selectedText().toStdString();
        QTest::keyClicks(edit, "PLAYPAL");
        typed = edit->text().toStdString();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    d.dialogs.push_back([&](HWND dlg, const char *) {
        auto *first = static_cast<QLineEdit *>(Control(dlg, IDC_PROMPT_DATA));
        auto *next = static_cast<QLineEdit *>(Control(dlg, IDC_PROMPT_DATA1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == FrameOf(dlg); }));
        QTest::keyClick(first, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
        second = next->selectedText().toStdString();
        QTest::keyClick(next, Qt::Key_Escape);
    });
    RunProgram(d, [&] {
        ListWad(src);
        Activate(Main);
        d.boxes.clear();
        Press(IDC_FIND_ENTRY);
        Press(IDC_SELECT_RANGE);
    });
    EXPECT_EQ(selected, "E1M1");
    EXPECT_EQ(typed, "PLAYPAL");
    EXPECT_EQ(second, "E3M9");
    EXPECT_TRUE(d.boxes.empty()) << d.boxes[0].text;
}

TEST(Display, TabFollowsThePanelAndReachesTheLists)
{
    TestDriver d;
    std::vector<int> visited;
    RunProgram(d, [&] {
        Activate(Main);
        Control(MCHandle, IDC_SELECT_ALL)->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 13; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(GetDlgCtrlID(WindowOf(QApplication::focusWidget())));
        }
    });
    EXPECT_EQ(visited, (std::vector<int>{IDC_FIND_ENTRY, IDC_BUILD, IDC_DESELECT_ALL, IDC_SELECT_RANGE, IDC_REMAP,
                                         IDC_OPEN, IDC_RENAME, IDC_OUTPUT_NAME, IDC_TRANSFER, IDC_CLEAR,
                                         IDC_INPUT_LIST, IDC_OUTPUT_LIST, IDC_SELECT_ALL}));
}

TEST(Display, ListSelectionByKeyboard)
{
    TempDir dir;
    std::string src = dir.File("a.wad");
    WriteFileBytes(src, MakeWad({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}));
    TestDriver d;
    RunProgram(d, [&] {
        ListWad(src);
        Activate(Main);
        QListView *list = ListViewOf(GetDlgItem(MCHandle, IDC_INPUT_LIST));
        list->setFocus(Qt::TabFocusReason);
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            std::vector<int> selected;
        } steps[] = {
            {Qt::Key_Down, Qt::NoModifier, {1}},
            {Qt::Key_Up, Qt::NoModifier, {0}},
            {Qt::Key_Down, Qt::ShiftModifier, {0, 1}},
            {Qt::Key_Down, Qt::ControlModifier, {0, 1}}, // moves without selecting
            {Qt::Key_Space, Qt::ControlModifier, {0, 1, 2}},
            {Qt::Key_Space, Qt::ControlModifier, {0, 1}},
            {Qt::Key_Down, Qt::ControlModifier, {0, 1}},
            {Qt::Key_Space, Qt::NoModifier, {0, 1, 3}},
        };
        for (const Step &s : steps) {
            QTest::keyClick(list, s.key, s.mods);
            EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), s.selected) << "after key " << s.key;
        }
    });
}

// The plan's keys on a real keyboard path: Alt+Up and Alt+Down move, Delete
// removes only in the output list, Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y
// redo, and Alt with a menu's letter opens it.
TEST(Display, PlanKeys)
{
    TempDir dir;
    std::string src = dir.File("a.wad");
    WriteFileBytes(src, MakeWad({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}));
    TestDriver d;
    std::vector<std::string> menus;
    RunProgram(d, [&] {
        TransferAll(src);
        Activate(Main);
        QListView *input = ListViewOf(GetDlgItem(MCHandle, IDC_INPUT_LIST));
        QListView *output = ListViewOf(GetDlgItem(MCHandle, IDC_OUTPUT_LIST));
        auto names = [] {
            std::string n;
            for (const OutputResource &r : OutputNodes())
                n += r.OrigName;
            return n;
        };
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, FALSE, LBRange(0, 4));
        SelectLines(IDC_OUTPUT_LIST, {2});
        struct Step {
            QListView *focus;
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            const char *names;
        } steps[] = {
            {output, Qt::Key_Up, Qt::AltModifier, "ACBDE"},
            {output, Qt::Key_Down, Qt::AltModifier, "ABCDE"},
            {output, Qt::Key_Down, Qt::AltModifier, "ABDCE"},
            {input, Qt::Key_Delete, Qt::NoModifier, "ABDCE"}, // not in the output list: nothing
            {output, Qt::Key_Delete, Qt::NoModifier, "ABDE"},
            {output, Qt::Key_Z, Qt::ControlModifier, "ABDCE"},
            {output, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "ABDE"},
            {output, Qt::Key_Z, Qt::ControlModifier, "ABDCE"},
            {input, Qt::Key_Y, Qt::ControlModifier, "ABDE"},
        };
        for (const Step &s : steps) {
            s.focus->setFocus(Qt::TabFocusReason);
            QTest::keyClick(s.focus, s.key, s.mods);
            EXPECT_EQ(names(), s.names) << "after key " << s.key;
        }
        EXPECT_EQ(GetWindowString(Main), "Drelko - Untitled *");
        for (Qt::Key letter : {Qt::Key_F, Qt::Key_E}) {
            QTest::keyClick(FrameOf(Main), letter, Qt::AltModifier);
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_NE(popup, nullptr);
            menus.push_back(popup->title().toStdString());
            QTest::keyClick(popup, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        }
    });
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Edit"}));
}

// The window program itself, killed with SIGKILL after a change, offers the
// next start to restore the plan, with its undo position. Driven as a
// person would, by keys through the X server (xdotool); each step waits
// for the window it needs.
// A window's title as the X server holds it, or "" once it is gone.
std::string TitleOf(long id)
{
    std::string title;
    std::string cmd = "xdotool getwindowname " + std::to_string(id) + " 2>/dev/null";
    if (std::FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            title += buf;
        pclose(p);
    }
    while (!title.empty() && title.back() == '\n')
        title.pop_back();
    return title;
}

TEST(Display, KilledWindowProgramRestoresThePlan)
{
    TempDir dir;
    std::string wad = dir.File("a.wad"), plan = dir.File("x.plan"), again = dir.File("y.plan");
    WriteFileBytes(wad, MakeWad({{"AAA", "1"}, {"BBB", "2"}}));
    WriteFileBytes(plan, "# drelko plan 1\na.wad:AAA\na.wad:BBB=NEW\n");
    std::string state = dir.File("state");
    // Every program started is killed and reaped however the test ends, so
    // a failed step never leaves one holding the test runner's output.
    struct Children {
        std::vector<pid_t> running;
        ~Children()
        {
            for (pid_t pid : running) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        void Reaped(pid_t pid) { running.erase(std::remove(running.begin(), running.end(), pid), running.end()); }
    } children;
    // The program runs in the plan's folder, so its file dialogs start there
    // and take bare names: a typed path would race the dialog's completion
    // of each folder.
    auto start = [&] {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path.c_str()) != 0)
                _exit(127);
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            execl(DRELKO_WINDOW_PROGRAM, DRELKO_WINDOW_PROGRAM, static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid > 0)
            children.running.push_back(pid);
        return pid;
    };
    // Waits for a window of `pid` whose title matches (and that is not
    // `not`, a window just answered), focuses it and types the keys or the
    // text into it. Its id, or 0 after a minute without it.
    auto in = [](pid_t pid, const std::string &title, const std::string &keys, const std::string &text = "",
                 long notId = 0) -> long {
        long id = 0;
        for (int tries = 0; tries < 600 && id == 0; ++tries) {
            std::string find = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '" + title +
                               "' 2>/dev/null";
            std::vector<long> found;
            if (std::FILE *p = popen(find.c_str(), "r")) {
                long one = 0;
                while (std::fscanf(p, "%ld", &one) == 1)
                    if (one != notId)
                        found.push_back(one);
                pclose(p);
            }
            // The search also matches a window by names other than its title
            // (the main window answers to "Drelko"): the title itself decides.
            for (long candidate : found)
                if (std::regex_search(TitleOf(candidate), std::regex(title)))
                    id = candidate;
            if (id == 0)
                usleep(100000);
        }
        if (id == 0)
            return 0;
        std::string cmd = "xdotool windowfocus --sync " + std::to_string(id);
        if (!keys.empty())
            cmd += " key --delay 50 " + keys;
        if (!text.empty()) // over whatever the field holds
            cmd += " key ctrl+a type --delay 20 '" + text + "'";
        return std::system(("timeout 60 " + cmd + " >/dev/null 2>&1").c_str()) == 0 ? id : 0;
    };
    pid_t first = start();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(in(first, "^Drelko$", "Return"));                   // the start-up notice
    ASSERT_TRUE(in(first, "^Drelko - Untitled$", "ctrl+o"));
    ASSERT_TRUE(in(first, "^Open Plan$", "", "x.plan"));
    ASSERT_TRUE(in(first, "^Open Plan$", "Return"));
    ASSERT_TRUE(in(first, "^Drelko - x.plan$", "ctrl+z"));           // a change: the open undone
    ASSERT_TRUE(in(first, "^Drelko - x.plan \\*$", ""));
    kill(first, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    children.Reaped(first);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    pid_t second = start();
    ASSERT_GT(second, 0);
    long notice = in(second, "^Drelko$", "Return");
    ASSERT_NE(notice, 0);
    ASSERT_TRUE(in(second, "^Drelko$", "Return", "", notice));      // Yes: restore
    ASSERT_TRUE(in(second, "^Drelko - x.plan \\*$", "ctrl+y"));     // the open, redone
    ASSERT_TRUE(in(second, "^Drelko - x.plan$", "ctrl+shift+s"));    // at the saved state again
    ASSERT_TRUE(in(second, "^Save Plan As$", "", "y.plan"));
    ASSERT_TRUE(in(second, "^Save Plan As$", "Return"));
    ASSERT_TRUE(in(second, "^Drelko - y.plan$", "alt+f x"));          // Exit: nothing unsaved
    ASSERT_EQ(waitpid(second, &status, 0), second);
    children.Reaped(second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string saved = ReadFileBytes(again);
    EXPECT_NE(saved.find("\na.wad:AAA\na.wad:BBB=NEW\n"), std::string::npos) << saved;
    // A clean exit leaves no journal behind.
    EXPECT_EQ(TempDir::ListOf(state + "/drelko"), std::vector<std::string>{});
}

} // namespace

namespace {

// A namespace member shows its tag beside its name; the accessible name
// and the line's text stay the name alone.
TEST(Display, NamespaceTagBesideTheName)
{
    TempDir dir;
    std::string src = dir.File("a.wad");
    WriteFileBytes(src, MakeWad({{"PLAYPAL", "p"}, {"F_START", ""}, {"FLOOR1", "f"}, {"F_END", ""}}));
    TestDriver d;
    RunProgram(d, [&] {
        ListWad(src);
        Activate(Main);
        QListView *list = ListViewOf(GetDlgItem(MCHandle, IDC_INPUT_LIST));
        QAbstractItemModel *model = list->model();
        QTRY_COMPARE(model->rowCount(), 4);
        EXPECT_EQ(model->index(2, 0).data(Qt::DisplayRole).toString().toStdString(), "FLOOR1    flat");
        EXPECT_EQ(model->index(2, 0).data(Qt::AccessibleTextRole).toString().toStdString(), "FLOOR1");
        EXPECT_EQ(model->index(0, 0).data(Qt::DisplayRole).toString().toStdString(), "PLAYPAL");
        EXPECT_EQ(ListLines(IDC_INPUT_LIST), (std::vector<std::string>{"PLAYPAL", "F_START", "FLOOR1", "F_END"}));
        // The line is drawn as wide as its tag.
        QFontMetrics fm(list->font());
        EXPECT_GE(list->visualRect(model->index(2, 0)).width(), fm.horizontalAdvance(QStringLiteral("FLOOR1    flat")));
    });
}

} // namespace
