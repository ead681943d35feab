// The window on today's desktop, on a real X server (the xcb platform under
// Xvfb): it grows with the screen and nothing overlaps at any size or scale,
// the status bar tells where things stand, a build can be cancelled at any
// moment with the disk left as it was, Find puts the keyboard on the line it
// finds, and the accessibility tree names what a screen reader announces.
#include "support.h"

#include "platform/qt/qtaccess.h"
#include "shell/status.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QWidget *Control(HWND dlg, int id) { return WidgetOf(GetDlgItem(dlg, id)); }

// 109624 as "109,624", written here apart from the program's own.
std::string GroupedBytes(std::size_t n)
{
    std::string s = std::to_string(n);
    for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3)
        s.insert(static_cast<std::size_t>(at), ",");
    return s;
}

std::string StatusText(int part)
{
    std::string text;
    SendMessage(GetDlgItem(Main, IDC_STATUSBAR), SB_GETTEXT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(&text));
    return text;
}

void Activate(HWND hwnd)
{
    QWidget *frame = FrameOf(hwnd);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
}

// Resizes the main window and waits until the panel has been laid out for it.
void ResizeMain(int width, int height)
{
    QWidget *frame = FrameOf(Main);
    frame->resize(width, height);
    QWidget *panel = WidgetOf(MCHandle);
    QWidget *client = WidgetOf(Main);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QApplication::processEvents();
        return panel->size() == client->size() && frame->size() == QSize(std::max(width, frame->minimumWidth()),
                                                                              std::max(height, frame->minimumHeight()));
    }));
}

// Every control of the panel whole: inside the panel, labels wide and tall
// enough for their text and inside their frames, and no two controls over
// one another (a frame holds what it surrounds).
void ExpectPanelWhole(const std::string &where)
{
    QWidget *panel = WidgetOf(MCHandle);
    std::vector<QWidget *> controls, frames;
    for (HWND c = GetWindow(MCHandle, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        QWidget *w = WidgetOf(c);
        // Frames only draw: they are not widgets on screen.
        if (w->parentWidget() != panel) {
            frames.push_back(w);
            continue;
        }
        controls.push_back(w);
        EXPECT_TRUE(panel->rect().contains(w->geometry())) << where << ": " << GetWindowString(c);
        if (auto *label = qobject_cast<QLabel *>(w)) {
            QFontMetrics fm(label->font());
            EXPECT_LE(fm.horizontalAdvance(label->text()), label->width()) << where << ": " << GetWindowString(c);
            EXPECT_LE(fm.height(), label->height()) << where << ": " << GetWindowString(c);
            bool framed = false;
            for (QWidget *f : frames)
                framed |= f->geometry().adjusted(1, 1, -1, -1).contains(label->geometry());
            EXPECT_TRUE(framed) << where << ": label " << GetWindowString(c) << " lies on its frame's border";
        }
    }
    // The status bar's parts: each text, or as much as fits with its
    // ellipsis, inside the part's sunken frame.
    QStatusBar *status = static_cast<QMainWindow *>(FrameOf(Main))->statusBar();
    for (QLabel *part : status->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        QFontMetrics fm(part->font());
        // QLabel's inset from a frame when no indent is set.
        int inset = part->indent() >= 0 ? part->indent() : (part->frameWidth() > 0 ? fm.horizontalAdvance('x') / 2 : 0);
        EXPECT_LE(fm.horizontalAdvance(part->text()) + 2 * inset, part->contentsRect().width())
            << where << ": status part \"" << part->text().toStdString() << "\"";
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t k = i + 1; k < controls.size(); ++k)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[k]->geometry()))
                << where << ": " << GetWindowString(WindowOf(controls[i])) << " over "
                << GetWindowString(WindowOf(controls[k]));
}

TEST(Desktop, ListsTakeTheRoomAndNothingOverlaps)
{
    TestDriver d;
    RunProgram(d, [&] {
        QWidget *frame = FrameOf(Main);
        EXPECT_EQ(frame->minimumSize(), QSize(640, 480));
        EXPECT_NE(frame->minimumSize(), frame->maximumSize()) << "resizable";
        EXPECT_TRUE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
        ResizeMain(640, 480);
        QWidget *in = Control(MCHandle, IDC_INPUT_LIST), *out = Control(MCHandle, IDC_OUTPUT_LIST);
        QRect in0 = in->geometry(), out0 = out->geometry();
        QRect build0 = Control(MCHandle, IDC_BUILD)->geometry(), open0 = Control(MCHandle, IDC_OPEN)->geometry();
        ExpectPanelWhole("640x480");
        // The lists reach down to the panel's foot.
        EXPECT_GT(in0.bottom(), WidgetOf(MCHandle)->height() - 20);

        struct Size {
            int w, h;
        } sizes[] = {{800, 600}, {1024, 700}, {1280, 1000}, {700, 900}};
        for (Size s : sizes) {
            ResizeMain(s.w, s.h);
            std::string where = std::to_string(s.w) + "x" + std::to_string(s.h);
            int dx = s.w - 640, dy = s.h - 480;
            EXPECT_EQ(in->height() - in0.height(), dy) << where;
            EXPECT_EQ(out->height() - out0.height(), dy) << where;
            // Two parts in five and three in five, to a pixel of rounding.
            EXPECT_LE(std::abs(in->width() - in0.width() - dx * 2 / 5), 1) << where;
            EXPECT_EQ(in->width() - in0.width() + out->width() - out0.width(), dx) << where;
            EXPECT_EQ(out->geometry().right() - out0.right(), dx) << where;
            // The buttons keep their rows.
            EXPECT_EQ(Control(MCHandle, IDC_BUILD)->y(), build0.y()) << where;
            EXPECT_EQ(Control(MCHandle, IDC_BUILD)->geometry().right() - build0.right(), dx) << where;
            EXPECT_EQ(Control(MCHandle, IDC_OPEN)->geometry(), open0) << where;
            ExpectPanelWhole(where);
        }
        // Never smaller than 640 by 480.
        frame->resize(300, 200);
        QApplication::processEvents();
        EXPECT_GE(frame->width(), 640);
        EXPECT_GE(frame->height(), 480);
    });
}

// At the scale the environment gives (the ctest entries run this at 1, 1.25,
// 1.5 and 2, and with a 144 dpi font): the panel whole, at the smallest size
// and larger, with every label's frame drawn round it.
TEST(Desktop, PanelWholeAtThisScale)
{
    TestDriver d;
    RunProgram(d, [&] {
        Activate(Main);
        QWidget *frame = FrameOf(Main);
        // Texts longer than their parts at the smallest size.
        HWND bar = GetDlgItem(Main, IDC_STATUSBAR);
        SendMessage(bar, SB_SETTEXT, STATUS_INPUT, reinterpret_cast<LPARAM>("freedoom2.wad: 3,234 entries, and more"));
        SendMessage(bar, SB_SETTEXT, STATUS_OUTPUT,
                    reinterpret_cast<LPARAM>("Output: 2,721 entries, 27,282,368 bytes, and more"));
        SendMessage(bar, SB_SETTEXT, STATUS_BUILD,
                    reinterpret_cast<LPARAM>("Built mymod.wad: 3,081 entries, 27,282,368 bytes"));
        ResizeMain(frame->minimumWidth(), frame->minimumHeight());
        ExpectPanelWhole("smallest");
        ResizeMain(frame->minimumWidth() + 333, frame->minimumHeight() + 211);
        ExpectPanelWhole("larger");
    });
}

TEST(Desktop, StatusBarTellsWhereThingsStand)
{
    TempDir dir;
    std::string src = dir.File("mine.wad");
    std::vector<Lump> lumps = Concat({{{"E1M1", ""}}, MapLumps("E1M1"), {{"PLAYPAL", std::string(1000, 'p')}}});
    WriteFileBytes(src, MakeWad(lumps));
    std::string expected = ExpectedPwad(lumps);
    TestDriver d;
    bool progressBehindBox = false;
    struct Boxes : TestDriver {
        bool *behind;
        int MessageBox(HWND owner, const char *text, const char *caption, UINT flags) override
        {
            *behind |= BWHandle != nullptr;
            return TestDriver::MessageBox(owner, text, caption, flags);
        }
    } b;
    b.behind = &progressBehindBox;
    RunProgram(b, [&] {
        EXPECT_EQ(StatusText(0), "No WAD open");
        EXPECT_EQ(StatusText(1), "Output list empty");
        b.files.push_back(src);
        Press(IDC_OPEN);
        EXPECT_EQ(StatusText(0), "mine.wad: 2 entries");
        Press(IDC_SELECT_ALL);
        Press(IDC_TRANSFER);
        EXPECT_EQ(StatusText(1), "Output: 2 entries, " + GroupedBytes(expected.size()) + " bytes");
        // Refused before the progress window opens.
        Press(IDC_BUILD);
        EXPECT_EQ(StatusText(2), "Build failed.");
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, dir.File("new.wad").c_str());
        Press(IDC_BUILD);
        EXPECT_EQ(StatusText(2), "Built new.wad: 12 entries, " + GroupedBytes(expected.size()) + " bytes");
        Press(IDC_CLEAR);
        EXPECT_EQ(StatusText(1), "Output list empty");
        Press(IDC_BUILD);
        EXPECT_EQ(StatusText(2), "Build failed.");
    });
    EXPECT_FALSE(progressBehindBox);
    EXPECT_EQ(b.BoxTexts(), (std::vector<std::string>{b.BoxTexts()[0], "Invalid output WAD name.", "No entries specified"}));
    EXPECT_EQ(ReadFileBytes(dir.File("new.wad")), expected);
}

// The output part follows every change to the plan, whichever way it came:
// the panel's buttons, the Edit menu's Remove, Undo and Redo, lines dropped
// on the output list, a saved plan dropped from a file manager (Open Plan's
// work); a WAD dropped updates the input part. (A move changes neither the
// count nor the size.)
TEST(Desktop, StatusBarFollowsEveryPlanChange)
{
    TempDir dir;
    std::vector<Lump> lumps{{"AAA", std::string(100, 'a')}, {"BBB", std::string(2000, 'b')}, {"CCC", std::string(30000, 'c')}};
    std::string src = dir.File("a.wad"), other = dir.File("other.wad"), plan = dir.File("one.plan");
    WriteFileBytes(src, MakeWad(lumps));
    WriteFileBytes(other, MakeWad({{"X", "x"}, {"Y", "y"}, {"Z", "z"}, {"W", "w"}}));
    WriteFileBytes(plan, "# drelko plan 1\na.wad:BBB\n");
    auto output = [&](const std::vector<int> &kept) {
        std::vector<Lump> built;
        built.reserve(kept.size());
        for (int i : kept)
            built.push_back(lumps[static_cast<std::size_t>(i)]);
        std::string n = std::to_string(kept.size()) + (kept.size() == 1 ? " entry" : " entries");
        return "Output: " + n + ", " + GroupedBytes(ExpectedPwad(built).size()) + " bytes";
    };
    auto menu = [](int id) { SendMessage(Main, WM_COMMAND, static_cast<WPARAM>(id), 0); };
    auto dropFile = [](const std::string &path) {
        DropFiles drop{{path}};
        SendMessage(Main, WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
    };
    auto dropLines = [](int source, int before) {
        LISTDROP drop{source, before};
        SendMessage(MCHandle, WM_LISTDROP, IDC_OUTPUT_LIST, reinterpret_cast<LPARAM>(&drop));
    };
    struct Step {
        const char *what;
        std::function<void()> act;
        std::string output;
    };
    TestDriver d;
    RunProgram(d, [&] {
        d.boxAnswers.push_back(IDNO); // the plan dropped: Discard the changes
        ListWad(src);
        const Step steps[] = {
            {"Transfer", [] { Press(IDC_SELECT_ALL); Press(IDC_TRANSFER); }, output({0, 1, 2})},
            {"Remove", [&] { SelectLines(IDC_OUTPUT_LIST, {0}); menu(CM_REMOVE); }, output({1, 2})},
            {"Undo", [&] { menu(CM_UNDO); }, output({0, 1, 2})},
            {"Redo", [&] { menu(CM_REDO); }, output({1, 2})},
            {"a move", [&] { SelectLines(IDC_OUTPUT_LIST, {1}); dropLines(IDC_OUTPUT_LIST, 0); }, output({1, 2})},
            {"a plan dropped", [&] { dropFile(plan); }, output({1})},
            {"Undo of the plan", [&] { menu(CM_UNDO); }, output({2, 1})},
            {"Clear", [] { Press(IDC_CLEAR); }, "Output list empty"},
            {"input lines dropped", [&] {
                 SelectLines(IDC_INPUT_LIST, {0, 2});
                 dropLines(IDC_INPUT_LIST, 0);
             }, output({0, 2})},
        };
        for (const Step &step : steps) {
            step.act();
            EXPECT_EQ(StatusText(1), step.output) << "after " << step.what;
        }
        dropFile(other);
        EXPECT_EQ(StatusText(0), "other.wad: 4 entries");
        EXPECT_EQ(StatusText(1), output({0, 2})) << "the output list stays";
    });
    EXPECT_EQ(d.boxes.size(), 2u) << "the start-up notice and the question before the plan";
}

// A folder's names and bytes, to compare before and after.
std::map<std::string, std::string> Snapshot(const TempDir &dir)
{
    std::map<std::string, std::string> files;
    for (const std::string &name : dir.List())
        files[name] = ReadFileBytes(dir.File(name));
    return files;
}

TEST(Desktop, CancelAtAnyMomentLeavesTheFolderAsItWas)
{
    TempDir dir;
    // Runs of adjacent entries (copied by the kernel) and lone ones.
    std::string data, directory;
    const int count = 240;
    for (int i = 0; i < count; ++i) {
        int size = (i % 3 == 0) ? 70000 : 20000 + i;
        directory += DirRecord(static_cast<std::int32_t>(12 + data.size()), size, "L" + std::to_string(i));
        data += std::string(static_cast<std::size_t>(size), static_cast<char>('a' + i % 26));
        if (i % 5 == 0)
            data += "#";
    }
    std::string src = dir.File("big.wad");
    WriteFileBytes(src, Header("IWAD", count, static_cast<std::int32_t>(12 + data.size())) + data + directory);
    WriteFileBytes(dir.File("out.wad"), "the old file");
    const std::map<std::string, std::string> before = Snapshot(dir);

    struct Canceller : TestDriver {
        int at = 0, seen = 0, how = 0;
        int seenAtCancel = -1; // entries shown when the Cancel was pressed
        bool scheduled = false, escapeReachedIt = false, mainTookInput = false;
        void TextChanged(HWND hwnd, const char *text) override
        {
            TestDriver::TextChanged(hwnd, text);
            if (GetDlgCtrlID(hwnd) != IDC_PROGRESS_ENTRY || !BWHandle)
                return;
            ++seen;
            if (WidgetOf(Main)->isEnabled())
                mainTookInput = true;
            // A slow disk; slower still from the chosen entry until the
            // Cancel has been delivered, so that the copy lasts until the
            // progress window next answers, however busy the machine.
            usleep(scheduled && seenAtCancel < 0 ? 5000 : 400);
            if (seen != at || scheduled)
                return;
            scheduled = true;
            // Delivered when the build lets the progress window answer.
            HWND bw = BWHandle;
            QTimer::singleShot(0, [this, bw] {
                if (!IsWindow(bw))
                    return;
                seenAtCancel = seen;
                QWidget *w = FrameOf(bw);
                if (how == 0) {
                    static_cast<QAbstractButton *>(Control(bw, IDCANCEL))->click();
                } else if (how == 1) {
                    // The progress window has the keyboard: Esc is for it.
                    escapeReachedIt = QTest::qWaitFor([w] { return QApplication::activeWindow() == w; });
                    if (escapeReachedIt)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                } else {
                    w->close();
                }
            });
        }
    };
    std::mt19937 rng(1234);
    for (int round = 0; round < 6; ++round) {
        Canceller d;
        d.at = 1 + static_cast<int>(rng() % (count - 20));
        d.how = round % 3;
        RunProgram(d, [&] {
            TransferAll(src);
            Activate(Main);
            SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, dir.File("out.wad").c_str());
            Press(IDC_BUILD);
            EXPECT_EQ(StatusText(2), "Build cancelled.") << "round " << round << " at entry " << d.at;
            EXPECT_TRUE(WidgetOf(Main)->isEnabled());
        });
        EXPECT_TRUE(d.scheduled);
        EXPECT_FALSE(d.mainTookInput) << "only the progress window answers during a build";
        EXPECT_TRUE(GetBuildProgress().cancelled);
        EXPECT_GE(d.seenAtCancel, d.at);
        if (d.how == 1) {
            EXPECT_TRUE(d.escapeReachedIt) << "the progress window is active";
        }
        EXPECT_EQ(d.seen, d.seenAtCancel) << "no entry is copied after the Cancel";
        EXPECT_EQ(d.boxes.size(), 1u) << "only the start-up notice";
        EXPECT_EQ(Snapshot(dir), before) << "round " << round;
    }
}

// Runs xdotool with these arguments (at most 60 s) and waits for it: its
// exit status, or -1. Nothing is left running whatever happens.
int RunXdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> all{"timeout", "60", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    argv.reserve(all.size() + 1);
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Files under `folder` that this process still holds open after their
// name went: their space is not given back yet.
int DeletedFilesHeld(const std::string &folder)
{
    int held = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            char link[4096];
            std::string fd = std::string("/proc/self/fd/") + e->d_name;
            ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
            if (n <= 0)
                continue;
            std::string target(link, static_cast<std::size_t>(n));
            held += target.rfind(folder + "/", 0) == 0 && target.size() > 10 &&
                    target.compare(target.size() - 10, 10, " (deleted)") == 0;
        }
        closedir(d);
    }
    return held;
}

// Esc typed and Cancel clicked as a person does, through the X server
// (XTEST, by xdotool), stop a build under way: the progress window takes
// the user's input during the build, while a click on the main window's
// Clear is dropped. The build waits, entry by entry, for the Cancel to be
// seen (up to 30 s); the program alone delivers it, the test dispatches
// nothing once the input is sent.
TEST(Desktop, CancelThroughTheXServerStopsTheBuild)
{
    TempDir sources, target;
    const int count = 400;
    std::vector<Lump> lumps;
    lumps.reserve(count);
    for (int i = 0; i < count; ++i)
        lumps.push_back({"E" + std::to_string(i), std::string(256 * 1024, static_cast<char>('a' + i % 26))});
    std::string src = sources.File("big.wad");
    WriteFileBytes(src, MakeWad(lumps));
    lumps.clear();
    WriteFileBytes(target.File("out.wad"), "the old file");
    const std::map<std::string, std::string> before = Snapshot(target);

    struct XCanceller : TestDriver {
        bool byKey = true;
        bool sent = false;
        int xdotool = -1, entriesAfterInput = 0;
        std::chrono::steady_clock::time_point sentAt;
        void TextChanged(HWND hwnd, const char *text) override
        {
            TestDriver::TextChanged(hwnd, text);
            if (GetDlgCtrlID(hwnd) != IDC_PROGRESS_ENTRY || !BWHandle)
                return;
            if (sent) {
                // A slow disk until the program has seen the Cancel.
                ++entriesAfterInput;
                if (!BuildHalted() && std::chrono::steady_clock::now() - sentAt < std::chrono::seconds(30))
                    usleep(10000);
                return;
            }
            sent = true;
            QWidget *progress = FrameOf(BWHandle);
            if (!QTest::qWaitForWindowExposed(progress))
                return;
            auto at = [](QWidget *w) {
                QPoint p = w->mapToGlobal(w->rect().center());
                return std::vector<std::string>{std::to_string(p.x()), std::to_string(p.y())};
            };
            // A click meant for the main window, outside the progress window.
            QWidget *clear = Control(MCHandle, IDC_CLEAR);
            QPoint clearAt = clear->mapToGlobal(clear->rect().center());
            if (progress->frameGeometry().contains(clearAt))
                return;
            // The server takes the moves and clicks in order: no move waits (a move
            // to where the pointer already is would wait for one that never comes).
            std::vector<std::string> args{"mousemove", at(clear)[0], at(clear)[1], "click", "1"};
            if (byKey) {
                args.insert(args.end(), {"windowfocus", "--sync", std::to_string(progress->winId()), "key", "Escape"});
            } else {
                QWidget *cancel = Control(BWHandle, IDCANCEL);
                args.insert(args.end(), {"mousemove", at(cancel)[0], at(cancel)[1], "click", "1"});
            }
            xdotool = RunXdotool(args);
            sentAt = std::chrono::steady_clock::now();
        }
    };
    for (bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Esc" : "a click on Cancel");
        XCanceller d;
        d.byKey = byKey;
        RunProgram(d, [&] {
            TransferAll(src);
            Activate(Main);
            SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, target.File("out.wad").c_str());
            Press(IDC_BUILD);
            EXPECT_EQ(StatusText(2), "Build cancelled.");
            EXPECT_EQ(SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0), count) << "the Clear was dropped";
        });
        EXPECT_EQ(d.xdotool, 0);
        EXPECT_TRUE(GetBuildProgress().cancelled);
        EXPECT_LT(d.entriesAfterInput, count - 1);
        EXPECT_EQ(Snapshot(target), before);
        // The temporary file's space is given back (by another thread).
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeletedFilesHeld(target.path) == 0; }));
    }
}

TEST(Desktop, ProgressWindowHasItsBarAndCancel)
{
    TempDir dir;
    std::vector<Lump> lumps;
    lumps.reserve(60);
    for (int i = 0; i < 60; ++i)
        lumps.push_back({"L" + std::to_string(i), std::string(50000, 'x') + "#"});
    std::string src = dir.File("a.wad");
    WriteFileBytes(src, MakeWad(lumps));
    struct Watcher : TestDriver {
        std::vector<int> positions;
        std::string lastEntryText;
        QString caption, accessibleName;
        QAccessible::Role role = QAccessible::NoRole;
        void TextChanged(HWND hwnd, const char *text) override
        {
            TestDriver::TextChanged(hwnd, text);
            if (!BWHandle)
                return;
            if (GetDlgCtrlID(hwnd) == IDC_PROGRESS_ENTRY)
                lastEntryText = text;
            positions.push_back(static_cast<int>(SendDlgItemMessage(BWHandle, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0)));
            if (role == QAccessible::NoRole) {
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(FrameOf(BWHandle));
                role = a->role();
                accessibleName = a->text(QAccessible::Name);
                caption = FrameOf(BWHandle)->windowTitle();
            }
            usleep(2000);
        }
    } d;
    RunProgram(d, [&] {
        TransferAll(src);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, dir.File("out.wad").c_str());
        Press(IDC_BUILD);
    });
    ASSERT_FALSE(d.positions.empty());
    EXPECT_TRUE(std::is_sorted(d.positions.begin(), d.positions.end()));
    EXPECT_GT(d.positions.back(), 0);
    EXPECT_EQ(d.lastEntryText, "Writing the directory of 60 entries");
    EXPECT_EQ(d.role, QAccessible::Dialog);
    EXPECT_EQ(d.accessibleName, d.caption);
}

TEST(Desktop, FindPutsTheKeyboardOnTheLineFound)
{
    TempDir dir;
    std::vector<Lump> lumps;
    lumps.reserve(300);
    for (int i = 0; i < 300; ++i)
        lumps.push_back({"L" + std::to_string(i), "x"});
    std::string src = dir.File("a.wad");
    WriteFileBytes(src, MakeWad(lumps));
    TestDriver d;
    RunProgram(d, [&] {
        ListWad(src);
        Activate(Main);
        QListView *list = ListViewOf(GetDlgItem(MCHandle, IDC_INPUT_LIST));
        d.Answer("L250");
        Press(IDC_FIND_ENTRY);
        EXPECT_EQ(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETTOPINDEX, 0, 0), 250);
        EXPECT_EQ(list->currentIndex().row(), 250);
        EXPECT_TRUE(SelectedLines(IDC_INPUT_LIST).empty()) << "the selection stays";
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Space);
        EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), std::vector<int>{250});
        d.Answer2("L100", "L102");
        Press(IDC_SELECT_RANGE);
        EXPECT_EQ(list->currentIndex().row(), 100);
        EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), (std::vector<int>{100, 101, 102, 250}));
    });
}

TEST(Desktop, AccessibilityRolesAndNames)
{
    TestDriver d;
    QAccessible::Role promptRole = QAccessible::NoRole;
    QString promptName;
    d.dialogs.push_back([&](HWND dlg, const char *) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(FrameOf(dlg));
        promptRole = a->role();
        promptName = a->text(QAccessible::Name);
        PressDialogButton(dlg, IDCANCEL);
    });
    RunProgram(d, [&] {
        Press(IDC_FIND_ENTRY);
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(WidgetOf(MCHandle));
        ASSERT_TRUE(panel);
        int unnamed = 0;
        for (int i = 0; i < panel->childCount(); ++i) {
            QAccessibleInterface *c = panel->child(i);
            if (c->text(QAccessible::Name).isEmpty())
                ++unnamed;
            EXPECT_NE(c->role(), QAccessible::Client) << c->text(QAccessible::Name).toStdString();
        }
        EXPECT_EQ(unnamed, 0) << "frames that only draw are not in the tree";
        QAccessibleInterface *transfer = QAccessible::queryAccessibleInterface(Control(MCHandle, IDC_TRANSFER));
        EXPECT_EQ(transfer->text(QAccessible::Name), QStringLiteral("Transfer"));
        EXPECT_EQ(GetDlgItemString(MCHandle, IDC_TRANSFER), "Transfer--->");
        // The status bar's parts are read as they are shown.
        QStatusBar *status = static_cast<QMainWindow *>(FrameOf(Main))->statusBar();
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(status);
        bool namesStatus = false;
        for (int i = 0; i < bar->childCount(); ++i)
            namesStatus |= bar->child(i)->text(QAccessible::Name) == QStringLiteral("No WAD open");
        EXPECT_TRUE(namesStatus);
    });
    EXPECT_EQ(promptRole, QAccessible::Dialog);
    EXPECT_EQ(promptName, QStringLiteral("Drelko"));
}

} // namespace
