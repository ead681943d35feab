// The program as WinMain starts it: window, notice, panel, Open, Select
// All and De-Select All, and Exit.
#include "support.h"

#include "platform/qt/qtaccess.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

namespace {

// Looks the control up on the panel by its id and returns its Qt list view, for checks that need
// the view itself rather than list-box messages.
QListView *ListView(int id) { return ListViewOf(GetDlgItem(MCHandle, id)); }

// Runs the program under a TestDriver and checks, from inside its running loop, the main window,
// the start-up notice, the panel's controls and layout, and the menu bar; the value RunProgram
// returns is the program's exit code.
TEST(Program, StartsWithWindowNoticeAndPanel)
{
    TestDriver d;
    int code = RunProgram(d, [&] {
        ASSERT_TRUE(IsWindow(Main));
        // Created with its version; once the panel is up, the plan's name.
        EXPECT_EQ(GetWindowString(Main), "Drelko - Untitled");
        QWidget *frame = FrameOf(Main);
        EXPECT_EQ(frame->size(), QSize(640, 480));
        EXPECT_TRUE(frame->isVisible());

        // Exactly one box at start-up: the notice, with no owner and only an OK button, whose text
        // carries DRELKO_VERSION and mentions the documentation.
        ASSERT_EQ(d.boxes.size(), 1u);
        EXPECT_EQ(d.boxes[0].caption, "Drelko");
        EXPECT_EQ(d.boxes[0].owner, nullptr);
        EXPECT_EQ(d.boxes[0].flags, static_cast<UINT>(MB_OK));
        EXPECT_NE(d.boxes[0].text.find(std::string("Version ") + DRELKO_VERSION), std::string::npos);
        EXPECT_NE(d.boxes[0].text.find("documentation"), std::string::npos);

        ASSERT_TRUE(IsWindow(MCHandle));
        // Pairs each panel id with the label its button must show; the loop checks that every one
        // exists, is a QAbstractButton, is visible and leaves at least 4 pixels of width beyond
        // its text.
        struct Control {
            int id;
            const char *text;
        } buttons[] = {
            {IDC_OPEN, "Open Input WAD"}, {IDC_TRANSFER, "Transfer--->"}, {IDC_CLEAR, "Clear"},
            {IDC_RENAME, "Rename"},       {IDC_REMAP, "ReMap"},           {IDC_BUILD, "Build"},
            {IDC_DESELECT_ALL, "De-Select All"}, {IDC_SELECT_ALL, "Select All"},
            {IDC_SELECT_RANGE, "Select Range"},   {IDC_FIND_ENTRY, "Find Entry"},
        };
        for (const Control &c : buttons) {
            HWND b = GetDlgItem(MCHandle, c.id);
            ASSERT_TRUE(b) << c.id;
            auto *qb = qobject_cast<QAbstractButton *>(WidgetOf(b));
            ASSERT_TRUE(qb) << c.id;
            EXPECT_EQ(qb->text().toStdString(), c.text);
            EXPECT_TRUE(qb->isVisible());
            // A label is never clipped by its button.
            EXPECT_LE(qb->fontMetrics().horizontalAdvance(qb->text()), qb->width() - 4) << c.text;
        }
        // Both lists take extended selection, which the click test below relies on for Ctrl+click
        // and Shift+click.
        for (int id : {IDC_INPUT_LIST, IDC_OUTPUT_LIST}) {
            auto *lb = ListView(id);
            ASSERT_TRUE(lb);
            EXPECT_EQ(lb->selectionMode(), QAbstractItemView::ExtendedSelection);
        }
        // The output name is a line edit, so both typed keys and SetDlgItemText reach it.
        EXPECT_TRUE(qobject_cast<QLineEdit *>(WidgetOf(GetDlgItem(MCHandle, IDC_OUTPUT_NAME))));
        // Lists and fields are announced by their labels.
        EXPECT_EQ(WidgetOf(GetDlgItem(MCHandle, IDC_INPUT_LIST))->accessibleName().toStdString(), "Input Wad List");
        EXPECT_EQ(WidgetOf(GetDlgItem(MCHandle, IDC_OUTPUT_LIST))->accessibleName().toStdString(), "Output Wad List");
        EXPECT_EQ(WidgetOf(GetDlgItem(MCHandle, IDC_OUTPUT_NAME))->accessibleName().toStdString(), "Output Wad Name");

        // The panel fills the client area, below the menu.
        RECT rc;
        GetClientRect(Main, &rc);
        QWidget *panel = WidgetOf(MCHandle);
        EXPECT_EQ(panel->pos(), QPoint(0, 0));
        // GetClientRect reports left and top as 0, so right and bottom are the client width and
        // height the panel must match.
        EXPECT_EQ(panel->size(), QSize(rc.right, rc.bottom));

        auto *mw = qobject_cast<QMainWindow *>(frame);
        ASSERT_TRUE(mw);
        // Each item with its underlined letter and its shortcut.
        auto menus = mw->menuBar()->actions();
        ASSERT_EQ(menus.size(), 3);
        // Flattens each item to "text|shortcut", so an item with no shortcut ends in a bare "|",
        // as "E&xit|" does.
        auto items = [](QAction *menu) {
            std::vector<std::string> out;
            for (QAction *a : menu->menu()->actions())
                out.push_back(a->text().toStdString() + "|" + a->shortcut().toString().toStdString());
            return out;
        };
        EXPECT_EQ(menus[0]->text().toStdString(), "&File");
        EXPECT_EQ(items(menus[0]), (std::vector<std::string>{"&Open Plan\u2026|Ctrl+O", "&Save Plan|Ctrl+S",
                                                             "Save Plan &As\u2026|Ctrl+Shift+S", "E&xit|"}));
        EXPECT_EQ(menus[1]->text().toStdString(), "&Edit");
        // Remove carries "\tDel" inside its text rather than as a shortcut, so its shortcut part
        // is empty.
        EXPECT_EQ(items(menus[1]), (std::vector<std::string>{"&Undo|Ctrl+Z", "&Redo|Ctrl+Shift+Z", "Re&move\tDel|",
                                                             "Move U&p|Alt+Up", "Move Do&wn|Alt+Down"}));
        // items() shows only the first shortcut, so this count is what proves Redo has a second
        // one.
        EXPECT_EQ(menus[1]->menu()->actions()[1]->shortcuts().size(), 2); // and Ctrl+Y
        EXPECT_EQ(menus[2]->text().toStdString(), "&View");
        EXPECT_EQ(items(menus[2]), (std::vector<std::string>{"&Preview|F3"}));
    });
    EXPECT_EQ(code, 0);
}

TEST(Program, ExitFromMenuEndsLoopWithZero)
{
    TestDriver d;
    bool after = false;
    int code = RunProgram(d, [&] {
        auto *mw = qobject_cast<QMainWindow *>(FrameOf(Main));
        // Menu 0 is File and its item 3 is E&xit, as the first test lists them.
        mw->menuBar()->actions()[0]->menu()->actions()[3]->trigger();
        // The loop ends only when the posted messages are handled.
        after = IsWindow(MCHandle);
    });
    // Exit ends the loop with code 0, and `after` being true shows the panel still existed right
    // after the trigger returned.
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(after);
}

TEST(Program, OpenListsAndRemembersFolder)
{
    TempDir dir;
    std::string a = dir.File("a.wad");
    WriteFileBytes(a, MakeWad({{"E1M1", ""}, {"THINGS", "t"}, {"PLAYPAL", "p"}}));
    TestDriver d;
    // The driver answers the first open dialog with a and the second with nullopt, which acts as
    // Cancel.
    d.files = {a, std::nullopt};
    RunProgram(d, [&] {
        // Copied before Press, because a successful open overwrites DefWadPath with the chosen
        // file's folder.
        std::string startDir = DefWadPath;
        EXPECT_EQ(startDir.back(), '/');
        Press(IDC_OPEN);
        // THINGS follows the E1M1 marker, so it is map data and hidden; only E1M1 and PLAYPAL are
        // listed.
        EXPECT_EQ(ListLines(IDC_INPUT_LIST), (std::vector<std::string>{"E1M1", "PLAYPAL"}));
        EXPECT_STREQ(LastWad, a.c_str());
        EXPECT_EQ(std::string(DefWadPath), dir.path + "/");

        // The next dialog starts in that folder with the last path; Cancel changes nothing.
        Press(IDC_OPEN);
        ASSERT_EQ(d.openRecords.size(), 2u);
        // The first dialog starts in the original folder, the second in the folder of a with a
        // trailing slash and with a as its initial file.
        EXPECT_EQ(d.openInitialDirs[0], startDir);
        EXPECT_EQ(d.openInitialDirs[1], dir.path + "/");
        EXPECT_EQ(d.openInitialFiles[1], a);
        const OPENFILENAME &ofn = d.openRecords[0];
        EXPECT_EQ(ofn.hwndOwner, MCHandle);
        EXPECT_EQ(d.openTitles[0], "Find DOOM WAD File");
        EXPECT_EQ(d.openFilters[0], "DOOM WAD Files|*.WAD|");
        EXPECT_EQ(ofn.nFilterIndex, 1u);
        EXPECT_EQ(ofn.Flags, static_cast<std::uint32_t>(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
        EXPECT_EQ(d.openDefExts[0], "WAD");
        EXPECT_EQ(ListLines(IDC_INPUT_LIST).size(), 2u);
        EXPECT_EQ(d.boxes.size(), 1u); // the notice only
    });
}

TEST(Program, FailedOpenLeavesEmptyListButKeepsPath)
{
    TempDir dir;
    std::string good = dir.File("good.wad"), bad = dir.File("bad.wad");
    WriteFileBytes(good, MakeWad({{"PLAYPAL", "p"}}));
    WriteFileBytes(bad, "PWAD");
    TestDriver d;
    // Two answers: the first open reads good.wad, the second reads bad.wad, whose four bytes are
    // shorter than a header.
    d.files = {good, bad};
    RunProgram(d, [&] {
        Press(IDC_OPEN);
        Press(IDC_OPEN);
        // The failed read empties the list even though the good file was listed before, while
        // LastWad still takes the bad path.
        EXPECT_TRUE(ListLines(IDC_INPUT_LIST).empty());
        EXPECT_STREQ(LastWad, bad.c_str());
        EXPECT_EQ(d.boxes.back().text, "Can't find WAD Directory!");
    });
}

TEST(Program, SelectAllAndDeselectAllByClicks)
{
    TempDir dir;
    std::string a = dir.File("a.wad");
    WriteFileBytes(a, MakeWad({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}));
    TestDriver d;
    d.files = {a};
    RunProgram(d, [&] {
        auto click = [](int id) {
            // Clicks go through QTest on the real button widgets rather than Press, so the
            // buttons' own click handling is exercised.
            QTest::mouseClick(WidgetOf(GetDlgItem(MCHandle, id)), Qt::LeftButton);
        };
        click(IDC_OPEN);
        click(IDC_SELECT_ALL);
        EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), (std::vector<int>{0, 1, 2, 3}));
        click(IDC_DESELECT_ALL);
        EXPECT_TRUE(SelectedLines(IDC_INPUT_LIST).empty());

        // Extended selection: click, Ctrl+click, Shift+click.
        auto *lb = ListView(IDC_INPUT_LIST);
        // Row centres in viewport coordinates, which is where QTest must click on a list view.
        auto at = [&](int row) { return lb->visualRect(lb->model()->index(row, 0)).center(); };
        QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, at(0));
        QTest::mouseClick(lb->viewport(), Qt::LeftButton, Qt::ControlModifier, at(2));
        EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), (std::vector<int>{0, 2}));
        // A plain click on row 1 drops rows 0 and 2 and makes row 1 the anchor; Shift+click on row
        // 3 then selects 1 through 3.
        QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, at(1));
        QTest::mouseClick(lb->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(3));
        EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(d.boxes.size(), 1u);
    });
}

TEST(Program, ListBoxOperations)
{
    TestDriver d;
    RunProgram(d, [&] {
        // Sends list-box messages straight to the input list, with no WAD loaded.
        auto send = [](UINT m, WPARAM w, LPARAM l) { return SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, m, w, l); };
        // An empty list: a range changes nothing.
        send(LB_SELITEMRANGE, TRUE, LBRange(0, 5));
        EXPECT_EQ(send(LB_GETSELCOUNT, 0, 0), 0);
        for (const char *s : {"zero", "one", "two", "three"})
            send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        send(LB_SELITEMRANGE, TRUE, LBRange(2, 99)); // past the end stops at the last line
        EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), (std::vector<int>{2, 3}));
        // With FALSE, the line given in lParam, here 3, is deselected.
        send(LB_SETSEL, FALSE, 3);
        EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), (std::vector<int>{2}));
        // Inserting at 1 shifts later lines down, so the selected "two" moves from 2 to 3.
        send(LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("new"));
        EXPECT_EQ(ListLines(IDC_INPUT_LIST), (std::vector<std::string>{"zero", "new", "one", "two", "three"}));
        EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), (std::vector<int>{3})); // selection moved with its line
        // Deleting "zero" leaves 4 lines, and the selected "two" moves back to index 2, as checked
        // below.
        send(LB_DELETESTRING, 0, 0);
        EXPECT_EQ(send(LB_GETCOUNT, 0, 0), 4);
        // Room made ahead for lines to come, or refused when there can be none.
        EXPECT_GE(send(LB_INITSTORAGE, 1000, 40000), 1004);
        // Half of the largest WPARAM is refused with LB_ERRSPACE, and the lines stay as they were.
        EXPECT_EQ(send(LB_INITSTORAGE, ~WPARAM{0} / 2, 0), LB_ERRSPACE);
        EXPECT_EQ(ListLines(IDC_INPUT_LIST), (std::vector<std::string>{"new", "one", "two", "three"}));
        int sel[8] = {};
        // The buffer takes up to 8 indexes; the count returned is 1 and the index written is 2.
        EXPECT_EQ(send(LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(sel)), 1);
        EXPECT_EQ(sel[0], 2);
        send(LB_RESETCONTENT, 0, 0);
        EXPECT_EQ(send(LB_GETCOUNT, 0, 0), 0);
    });
}

} // namespace

namespace {

// WaitCursor saves the current cursor in hcurSave and shows the wait cursor; NormCursor puts the
// saved one back. SetCursor returns the cursor it replaces, so each SetCursor call below both sets
// a cursor and reveals the one that was current.
TEST(Program, WaitCursorPairDoesNotNest)
{
    TestDriver d;
    RunProgram(d, [&] {
        HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW), wait = LoadCursor(nullptr, IDC_WAIT);
        ASSERT_NE(arrow, wait);
        SetCursor(arrow);
        WaitCursor();
        EXPECT_EQ(hcurSave, arrow);
        EXPECT_EQ(SetCursor(wait), wait); // the wait cursor is current
        NormCursor();
        EXPECT_EQ(SetCursor(arrow), arrow);
        // A second WaitCursor overwrites the saved cursor.
        WaitCursor();
        // The second call saves the wait cursor itself, so NormCursor restores wait and the later
        // SetCursor(arrow) reports wait.
        WaitCursor();
        NormCursor();
        EXPECT_EQ(SetCursor(arrow), wait);
    });
}

} // namespace
