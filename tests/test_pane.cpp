// The preview pane on a real X server (the xcb platform under Xvfb): it
// follows the keyboard cursor of the list that has the focus, shows each
// kind as it should (a bad entry as "Not a picture" and its hex), draws a
// picture exactly as `drelko show` writes it, and View > Preview hides and
// shows it, the lists taking the room back.
#include "support.h"

#include "pane/pane_access.h"
#include "platform/qt/qtaccess.h"
#include "shell/preview_pane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

QWidget *Control(HWND dlg, int id) { return WidgetOf(GetDlgItem(dlg, id)); }

// The window program's pane, for one test.
struct WithPane {
    WithPane() { SetPreviewPaneMaker(&CreatePreviewPane); }
    ~WithPane() { SetPreviewPaneMaker(nullptr); }
};

void Activate(HWND hwnd)
{
    QWidget *frame = FrameOf(hwnd);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
}

// Waits until the pane has been asked for a preview after the `after`th
// and has painted the latest one asked for.
bool WaitForPane(std::uint64_t after)
{
    return QTest::qWaitFor(
        [after] {
            PaneState s = PaneStateNow();
            return s.exists && s.requested > after && s.paintedGeneration == s.requested;
        },
        30000);
}

std::uint64_t Asked() { return PaneStateNow().requested; }

std::string Le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// A 4 by 2 picture with offsets: column 1 a post of two pixels, column 3
// one pixel on row 1, columns 0 and 2 empty (transparent). With
// `lastColumnAt`, its last column's offset says so (past the end: a bad one).
std::string Picture(int lastColumnAt = 0)
{
    std::string s = Le16(4) + Le16(2) + Le16(-4) + Le16(9);
    const int first = 8 + 4 * 4;
    s += Le32(first) + Le32(first + 1) + Le32(first + 8) + Le32(lastColumnAt ? lastColumnAt : first + 9);
    s += "\xFF";                                         // column 0: no post
    s += std::string("\x00\x02\x00\x30\x31\x00\xFF", 7); // column 1: rows 0-1
    s += "\xFF";                                         // column 2
    s += std::string("\x01\x01\x00\x32\x00\xFF", 6);     // column 3: row 1
    return s;
}

// A WAD file whose entry HUGE is 100 MB, left as a hole in a sparse file.
void WriteWithHugeEntry(const std::string &path, const std::vector<Lump> &lumps)
{
    const std::int32_t huge = 100 * 1000 * 1000;
    std::string data;
    std::string dir;
    for (const Lump &l : lumps) {
        dir += DirRecord(static_cast<std::int32_t>(12 + data.size()), static_cast<std::int32_t>(l.data.size()), l.name);
        data += l.data;
    }
    const auto dirAt = static_cast<std::int32_t>(12 + data.size());
    const std::int32_t hugeAt = dirAt + static_cast<std::int32_t>(dir.size() + 16);
    dir += DirRecord(hugeAt, huge, "HUGE");
    std::string bytes = Header("PWAD", static_cast<std::int32_t>(lumps.size() + 1), dirAt) + data + dir;
    WriteFileBytes(path, bytes);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(hugeAt) + huge), 0);
}

std::string Played(const std::string &what, const PaneState &s)
{
    return what + ": view " + s.view + ", \"" + s.title + "\", \"" + s.describe + "\"";
}

} // namespace

// Down the input list a key at a time, then into the output list: each
// line's entry is shown as its kind is, the list with the focus decides,
// and an output line shows its data in its source (a ReMapped map from its
// original marker).
TEST(Pane, FollowsTheCursorOfTheListWithTheFocus)
{
    WithPane pane;
    TempDir dir;
    const std::string wad = dir.File("kinds.wad");
    std::string palette(768, '\0');
    for (int i = 0; i < 768; ++i)
        palette[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
    const std::string sound = Le16(3) + Le16(11025) + Le32(6) + std::string("\x80\xC0\xFF\x80\x40\x00", 6);
    WriteWithHugeEntry(wad, {{"PLAYPAL", palette},
                             {"F_START", ""},
                             {"FLOOR1", std::string(4096, '\x21')},
                             {"F_END", ""},
                             {"S_START", ""},
                             {"TROOA1", Picture()},
                             {"BADA1", Picture(999)},
                             {"S_END", ""},
                             {"DSPISTOL", sound},
                             {"MAPINFO", "map MAP01 \"Entryway\"\n"},
                             {"GENMIDI", std::string("\x00\x01\x02\xFE", 4)}});
    struct Step {
        const char *title, *view, *describe;
    } steps[] = {
        {"PLAYPAL", "image", "palette, 768 bytes, 1 palettes"},
        {"F_START", "message", "empty, 0 bytes"},
        {"FLOOR1", "image", "flat, 4096 bytes, 64x64"},
        {"F_END", "message", "empty, 0 bytes"},
        {"S_START", "message", "empty, 0 bytes"},
        {"TROOA1", "image", "picture, 39 bytes, 4x2, offsets -4,9"},
        {"BADA1", "lines", "data, 39 bytes (Not a picture)"},
        {"S_END", "message", "empty, 0 bytes"},
        {"DSPISTOL", "wave", "sound, 14 bytes, 11025 Hz, 6 samples, 0.001 s"},
        {"MAPINFO", "lines", "text, 21 bytes, 1 lines"},
        {"GENMIDI", "lines", "data, 4 bytes"},
        {"HUGE", "lines", "data, 100000000 bytes"},
    };
    TestDriver d;
    std::vector<std::string> seen;
    RunProgram(d, [&] {
        ASSERT_TRUE(PreviewPaneShown());
        ListWad(wad);
        Activate(Main);
        QListView *input = ListViewOf(GetDlgItem(MCHandle, IDC_INPUT_LIST));
        input->setFocus(Qt::TabFocusReason);
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            std::uint64_t asked = Asked();
            QTest::keyClick(input, i == 0 ? Qt::Key_Home : Qt::Key_Down);
            ASSERT_TRUE(WaitForPane(i == 0 ? 0 : asked)) << steps[i].title;
            PaneState s = PaneStateNow();
            EXPECT_EQ(s.title, std::string(steps[i].title) + "  \u2014  kinds.wad");
            EXPECT_EQ(s.view, steps[i].view) << Played(steps[i].title, s);
            EXPECT_EQ(s.describe, steps[i].describe) << Played(steps[i].title, s);
            if (std::string(steps[i].title) == "BADA1" || std::string(steps[i].title) == "HUGE") {
                EXPECT_EQ(PaneLines().substr(0, 9), "00000000 ") << steps[i].title;
            }
            if (std::string(steps[i].title) == "DSPISTOL") {
                // Xvfb has no sound card: the pane says so, and Play is off.
                EXPECT_EQ(PaneSoundNote(), "No audio output device: this machine cannot play the sound.");
                EXPECT_FALSE(PaneButton("play")->isEnabled());
            }
        }

        // The output list: a map ReMapped, and a renamed sprite.
        TransferNames(kFreedoom2, {"MAP01"});
        SelectLines(IDC_OUTPUT_LIST, {0});
        d.Answer("5");
        Press(IDC_REMAP);
        // The input list shows the fixture again, no line under its cursor.
        std::uint64_t before = Asked();
        ListWad(wad);
        ASSERT_TRUE(WaitForPane(before));
        EXPECT_EQ(PaneStateNow().describe, "No entry under the cursor.");
        QListView *output = ListViewOf(GetDlgItem(MCHandle, IDC_OUTPUT_LIST));
        // Moving the output list's cursor while the input list has the focus changes nothing.
        before = Asked();
        output->setCurrentIndex(output->model()->index(0, 0));
        QApplication::processEvents();
        EXPECT_EQ(PaneStateNow().requested, before);
        QTest::keyClick(input, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), output);
        ASSERT_TRUE(WaitForPane(before));
        PaneState s = PaneStateNow();
        EXPECT_EQ(s.title, "MAP05  \u2014  MAP01 in freedoom2.wad");
        EXPECT_EQ(s.view, "image");
        // Its counts, from the sizes of MAP01's entries in freedoom2's directory.
        std::vector<DirEntry> f2 = ReadDirectory(ReadFileBytes(kFreedoom2));
        auto map01 = std::find_if(f2.begin(), f2.end(), [](const DirEntry &e) { return e.name == "MAP01"; });
        ASSERT_NE(map01, f2.end());
        auto sizeOf = [&](const char *part) {
            for (auto e = map01 + 1; e != f2.end() && e - map01 <= 10; ++e)
                if (e->name == part)
                    return static_cast<std::size_t>(e->length);
            return std::size_t{0};
        };
        EXPECT_EQ(s.describe, "map, Doom format, " + std::to_string(sizeOf("THINGS") / 10) + " things, " +
                                  std::to_string(sizeOf("LINEDEFS") / 14) + " lines, " +
                                  std::to_string(sizeOf("SECTORS") / 26) + " sectors, " +
                                  std::to_string(sizeOf("VERTEXES") / 4) + " vertices");
        // Back to the input list: its cursor, put on its first line as the
        // list takes the focus (listing the WAD again left it on none).
        before = Asked();
        QTest::keyClick(output, Qt::Key_Backtab);
        ASSERT_TRUE(WaitForPane(before));
        EXPECT_EQ(PaneStateNow().title, "PLAYPAL  \u2014  kinds.wad");
    });
}

// A cursor move made while an older preview is still being read wins:
// the older one, coming back later, is dropped.
TEST(Pane, NewerMoveOvertakesAnOlderPreview)
{
    WithPane pane;
    TempDir dir;
    const std::string wad = dir.File("slow.wad");
    // BIG: 30 MB to read (a hole in a sparse file); SMALL: at once.
    const std::int32_t big = 30 << 20;
    WriteFileBytes(wad, Header("PWAD", 2, 12 + 5) + "tiny\n" + DirRecord(64, big, "BIG") + DirRecord(12, 5, "SMALL"));
    ASSERT_EQ(truncate(wad.c_str(), 64 + big), 0);
    TestDriver d;
    RunProgram(d, [&] {
        ListWad(wad);
        Activate(Main);
        QListView *input = ListViewOf(GetDlgItem(MCHandle, IDC_INPUT_LIST));
        input->setFocus(Qt::TabFocusReason);
        for (int round = 0; round < 3; ++round) {
            std::uint64_t asked = Asked();
            QTest::keyClick(input, Qt::Key_Home); // BIG
            QApplication::processEvents();          // its preview asked for
            QTest::keyClick(input, Qt::Key_End);  // SMALL, before BIG is back
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    PaneState s = PaneStateNow();
                    return s.requested >= asked + 2 && s.paintedGeneration == s.requested && s.decoding == 0;
                },
                30000));
            EXPECT_EQ(PaneStateNow().title, "SMALL  \u2014  slow.wad") << "round " << round;
            EXPECT_EQ(PaneStateNow().describe, "text, 5 bytes, 1 lines");
        }
    });
}

// The pane at 1x draws each picture exactly as `drelko show WAD:NAME OUT.png`
// writes it: every opaque pixel the same colour, every transparent one on
// the checkerboard, the cross-hair through the sprite's origin.
TEST(Pane, PictureAtOneToOneIsWhatDrelkoShowWrites)
{
    WithPane pane;
    TempDir dir;
    const char *const names[] = {"WALL00_3", "POSSA1", "FLAT1", "PLAYPAL", "TITLEPIC"};
    TestDriver d;
    RunProgram(d, [&] {
        ListWad(kFreedoom2);
        Activate(Main);
        QListView *input = ListViewOf(GetDlgItem(MCHandle, IDC_INPUT_LIST));
        input->setFocus(Qt::TabFocusReason);
        PaneButton("1x")->click();
        std::vector<std::string> lines = InputNames();
        for (const char *name : names) {
            SCOPED_TRACE(name);
            std::string png = dir.File(std::string(name) + ".png");
            CommandResult r = RunDrelko({"show", std::string(kFreedoom2) + ":" + name, png}, dir.path);
            ASSERT_EQ(r.status, 0) << r.err;
            QImage shown(QString::fromStdString(png));
            ASSERT_FALSE(shown.isNull());
            shown = shown.convertToFormat(QImage::Format_ARGB32);

            auto line = std::find(lines.begin(), lines.end(), name);
            ASSERT_NE(line, lines.end());
            std::uint64_t asked = Asked();
            SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETCARETINDEX, static_cast<WPARAM>(line - lines.begin()), 0);
            ASSERT_TRUE(WaitForPane(asked));
            ASSERT_EQ(PaneStateNow().view, "image") << PaneStateNow().describe;
            QRect at = PaneImageRect();
            ASSERT_EQ(at.size(), shown.size());
            QImage screen = PaneImageView()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_TRUE(screen.rect().contains(at));
            int crossX = -1, crossY = -1;
            bool cross = PaneCrossHair(&crossX, &crossY);
            // Pictures in the Doom format have offsets; flats and palettes none.
            EXPECT_EQ(cross, std::string(name) != "FLAT1" && std::string(name) != "PLAYPAL");
            int opaque = 0, clear = 0, wrong = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    QPoint p = at.topLeft() + QPoint(x, y);
                    if (cross && (p.x() == crossX || p.y() == crossY)) {
                        wrong += screen.pixel(p) != qRgb(0xFF, 0x00, 0xFF);
                        continue;
                    }
                    QRgb want = shown.pixel(x, y), got = screen.pixel(p);
                    if (qAlpha(want) == 255) {
                        ++opaque;
                        wrong += (want & 0xFFFFFF) != (got & 0xFFFFFF);
                    } else {
                        ++clear;
                        wrong += got != qRgb(0xFF, 0xFF, 0xFF) && got != qRgb(0xCC, 0xCC, 0xCC);
                    }
                }
            EXPECT_EQ(wrong, 0) << opaque << " opaque and " << clear << " transparent pixels compared";
            EXPECT_GT(opaque, 0);
            if (std::string(name) == "POSSA1") {
                // The origin: left offset across, top offset down from the picture's corner.
                EXPECT_GT(clear, 0);
                int left = 0, top = 0;
                std::string desc = PaneStateNow().describe;
                ASSERT_EQ(std::sscanf(desc.substr(desc.find("offsets ")).c_str(), "offsets %d,%d", &left, &top), 2) << desc;
                EXPECT_EQ(QPoint(crossX, crossY), at.topLeft() + QPoint(left, top));
            }
        }
    });
}

// View > Preview (F3) hides the pane and the lists take the window's whole width,
// as they have without one; shown again, the pane is back beside them, the
// panel keeps at least its smallest size, and a wider window widens both.
TEST(Pane, ViewPreviewHidesAndShowsIt)
{
    WithPane pane;
    TestDriver d;
    RunProgram(d, [&] {
        Activate(Main);
        auto *frame = static_cast<QMainWindow *>(FrameOf(Main));
        QWidget *client = WidgetOf(Main), *panel = WidgetOf(MCHandle);
        QWidget *preview = PaneWidget();
        ASSERT_TRUE(preview);
        // F3, pressed in the input list; and the menu's item.
        QWidget *input = Control(MCHandle, IDC_INPUT_LIST);
        input->setFocus(Qt::TabFocusReason);
        auto menus = frame->menuBar()->actions();
        ASSERT_EQ(menus.size(), 3);
        QAction *item = menus[2]->menu()->actions().at(0);
        bool byKey = true;
        auto toggle = [&] {
            if (byKey)
                QTest::keyClick(input, Qt::Key_F3);
            else
                item->trigger();
            byKey = !byKey;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isVisible() && preview->width() >= 280; }));
        EXPECT_GE(client->width(), 640);
        EXPECT_GE(frame->minimumWidth(), 640 + 280);
        auto laidOut = [&] { return panel->size() == client->size(); };

        toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->isVisible() && laidOut() && client->width() == frame->centralWidget()->width(); }));
        EXPECT_FALSE(PreviewPaneShown());
        EXPECT_EQ(frame->minimumSize(), QSize(640, 480));
        QWidget *in = Control(MCHandle, IDC_INPUT_LIST), *out = Control(MCHandle, IDC_OUTPUT_LIST);
        // The lists share the whole width as they do without a pane.
        EXPECT_GT(out->geometry().right(), frame->width() - 30);
        int inWidth = in->width();

        toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isVisible() && laidOut(); }));
        EXPECT_TRUE(PreviewPaneShown());
        EXPECT_LT(in->width(), inWidth);
        EXPECT_GE(client->width(), 640);
        EXPECT_GE(preview->width(), 280);
        EXPECT_LE(preview->geometry().left(), frame->width());

        // A wider window: the pane keeps its share of the width.
        auto *splitter = static_cast<QSplitter *>(frame->centralWidget());
        auto share = [&] { return double(preview->width()) / (splitter->width() - splitter->handleWidth()); };
        const double before = share();
        const int wide = frame->width() + 500;
        frame->resize(wide, frame->height());
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame->width() == wide && std::abs(share() - before) < 0.01 && laidOut(); }))
            << "share " << share() << " was " << before;
        EXPECT_GT(preview->width(), 280 + 100);
    });
}
