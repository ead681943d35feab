// What only the Qt back end can show: the prompts' own keys, the panel
// redrawn after a prompt, the progress window on screen, and the typical use
// by clicks on the real widgets.
#include "support.h"

#include "platform/qt/qtaccess.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <cstring>
#include <sys/stat.h>

namespace {

QListView *ListView(int id) { return ListViewOf(GetDlgItem(MCHandle, id)); }

// Counts the paints a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

TEST(Prompts, KeysAndPanelRedraw)
{
    TestDriver d;
    RunProgram(d, [&] {
        // The panel is redrawn after each prompt.
        QWidget *panel = WidgetOf(MCHandle);
        PaintCounter counter;
        QApplication::processEvents();
        panel->installEventFilter(&counter);
        QApplication::processEvents();
        counter.paints = 0;
        d.Answer("x");
        char text[256] = "";
        GetString(text, "Drelko", "q");
        QApplication::processEvents();
        EXPECT_GT(counter.paints, 0);
        counter.paints = 0;
        d.Answer2("a", "b");
        char text1[256] = "";
        GetString2(text, text1, "Drelko", "q", "r");
        QApplication::processEvents();
        EXPECT_GT(counter.paints, 0);
        panel->removeEventFilter(&counter);

        // Enter presses OK and Esc is Cancel, through the dialog's own keys.
        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            d.dialogs.push_back([key](HWND dlg, const char *) {
                SetDlgItemText(dlg, IDC_PROMPT_DATA, "typed");
                QWidget *w = WidgetOf(dlg);
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::sendEvent(w, &press);
            });
        }
        char data[256] = "x";
        EXPECT_EQ(GetString(data, "Drelko", "q"), 1);
        EXPECT_STREQ(data, "typed");
        std::strcpy(data, "x");
        EXPECT_EQ(GetString(data, "Drelko", "q"), 0);
        EXPECT_STREQ(data, "x");
    });
}

TEST(Progress, ExistsBetweenOpenAndClose)
{
    TestDriver d;
    RunProgram(d, [&] {
        EXPECT_EQ(BWHandle, nullptr);
        SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_PROGRESS_OPEN);
        HWND bw = BWHandle;
        ASSERT_TRUE(IsWindow(bw));
        EXPECT_EQ(GetWindowString(bw), "Building New WAD File..Do Not Interrput");
        EXPECT_TRUE(GetDlgItem(bw, IDC_PROGRESS_SOURCE));
        EXPECT_TRUE(GetDlgItem(bw, IDC_PROGRESS_ENTRY));
        EXPECT_TRUE(WidgetOf(bw)->isVisible());
        SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_PROGRESS_CLOSE);
        EXPECT_FALSE(IsWindow(bw));
        // Other values of command 500 are ignored.
        SendMessage(Main, WM_COMMAND, CM_DIALOG, 5);
        EXPECT_EQ(BWHandle, nullptr);
    });
}

// The road of a typical use, by clicks on the real widgets.
TEST(TypicalUse, ClicksFromOpenToBuild)
{
    TempDir dir;
    std::string out = dir.File("NEW.WAD");
    TestDriver d;
    d.files = {std::string(kFreedoom1)};
    std::vector<OutputResource> plan;
    RunProgram(d, [&] {
        auto button = [](int id) { return WidgetOf(GetDlgItem(MCHandle, id)); };
        auto *input = ListView(IDC_INPUT_LIST);
        auto *output = ListView(IDC_OUTPUT_LIST);
        QTest::mouseClick(button(IDC_OPEN), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_GT(input->model()->rowCount(), 100);

        auto clickLine = [](QListView *lb, const QString &name, Qt::KeyboardModifiers mods) {
            QApplication::processEvents();
            QModelIndexList found = lb->model()->match(lb->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                       Qt::MatchStartsWith);
            ASSERT_FALSE(found.isEmpty());
            lb->scrollTo(found[0]);
            QTest::mouseClick(lb->viewport(), Qt::LeftButton, mods, lb->visualRect(found[0]).center());
        };
        clickLine(input, "E1M1", {});
        clickLine(input, "PLAYPAL", Qt::ControlModifier);
        QTest::mouseClick(button(IDC_TRANSFER), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(output->model()->rowCount(), 2);

        clickLine(output, "E1M1", {});
        d.Answer("1");
        QTest::mouseClick(button(IDC_REMAP), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(output->model()->index(0, 0).data().toString().startsWith("MAP01    -- "));

        auto *name = qobject_cast<QLineEdit *>(button(IDC_OUTPUT_NAME));
        name->setFocus();
        QTest::keyClicks(name, QString::fromStdString(out));
        QTest::mouseClick(button(IDC_BUILD), Qt::LeftButton);
        plan = OutputNodes();
    });
    // The confirmation only: no warnings.
    ASSERT_EQ(d.boxes.size(), 2u);
    EXPECT_NE(d.boxes[1].text.find("MAPXX"), std::string::npos);

    // MAP01 with E1M1's ten map-data entries, then PLAYPAL, byte for byte.
    std::string src = ReadFileBytes(kFreedoom1);
    std::string built = ReadFileBytes(out);
    ASSERT_GE(built.size(), 12u);
    ASSERT_EQ(built.substr(0, 4), "PWAD");
    std::vector<DirEntry> builtDir = ReadDirectory(built), srcDir = ReadDirectory(src);
    ASSERT_EQ(builtDir.size(), 12u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < builtDir.size(); ++i) {
        const DirEntry &e = builtDir[i];
        names.push_back(e.name);
        // Find the source record: after E1M1 for map data, by name otherwise.
        std::string want = i == 0 ? "E1M1" : e.name;
        bool afterE1M1 = false;
        for (const DirEntry &s : srcDir) {
            afterE1M1 = afterE1M1 || s.name == "E1M1";
            if (s.name == want && (i == 0 || i == 11 || afterE1M1)) {
                EXPECT_EQ(e.length, s.length) << want;
                EXPECT_EQ(EntryData(built, e), EntryData(src, s)) << want;
                break;
            }
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MAP01", "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                               "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP", "PLAYPAL"}));
}

// The window on Qt and the drelko command on the headless back end, given
// the same plan, list the same lines and write the same bytes.
TEST(CommandLineAndWindow, SamePlanSameBytes)
{
    TempDir dir;
    const std::string wad = kFreedoom1;
    std::vector<std::string> windowList;
    TestDriver d;
    RunProgram(d, [&] {
        ListWad(wad);
        windowList = ListLines(IDC_INPUT_LIST);
        auto select = [](const char *name) {
            std::vector<std::string> lines = ListLines(IDC_INPUT_LIST);
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i] == name)
                    SelectLines(IDC_INPUT_LIST, {static_cast<int>(i)});
        };
        for (const char *name : {"E1M1", "E1M2", "PLAYPAL"})
            select(name);
        Press(IDC_TRANSFER);
        SelectLines(IDC_OUTPUT_LIST, {0, 1});
        d.Answer("1");
        Press(IDC_REMAP);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, dir.File("window.wad").c_str());
        Press(IDC_BUILD);
    });
    CommandResult listed = RunDrelko({"list", wad}, dir.path);
    ASSERT_EQ(listed.status, 0);
    std::string expectedList;
    for (const std::string &line : windowList)
        expectedList += line + "\n";
    EXPECT_EQ(listed.out, expectedList);

    CommandResult built =
        RunDrelko({"build", "--remap", "1", "cli.wad", wad + ":E1M1", wad + ":E1M2", wad + ":PLAYPAL"}, dir.path);
    ASSERT_EQ(built.status, 0) << built.err;
    std::string fromWindow = ReadFileBytes(dir.File("window.wad"));
    ASSERT_GT(fromWindow.size(), 1000u);
    EXPECT_EQ(ReadFileBytes(dir.File("cli.wad")), fromWindow);
}

// A line wider than its list scrolls sideways to its end; nothing is cut.
TEST(Lists, WholeLinesScrollSideways)
{
    TempDir dir;
    std::string deep = dir.File(std::string(120, 'f') + "-a-folder-with-a-long-name");
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    std::string src = deep + "/source.wad";
    WriteFileBytes(src, MakeWad({{"PLAYPAL", "p"}}));
    TestDriver d;
    RunProgram(d, [&] {
        TransferAll(src);
        QListView *out = ListView(IDC_OUTPUT_LIST);
        QApplication::processEvents();
        QModelIndex line = out->model()->index(0, 0);
        QString text = line.data().toString();
        ASSERT_TRUE(text.endsWith("/source.wad"));
        EXPECT_EQ(out->textElideMode(), Qt::ElideNone);
        int width = out->fontMetrics().horizontalAdvance(text);
        EXPECT_GE(out->visualRect(line).width(), width);
        QScrollBar *bar = out->horizontalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum());
        // Scrolled to the end, the line's end is inside the list.
        EXPECT_LE(out->visualRect(line).left() + width, out->viewport()->width());
    });
}

// Entry names are bytes: every byte from 0x01 to 0xFF is listed, shown one
// character each, transferred, renamed with OK and no edit through the
// real field, and built unchanged.
TEST(Names, EveryByteRoundTrips)
{
    std::vector<Lump> lumps;
    for (int first = 1; first <= 0xFF; first += 7) {
        std::string name = "Q";
        for (int b = first; b < first + 7 && b <= 0xFF; ++b)
            name += static_cast<char>(b);
        lumps.push_back({name, "data of " + std::to_string(first)});
    }
    TempDir dir;
    std::string src = dir.File("bytes.wad"), out = dir.File("out.wad");
    WriteFileBytes(src, MakeWad(lumps));
    TestDriver d;
    std::vector<std::string> shownInField;
    for (std::size_t i = 0; i < lumps.size(); ++i)
        d.dialogs.push_back([&](HWND dlg, const char *) {
            shownInField.push_back(static_cast<QLineEdit *>(WidgetOf(GetDlgItem(dlg, IDC_PROMPT_DATA)))->text().toStdString());
            PressDialogButton(dlg, IDOK);
        });
    RunProgram(d, [&] {
        TransferAll(src);
        std::vector<std::string> lines = ListLines(IDC_INPUT_LIST);
        ASSERT_EQ(lines.size(), lumps.size());
        for (std::size_t i = 0; i < lumps.size(); ++i)
            EXPECT_EQ(lines[i], BytesAsText(lumps[i].name.data(), lumps[i].name.size())) << i;
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, TRUE, LBRange(0, static_cast<int>(lumps.size())));
        Press(IDC_RENAME);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        Press(IDC_BUILD);
    });
    ASSERT_EQ(shownInField.size(), lumps.size());
    // Control bytes are visible: no character in the field is a control character.
    for (const std::string &shown : shownInField)
        for (QChar c : QString::fromStdString(shown))
            EXPECT_FALSE(c.category() == QChar::Other_Control) << shown;
    EXPECT_EQ(d.boxes.size(), 1u); // the start-up notice only
    EXPECT_EQ(ReadFileBytes(out), ExpectedPwad(lumps));
}

// The real open dialog: its filter as written, matching in any letter case,
// and every column readable at its opening size.
TEST(OpenDialog, FilterAndColumns)
{
    TempDir dir;
    for (const char *name : {"lower.wad", "UPPER.WAD", "Mixed.Wad", "notes.txt"})
        WriteFileBytes(dir.File(name), "x");
    TestDriver d;
    QStringList filters, shown;
    bool columnsWhole = false;
    RunProgram(d, [&] {
        std::snprintf(DefWadPath, sizeof DefWadPath, "%s/", dir.path.c_str());
        SetUiDriver(nullptr);
        QTimer::singleShot(0, [&] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            filters = dlg->nameFilters();
            auto *view = dlg->findChild<QTreeView *>(QStringLiteral("treeView"));
            auto *model = dlg->findChild<QFileSystemModel *>();
            ASSERT_TRUE(view && model);
            EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 3; }));
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                shown << view->model()->index(r, 0, view->rootIndex()).data().toString();
            // The columns are sized as the folder's details arrive: wait until
            // every one reads whole, or fail after the usual wait.
            auto allWhole = [&] {
                for (int c = 1; c < view->header()->count(); ++c)
                    for (int r = 0; r < view->model()->rowCount(view->rootIndex()) && !view->header()->isSectionHidden(c); ++r) {
                        QString text = view->model()->index(r, c, view->rootIndex()).data().toString();
                        if (view->fontMetrics().horizontalAdvance(text) > view->header()->sectionSize(c))
                            return false;
                    }
                return true;
            };
            columnsWhole = QTest::qWaitFor(allWhole);
            dlg->reject();
        });
        Press(IDC_OPEN);
        SetUiDriver(&d);
    });
    EXPECT_EQ(filters, QStringList{QStringLiteral("DOOM WAD Files (*.WAD)")});
    shown.sort(Qt::CaseInsensitive);
    EXPECT_EQ(shown, (QStringList{"lower.wad", "Mixed.Wad", "UPPER.WAD"}));
    EXPECT_TRUE(columnsWhole);
}

} // namespace
