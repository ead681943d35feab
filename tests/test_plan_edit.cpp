// Remove, Move Up/Down, moving lines to a drop position, and Undo/Redo of
// every kind of change to the plan, on the headless back end.
#include "support.h"

#include "plan/edit.h"
#include "plan/history.h"

#include <cstring>

namespace {

// What a person and a build see of the plan: the lines, each entry's
// record, and the registry's paths.
struct PlanState {
    std::vector<std::string> lines;
    std::vector<std::string> records; // name field, OrigName, source path, start, length
    std::vector<std::string> registry;
    bool operator==(const PlanState &) const = default;
};

PlanState State()
{
    PlanState s;
    s.lines = ListLines(IDC_OUTPUT_LIST);
    for (const OutputResource &r : OutputNodes()) {
        char path[PATH_BUF] = {};
        GetWadNameByIndex(r.nameoffset, path, sizeof path);
        s.records.push_back(std::string(r.rsrc.name, 8) + "|" + r.OrigName + "|" + path + "|" +
                            std::to_string(r.rsrc.start) + "|" + std::to_string(r.rsrc.length));
    }
    s.registry = WadNamesFrom(0);
    return s;
}

std::vector<std::string> Names()
{
    std::vector<std::string> out;
    for (const OutputResource &r : OutputNodes()) {
        char n[9];
        CopyResourceName(n, r.rsrc.name);
        out.push_back(n);
    }
    return out;
}

// Lines show their entry's current name and its source, line for line.
void ExpectLinesMatchNodes()
{
    std::vector<std::string> lines = ListLines(IDC_OUTPUT_LIST);
    std::vector<OutputResource> nodes = OutputNodes();
    ASSERT_EQ(lines.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        char name[9];
        CopyResourceName(name, nodes[i].rsrc.name);
        char path[PATH_BUF] = {};
        GetWadNameByIndex(nodes[i].nameoffset, path, sizeof path);
        std::string n = name;
        n.resize(std::max<std::size_t>(n.size(), 8), ' ');
        EXPECT_EQ(lines[i], n + " -- " + path) << "line " << i;
    }
}

void Deselect() { SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, FALSE, LBRange(0, 1 << 30)); }

void SelectOutput(const std::vector<int> &lines)
{
    Deselect();
    SelectLines(IDC_OUTPUT_LIST, lines);
}

struct Sources {
    TempDir dir;
    std::string a = dir.File("a.wad"), b = dir.File("b.wad"), c = dir.File("c.wad");
    Sources()
    {
        // Replaces and appends by turns, one of them replacing a line the
        // same Transfer appended.
        WriteFileBytes(c, MakeWad({{"NEW1", "n1"}, {"BBB", "b3"}, {"NEW2", "n2"}, {"new1", "n3"}, {"CCC", "c3"}}));
        WriteFileBytes(a, MakeWad(Concat({{{"AAA", "a1"}, {"BBB", "b1"}, {"E1M1", ""}}, MapLumps("E1M1"),
                                          {{"CCC", "c1"}, {"DDD", "d1"}, {"EEE", "e1"}}})));
        WriteFileBytes(b, MakeWad(Concat({{{"BBB", "b2"}, {"E1M2", ""}}, MapLumps("E1M2"), {{"FFF", "f2"}}})));
    }
};

TEST(PlanEdit, RemoveKeepsSourcesAndTheSameNameRule)
{
    Sources s;
    TestDriver d;
    RunProgram(d, [&] {
        TransferAll(s.a); // AAA BBB E1M1 CCC DDD EEE
        TransferNames(s.b, {"FFF"});
        SelectOutput({1, 3, 4});
        RemoveOutput();
        EXPECT_EQ(Names(), (std::vector<std::string>{"AAA", "E1M1", "EEE", "FFF"}));
        ExpectLinesMatchNodes();
        EXPECT_TRUE(SelectedLines(IDC_OUTPUT_LIST).empty());
        // Later transfers still find the same name where it now stands.
        TransferNames(s.b, {"BBB"});
        EXPECT_EQ(Names(), (std::vector<std::string>{"AAA", "E1M1", "EEE", "FFF", "BBB"}));
        TransferNames(s.a, {"EEE"});
        EXPECT_EQ(Names(), (std::vector<std::string>{"AAA", "E1M1", "EEE", "FFF", "BBB"}));
        ExpectLinesMatchNodes();
        EXPECT_EQ(OutputNodes()[4].nameoffset, 2u); // b.wad's second registration

        // Nothing selected: the panel's own message, nothing removed.
        d.boxes.clear();
        Deselect();
        RemoveOutput();
        EXPECT_EQ(d.BoxTexts(), std::vector<std::string>{"No Entries Selected"});
        EXPECT_EQ(OutputNodes().size(), 5u);

        // A build after removals has each entry's own data, maps included.
        SelectOutput({0, 2, 3, 4});
        RemoveOutput();
        std::string out = s.dir.File("out.wad");
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        Press(IDC_BUILD);
        EXPECT_EQ(ReadFileBytes(out), ExpectedPwad(Concat({{{"E1M1", ""}}, MapLumps("E1M1")})));
    });
}

TEST(PlanEdit, MovesKeepOrderAndStopAtTheEdges)
{
    struct Case {
        const char *what;
        std::vector<int> selected;
        int move; // -1 up, +1 down, else drop before line move - 100
        std::string order;
        std::vector<int> selectedAfter;
    } cases[] = {
        {"one up", {2}, -1, "ACBDEF", {1}},
        {"one down", {2}, 1, "ABDCEF", {3}},
        {"top stays", {0}, -1, "ABCDEF", {0}},
        {"bottom stays", {5}, 1, "ABCDEF", {5}},
        {"apart up", {1, 3, 5}, -1, "BADCFE", {0, 2, 4}},
        {"held back at the top", {0, 1, 3}, -1, "ABDCEF", {0, 1, 2}},
        {"held back at the bottom", {2, 4, 5}, 1, "ABDCEF", {3, 4, 5}},
        {"run down", {1, 2}, 1, "ADBCEF", {2, 3}},
        {"drop at the end", {0, 2}, 106, "BDEFAC", {4, 5}},
        {"drop at the top", {3, 5}, 100, "DFABCE", {0, 1}},
        {"drop in the middle", {0, 5}, 103, "BCAFDE", {2, 3}},
        {"drop onto itself", {2, 3}, 103, "ABCDEF", {2, 3}},
        {"drop between its own lines", {1, 4}, 103, "ACBEDF", {2, 3}},
    };
    TempDir dir;
    std::string wad = dir.File("six.wad");
    WriteFileBytes(wad, MakeWad({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}, {"F", "6"}}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDriver d;
        RunProgram(d, [&] {
            TransferAll(wad);
            SelectOutput(c.selected);
            if (c.move == -1)
                MoveOutputUp();
            else if (c.move == 1)
                MoveOutputDown();
            else
                MoveOutputLines(c.selected, c.move - 100);
            std::string order;
            for (const std::string &n : Names())
                order += n;
            EXPECT_EQ(order, c.order);
            EXPECT_EQ(SelectedLines(IDC_OUTPUT_LIST), c.selectedAfter);
            ExpectLinesMatchNodes();
            // No change is no step.
            EXPECT_EQ(PlanUndoSteps(), std::string(c.order) == "ABCDEF" ? 1u : 2u);
            // The same-name rule follows the lines to their new places.
            TransferNames(wad, {"C"});
            EXPECT_EQ(Names().size(), 6u);
            ExpectLinesMatchNodes();
        });
    }
}

// Every kind of change, undone and redone: the plan each time exactly as it was.
TEST(PlanUndo, EveryKindOfChange)
{
    Sources s;
    struct Case {
        const char *what;
        std::function<void(TestDriver &)> change;
    } cases[] = {
        {"transfer (appends and a replace)", [&](TestDriver &) { TransferNames(s.b, {"BBB", "FFF"}); }},
        {"transfer (replaces and appends by turns)", [&](TestDriver &) { TransferAll(s.c); }},
        {"rename two", [&](TestDriver &d) {
             SelectOutput({0, 2});
             d.Answer("X1");
             d.Answer("X2");
             Press(IDC_RENAME);
         }},
        {"rename cancelled half way", [&](TestDriver &d) {
             SelectOutput({0, 2});
             d.Answer("X1");
             d.Answer(std::nullopt);
             Press(IDC_RENAME);
         }},
        {"remap (bytes after the name kept)", [&](TestDriver &d) {
             SelectOutput({2, 3, 4});
             d.Answer("7");
             Press(IDC_REMAP);
         }},
        {"clear", [&](TestDriver &) { Press(IDC_CLEAR); }},
        {"remove", [&](TestDriver &) {
             SelectOutput({0, 3});
             RemoveOutput();
         }},
        {"move up", [&](TestDriver &) {
             SelectOutput({1, 4});
             MoveOutputUp();
         }},
        {"move down", [&](TestDriver &) {
             SelectOutput({1, 4});
             MoveOutputDown();
         }},
        {"drop", [&](TestDriver &) { MoveOutputLines({4, 0}, 3); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDriver d;
        RunProgram(d, [&] {
            TransferAll(s.a);
            TransferNames(s.b, {"E1M2"});
            {
                // A name with bytes after its end, as ReMap leaves them.
                OutputResource rec{};
                GetOutputResourceData(3, &rec);
                std::memcpy(rec.rsrc.name, "LONGNAME", 8);
                RenameOutputResource(rec, 3);
            }
            ReplaceOutputLine(3, "LONGNAME", OutputNodes()[3].nameoffset);
            PlanState before = State();
            std::size_t steps = PlanUndoSteps();
            c.change(d);
            PlanState after = State();
            ASSERT_NE(after, before);
            EXPECT_EQ(PlanUndoSteps(), steps + 1);
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(UndoPlan());
                EXPECT_EQ(State(), before);
                ExpectLinesMatchNodes();
                ASSERT_TRUE(RedoPlan());
                EXPECT_EQ(State(), after);
                ExpectLinesMatchNodes();
            }
            // Undo all the way, then redo all the way.
            while (UndoPlan()) {
            }
            EXPECT_TRUE(OutputNodes().empty());
            EXPECT_TRUE(WadNamesFrom(0).empty());
            while (RedoPlan()) {
            }
            EXPECT_EQ(State(), after);
        });
    }
}

// A Transfer with nothing selected registers its WAD and changes no line:
// no step of its own, and undoing and redoing around it keeps every index.
TEST(PlanUndo, RegistrationsWithoutLinesAndANewStepAfterUndo)
{
    Sources s;
    TestDriver d;
    RunProgram(d, [&] {
        TransferNames(s.a, {"AAA"});
        ListWad(s.b);
        Press(IDC_TRANSFER); // "No Entries Selected"
        EXPECT_EQ(WadNameCount(), 2u);
        EXPECT_EQ(PlanUndoSteps(), 1u);
        TransferNames(s.b, {"FFF"});
        PlanState two = State();
        EXPECT_TRUE(UndoPlan());
        EXPECT_TRUE(UndoPlan());
        EXPECT_FALSE(UndoPlan());
        ListWad(s.b);
        Press(IDC_TRANSFER); // registers again, nothing selected
        EXPECT_TRUE(RedoPlan());
        EXPECT_TRUE(RedoPlan());
        EXPECT_EQ(State(), two);
        ExpectLinesMatchNodes();

        // A new change drops what could be redone.
        EXPECT_TRUE(UndoPlan());
        TransferNames(s.a, {"CCC"});
        EXPECT_FALSE(CanRedoPlan());
        EXPECT_EQ(Names(), (std::vector<std::string>{"AAA", "CCC"}));
        ExpectLinesMatchNodes();
    });
}

TEST(PlanUndo, SavedStateAndStepCost)
{
    TempDir dir;
    std::vector<Lump> many;
    many.reserve(5000);
    for (int i = 0; i < 5000; ++i)
        many.push_back({"L" + std::to_string(i), "x"});
    std::string wad = dir.File("many.wad");
    WriteFileBytes(wad, MakeWad(many));
    TestDriver d;
    RunProgram(d, [&] {
        EXPECT_FALSE(PlanModified());
        TransferAll(wad);
        EXPECT_TRUE(PlanModified());
        MarkPlanSaved();
        EXPECT_FALSE(PlanModified());
        std::size_t bytes = PlanHistoryBytes();
        SelectOutput({10});
        MoveOutputDown();
        SelectOutput({20});
        RemoveOutput();
        d.Answer("ONE");
        SelectOutput({30});
        Press(IDC_RENAME);
        // Three one-line changes on a 5,000-line plan cost a few hundred bytes, not the list.
        EXPECT_LT(PlanHistoryBytes() - bytes, 3 * 1024u);
        EXPECT_TRUE(PlanModified());
        UndoPlan();
        UndoPlan();
        UndoPlan();
        EXPECT_FALSE(PlanModified());
        UndoPlan();
        EXPECT_TRUE(PlanModified());
        RedoPlan();
        EXPECT_FALSE(PlanModified());
        // Saved, undone, then changed otherwise: the saved state is gone.
        UndoPlan();
        SelectOutput({0});
        RemoveOutput();
        EXPECT_TRUE(PlanModified());
    });
}

} // namespace
