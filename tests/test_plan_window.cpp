// The plan in the window on Qt: real drop events (input lines on the output
// list, output lines within it, WAD and plan files from a file manager, a
// drag from another program refused), the question before unsaved changes
// go, answered on Qt's own message box, and input met during a build
// dropped.
#include "support.h"

#include "plan/history.h"
#include "plan/planfile.h"
#include "platform/qt/qtaccess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <unistd.h>

namespace {

QListView *View(int id) { return ListViewOf(GetDlgItem(MCHandle, id)); }

// What a drag of a list's lines carries: this program, that list.
QMimeData *LinesFrom(QWidget *source, long long pid = getpid())
{
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-drelko-list-lines"),
                  QByteArray::number(pid) + ':' + QByteArray::number(reinterpret_cast<quintptr>(source)));
    return mime;
}

QMimeData *Files(const std::vector<std::string> &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const std::string &p : paths)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(p)));
    mime->setUrls(urls);
    return mime;
}

// A drag entering `target` at `at` and dropped there, as the window system
// delivers them. Whether the drop was taken.
bool DropOn(QWidget *target, QPoint at, QMimeData *mime)
{
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    bool taken = enter.isAccepted() && drop.isAccepted();
    delete mime;
    return taken;
}

// The point on a list's line `row`, in its upper or lower half.
QPoint OnLine(QListView *view, int row, bool lowerHalf)
{
    QRect r = view->visualRect(view->model()->index(row, 0));
    return QPoint(r.left() + 4, lowerHalf ? r.bottom() - 1 : r.top() + 1);
}

struct Wads {
    TempDir dir;
    std::string a = dir.File("a.wad"), b = dir.File("b.wad");
    Wads()
    {
        WriteFileBytes(a, MakeWad({{"AAA", "1"}, {"BBB", "2"}, {"CCC", "3"}, {"DDD", "4"}}));
        WriteFileBytes(b, MakeWad({{"BBB", "b"}, {"EEE", "e"}}));
    }
};

std::vector<std::string> OutputNames()
{
    std::vector<std::string> names;
    for (const OutputResource &r : OutputNodes())
        names.emplace_back(r.OrigName);
    return names;
}

} // namespace

TEST(PlanDrops, LinesBetweenAndWithinTheLists)
{
    Wads w;
    TestDriver d;
    RunProgram(d, [&] {
        std::size_t boxes = d.boxes.size(); // the start-up notice
        ListWad(w.a);
        QListView *input = View(IDC_INPUT_LIST), *output = View(IDC_OUTPUT_LIST);
        // Input lines dropped on the output list: a Transfer of them.
        SelectLines(IDC_INPUT_LIST, {0, 2});
        EXPECT_TRUE(DropOn(output->viewport(), QPoint(5, 5), LinesFrom(input)));
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"AAA", "CCC"}));
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST)[0], "AAA      -- " + w.a);
        // ... with the same-name rule: BBB from b.wad replaces in place.
        SelectLines(IDC_INPUT_LIST, {1, 3});
        DropOn(output->viewport(), QPoint(5, 5), LinesFrom(input));
        ListWad(w.b);
        SelectLines(IDC_INPUT_LIST, {0});
        DropOn(output->viewport(), QPoint(5, 5), LinesFrom(input));
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"AAA", "CCC", "BBB", "DDD"}));
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST)[2], "BBB      -- " + w.b);
        // Output lines dropped within the list move there: AAA and BBB
        // dropped on DDD's lower half go to the end, in their order.
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, FALSE, LBRange(0, 3));
        SelectLines(IDC_OUTPUT_LIST, {0, 2});
        EXPECT_TRUE(DropOn(output->viewport(), OnLine(output, 3, true), LinesFrom(output)));
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"CCC", "DDD", "AAA", "BBB"}));
        // ... and back on CCC's upper half: to the top.
        EXPECT_TRUE(DropOn(output->viewport(), OnLine(output, 0, false), LinesFrom(output)));
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"AAA", "BBB", "CCC", "DDD"}));
        // Each drop was one step.
        ASSERT_TRUE(UndoPlan());
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"CCC", "DDD", "AAA", "BBB"}));
        ASSERT_TRUE(UndoPlan());
        ASSERT_TRUE(UndoPlan());
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"AAA", "CCC", "BBB", "DDD"}));
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST)[2], "BBB      -- " + w.a);
        // Output lines dropped on the input list, and lines of another
        // program's list: nothing.
        std::vector<std::string> before = ListLines(IDC_OUTPUT_LIST);
        SelectLines(IDC_OUTPUT_LIST, {0});
        DropOn(input->viewport(), QPoint(5, 5), LinesFrom(output));
        EXPECT_FALSE(DropOn(output->viewport(), QPoint(5, 5), LinesFrom(input, getpid() + 1)));
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST), before);
        EXPECT_EQ(InputNames(), (std::vector<std::string>{"BBB", "EEE"}));
        EXPECT_EQ(d.boxes.size(), boxes);
    });
}

TEST(PlanDrops, FilesFromAFileManager)
{
    Wads w;
    std::string plan = w.dir.File("my.plan");
    TestDriver d;
    RunProgram(d, [&] {
        // WADs dropped anywhere on the window: the first opens in the input
        // list, as the Open command opens it (a list on the way passes the
        // drop on to the window).
        QWidget *frame = FrameOf(Main);
        EXPECT_TRUE(DropOn(View(IDC_OUTPUT_LIST)->viewport(), QPoint(5, 5), Files({w.b, w.a})));
        EXPECT_EQ(InputNames(), (std::vector<std::string>{"BBB", "EEE"}));
        EXPECT_STREQ(LastWad, w.b.c_str());
        TransferAll(w.b);
        std::string why;
        ASSERT_TRUE(SavePlanBytes(plan, WritePlanText(PlanFromOutput(""), plan), &why)) << why;
        Press(IDC_CLEAR);
        // A plan dropped opens as a plan: with unsaved changes, the
        // question first (Cancel keeps everything).
        d.boxAnswers.push_back(IDCANCEL);
        EXPECT_TRUE(DropOn(frame, QPoint(20, 60), Files({plan})));
        EXPECT_TRUE(OutputNames().empty());
        EXPECT_EQ(d.BoxTexts().back(), "Save changes to the plan Untitled?");
        d.boxAnswers.push_back(IDNO); // Discard
        DropOn(frame, QPoint(20, 60), Files({plan}));
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"BBB", "EEE"}));
        EXPECT_EQ(GetWindowString(Main), "Drelko - my.plan");
        // Text that is no file is not taken.
        auto *text = new QMimeData;
        text->setText(QStringLiteral("hello"));
        EXPECT_FALSE(DropOn(frame, QPoint(20, 60), text));
    });
}

// The question on Qt's own box: Cancel keeps the window and the plan,
// Save asks for a name and writes it, Discard leaves without.
TEST(PlanWindow, SaveDiscardCancelOnTheRealBox)
{
    Wads w;
    std::string saved = w.dir.File("saved.plan");
    struct Case {
        const char *button;
        bool ends;
    } cases[] = {{"Cancel", false}, {"&Save", true}, {"&Discard", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        TestDriver d;
        d.files.push_back(saved);
        std::vector<std::string> buttons;
        std::string text;
        bool windowLeft = true;
        RunProgram(d, [&] {
            TransferAll(w.a);
            EXPECT_EQ(GetWindowString(Main), "Drelko - Untitled *");
            SetUiDriver(nullptr); // the box itself, not the seam
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                text = box->text().toStdString();
                for (QAbstractButton *b : box->buttons())
                    buttons.push_back(b->text().toStdString());
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == QString::fromLatin1(c.button)) {
                        SetUiDriver(&d); // the save dialog through the seam
                        b->click();
                        break;
                    }
            });
            QWidget *frame = FrameOf(Main);
            frame->close(); // the close box
            SetUiDriver(&d);
            windowLeft = IsWindow(Main) != FALSE;
            if (windowLeft) {
                EXPECT_EQ(OutputNames().size(), 4u);
                EXPECT_EQ(GetWindowString(Main), "Drelko - Untitled *");
            }
        });
        EXPECT_EQ(text, "Save changes to the plan Untitled?");
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, (std::vector<std::string>{"&Discard", "&Save", "Cancel"}));
        EXPECT_EQ(windowLeft, !c.ends);
        if (std::string(c.button) == "&Save") {
            std::string bytes = ReadFileBytes(saved);
            EXPECT_EQ(bytes.rfind("# drelko plan 1\n", 0), 0u);
            EXPECT_NE(bytes.find("a.wad:DDD\n"), std::string::npos) << bytes;
        }
    }
}

// Clicks on Clear and Build met while a build runs are dropped, not
// carried out once it ends.
TEST(PlanWindow, ClearClickedDuringABuildDoesNothing)
{
    Wads w;
    struct Clicker : TestDriver {
        QWidget *target = nullptr;
        void TextChanged(HWND hwnd, const char *t) override
        {
            TestDriver::TextChanged(hwnd, t);
            if (!target)
                return;
            // A click as the window system would hold it for later.
            QPoint at = target->rect().center();
            QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, QPointF(at),
                                                                QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                                                                Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at),
                                                                QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                                                                Qt::NoButton, Qt::NoModifier));
            target = nullptr;
        }
    } d;
    std::string out = w.dir.File("out.wad");
    RunProgram(d, [&] {
        TransferAll(w.a);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        d.target = WidgetOf(GetDlgItem(MCHandle, IDC_CLEAR));
        Press(IDC_BUILD);
        QCoreApplication::processEvents();
        EXPECT_EQ(d.target, nullptr); // the click was made during the build
        EXPECT_EQ(OutputNames().size(), 4u);
        EXPECT_EQ(PlanUndoSteps(), 1u);
        // Afterwards a click is a click.
        QWidget *clear = WidgetOf(GetDlgItem(MCHandle, IDC_CLEAR));
        QPoint at = clear->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(clear->mapToGlobal(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(clear->mapToGlobal(at)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(clear, &press);
        QApplication::sendEvent(clear, &release);
        EXPECT_TRUE(OutputNames().empty());
    });
    EXPECT_FALSE(ReadFileBytes(out).empty());
}
