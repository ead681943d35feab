// The plan file: a plan made in the window through every kind of change,
// saved, built by `drelko build @PLAN` to the window's bytes, reopened
// into the same lines, moved with its sources; hostile and stale plans.
#include "support.h"

#include "plan/edit.h"
#include "plan/history.h"
#include "plan/planfile.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void SelectOutput(const std::vector<int> &lines)
{
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, FALSE, LBRange(0, 1 << 30));
    SelectLines(IDC_OUTPUT_LIST, lines);
}

void TransferLines(const std::string &wad, const std::vector<int> &lines)
{
    ListWad(wad);
    SelectLines(IDC_INPUT_LIST, lines);
    Press(IDC_TRANSFER);
}

bool SavePlan(const std::string &path, const std::string &output)
{
    std::string why;
    bool ok = SavePlanBytes(path, WritePlanText(PlanFromOutput(output), path), &why);
    EXPECT_TRUE(ok) << why;
    return ok;
}

// Opens a plan as the window does; the problems found, if any.
std::vector<std::string> OpenPlan(const std::string &path)
{
    std::string text, why;
    PlanDocument doc;
    EXPECT_TRUE(ReadPlanBytes(path, &text, &why)) << why;
    EXPECT_TRUE(ReadPlanText(text, path, &doc, &why)) << why;
    ResolvedPlan resolved = ResolvePlan(doc);
    if (resolved.problems.empty()) {
        EXPECT_TRUE(OpenResolvedPlan(resolved));
    }
    return resolved.problems;
}

std::string BuildInWindow(const std::string &out)
{
    SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
    Press(IDC_BUILD);
    return ReadFileBytes(out);
}

// A mod folder holding its plan and one source, and a source elsewhere.
struct ModFolder {
    TempDir root, elsewhere;
    std::string mod = root.File("mod");
    std::string a = mod + "/maps/a wad#1.wad"; // a blank and a '#' in the name
    std::string b = elsewhere.File("b.wad");
    std::string plan = mod + "/my.plan";
    ModFolder()
    {
        mkdir(mod.c_str(), 0755);
        mkdir((mod + "/maps").c_str(), 0755);
        // Two PLAYPALs, and a lump named with bytes the plan escapes.
        WriteFileBytes(a, MakeWad(Concat({{{"PLAYPAL", "pal-1"}, {"E1M1", ""}}, MapLumps("E1M1"),
                                          {{"E1M2", ""}}, MapLumps("E1M2"),
                                          {{"PLAYPAL", "pal-2"}, {"VILE[1", "v"}, {"A:B=C@#", "odd"}}})));
        WriteFileBytes(b, MakeWad(Concat({{{"THING1", "t1"}, {"MAP07", ""}}, MapLumps("MAP07"),
                                          {{"COLORMAP", "cm"}, {"DEMO1", "d"}}})));
    }
};

// The window through every kind of change; the lines it ends with.
std::vector<std::string> MakePlan(const ModFolder &m, TestDriver &d)
{
    TransferLines(m.a, {1, 2, 3, 4, 5}); // E1M1 E1M2, the second PLAYPAL, VILE[1, A:B=C@#
    TransferLines(m.b, {0, 1, 2, 3});     // THING1 MAP07 COLORMAP DEMO1
    SelectOutput({0, 2});                 // E1M1 and PLAYPAL: MAP01, and MAP02 with PLAYPAL's last bytes after it
    d.Answer("1");
    Press(IDC_REMAP);
    SelectOutput({5, 8});
    d.Answer("DUP"); // two entries of one name: a saved plan keeps both
    d.Answer("DUP");
    Press(IDC_RENAME);
    SelectOutput({4});
    RemoveOutput();      // A:B=C@# goes... and comes back by undo
    UndoPlan();
    SelectOutput({7});
    MoveOutputUp();
    MoveOutputLines({0}, 9); // MAP01 to the end
    Press(IDC_CLEAR);
    UndoPlan();
    return ListLines(IDC_OUTPUT_LIST);
}

TEST(PlanFile, WindowPlanBuildsTheSameBytesFromTheCommandLineAndReopens)
{
    ModFolder m;
    TestDriver d;
    std::string windowBytes, saved;
    std::vector<std::string> lines;
    RunProgram(d, [&] {
        lines = MakePlan(m, d);
        ASSERT_EQ(lines.size(), 9u);
        windowBytes = BuildInWindow(m.root.File("window.wad"));
        ASSERT_FALSE(windowBytes.empty());
        ASSERT_TRUE(SavePlan(m.plan, m.mod + "/cli.wad"));
    });
    saved = ReadFileBytes(m.plan);
    // Inside the plan's folder relative, outside in full; the second
    // PLAYPAL by its number; names as they are now.
    EXPECT_EQ(saved.rfind("# drelko plan 1\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("\n--output cli.wad\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nmaps/a wad%231.wad:PLAYPAL@2=MAP02%00L\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nmaps/a wad%231.wad:A%3AB%3DC%40%23\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n" + m.b + ":THING1=DUP\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\n" + m.b + ":DEMO1=DUP\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nmaps/a wad%231.wad:E1M1=MAP01\n"), std::string::npos) << saved;

    CommandResult r = RunDrelko({"build", "@my.plan"}, m.mod);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(m.mod + "/cli.wad"), windowBytes);
    // OUT on the command line wins over the plan's.
    r = RunDrelko({"build", "other.wad", "@" + m.plan}, m.root.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(m.root.File("other.wad")), windowBytes);

    // Reopened: the same lines and bytes; saved again: the same file.
    RunProgram(d, [&] {
        EXPECT_TRUE(OpenPlan(m.plan).empty());
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST), lines);
        EXPECT_EQ(BuildInWindow(m.root.File("again.wad")), windowBytes);
        ASSERT_TRUE(SavePlan(m.plan, m.mod + "/cli.wad"));
        EXPECT_EQ(ReadFileBytes(m.plan), saved);
        // Open Plan is one step: undone, the list as before.
        UndoPlan();
        EXPECT_TRUE(ListLines(IDC_OUTPUT_LIST).empty());
    });

    // The mod folder moved: its own source found beside the plan.
    std::string moved = m.root.File("moved");
    ASSERT_EQ(std::rename(m.mod.c_str(), moved.c_str()), 0);
    r = RunDrelko({"build", "@" + moved + "/my.plan"}, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(moved + "/cli.wad"), windowBytes);
}

// A saved plan is read by the command line's one plan-file reader: with a
// BOM and CRLF, from standard input, included by another plan file; its
// lines count toward the reader's bound.
TEST(PlanFile, SavedPlansThroughTheCommandLinesReader)
{
    ModFolder m;
    TestDriver d;
    std::string windowBytes;
    RunProgram(d, [&] {
        MakePlan(m, d);
        windowBytes = BuildInWindow(m.root.File("window.wad"));
        ASSERT_TRUE(SavePlan(m.plan, ""));
    });
    std::string saved = ReadFileBytes(m.plan);
    std::string crlf = "\xEF\xBB\xBF";
    for (char c : saved)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteFileBytes(m.mod + "/crlf.plan", crlf);
    WriteFileBytes(m.mod + "/outer.plan", "# an older plan file, naming a saved one\n@my.plan\n");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"BOM and CRLF", {"build", "out.wad", "@crlf.plan"}, ""},
        {"standard input, paths against the working folder", {"build", "out.wad", "@-"}, saved},
        {"included by another plan file", {"build", "out.wad", "@outer.plan"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((m.mod + "/out.wad").c_str());
        RunOptions options;
        options.input = c.input;
        CommandResult r = RunDrelkoWith(c.args, m.mod, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFileBytes(m.mod + "/out.wad"), windowBytes);
    }
    // Blank and comment lines count toward the bound as any other's do.
    std::string huge = "# drelko plan 1\n";
    for (std::size_t i = 0; i < kMaxPlanLines; ++i)
        huge += "#\n";
    WriteFileBytes(m.mod + "/huge.plan", huge);
    CommandResult r = RunDrelko({"build", "out.wad", "@huge.plan"}, m.mod);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "drelko: the plan files expand to more than 1000000 arguments\nTry 'drelko --help'.\n");
    // The mark saved entries travel under is no argument of a person's.
    WriteFileBytes(m.mod + "/marked.plan", "\x1F" "entry:/x.wad:E1M1\n");
    for (const std::string &arg : {std::string("\x1F" "entry:/x.wad:E1M1"), std::string("@marked.plan")}) {
        r = RunDrelko({"build", "out.wad", arg}, m.mod);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "drelko: an argument may not begin with a control character\nTry 'drelko --help'.\n");
    }
}

TEST(PlanFile, StaleSourcesAreNamedOnceAndNothingChanges)
{
    ModFolder m;
    TestDriver d;
    RunProgram(d, [&] {
        MakePlan(m, d);
        ASSERT_TRUE(SavePlan(m.plan, ""));
    });
    // b.wad gone; a.wad rewritten without its second PLAYPAL and VILE[1.
    std::remove(m.b.c_str());
    WriteFileBytes(m.a, MakeWad(Concat({{{"PLAYPAL", "pal-1"}, {"E1M1", ""}}, MapLumps("E1M1"),
                                        {{"E1M2", ""}}, MapLumps("E1M2"), {{"A:B=C@#", "odd"}}})));
    RunProgram(d, [&] {
        TransferLines(m.a, {0});
        std::vector<std::string> before = ListLines(IDC_OUTPUT_LIST);
        std::vector<std::string> problems = OpenPlan(m.plan);
        EXPECT_EQ(problems, (std::vector<std::string>{m.a + ": no entry PLAYPAL (number 2 of that name), VILE[1",
                                                      m.b + ": cannot be opened (No such file or directory)"}));
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST), before);
    });
    CommandResult r = RunDrelko({"build", "x.wad", "@" + m.plan}, m.root.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelko: the plan's sources have changed:\ndrelko:   " + m.a +
                         ": no entry PLAYPAL (number 2 of that name), VILE[1\ndrelko:   " + m.b +
                         ": cannot be opened (No such file or directory)\n");
    EXPECT_EQ(m.root.List(), std::vector<std::string>{"mod"});
}

TEST(PlanFile, HostilePlansAreRefusedWithTheLine)
{
    struct Case {
        const char *what;
        std::string text;
        std::string why; // the message after "PATH, "
    } cases[] = {
        {"no format line", "a.wad:E1M1\n", "line 1: not a plan file (the first line must be \"# drelko plan 1\"): a.wad:E1M1"},
        {"a newer version", "# drelko plan 2\n", "line 1: plan format version 2 is not one this Drelko reads (it reads 1): # drelko plan 2"},
        {"no colon", "# drelko plan 1\na.wad\n", "line 2: expected SOURCE:NAME: a.wad"},
        {"no name", "# drelko plan 1\na.wad:\n", "line 2: expected SOURCE:NAME: a.wad:"},
        {"no source", "# drelko plan 1\n:E1M1\n", "line 2: expected SOURCE:NAME: :E1M1"},
        {"long name", "# drelko plan 1\na.wad:ABCDEFGHI\n", "line 2: the entry name must be 1 to 8 bytes: a.wad:ABCDEFGHI"},
        {"bad escape", "# drelko plan 1\na.wad:E1%G1\n", "line 2: the entry name must be 1 to 8 bytes: a.wad:E1%G1"},
        {"cut escape", "# drelko plan 1\na.wad:E1%4\n", "line 2: the entry name must be 1 to 8 bytes: a.wad:E1%4"},
        {"zero number", "# drelko plan 1\na.wad:E1M1@0\n", "line 2: '@' must be followed by a number from 1: a.wad:E1M1@0"},
        {"no number", "# drelko plan 1\na.wad:E1M1@\n", "line 2: '@' must be followed by a number from 1: a.wad:E1M1@"},
        {"huge number", "# drelko plan 1\na.wad:E1M1@99999999999\n", "line 2: '@' must be followed by a number from 1: a.wad:E1M1@99999999999"},
        {"empty new name", "# drelko plan 1\na.wad:E1M1=\n", "line 2: the name after '=' must be 1 to 8 bytes: a.wad:E1M1="},
        {"long new name", "# drelko plan 1\na.wad:E1M1=ABCDEFGHI\n", "line 2: the name after '=' must be 1 to 8 bytes: a.wad:E1M1=ABCDEFGHI"},
        {"other option", "# drelko plan 1\n--remap 1\n", "line 2: a saved plan takes no option but --output: --remap 1"},
        {"output without a name", "# drelko plan 1\n--output\n", "line 2: --output needs a file name: --output"},
        {"two outputs", "# drelko plan 1\n--output a\n--output b\n", "line 3: a second --output: --output b"},
        {"nested plan", "# drelko plan 1\n@other.plan\n", "line 2: a saved plan names entries, not other plans: @other.plan"},
        {"binary", std::string("# drelko plan 1\n\0\x01\x02", 19), "line 2: not a plan line (it holds binary data): ???"},
        {"empty", "", "is empty, not a plan"},
    };
    TempDir dir;
    std::string path = dir.File("x.plan");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlanDocument doc;
        std::string why;
        EXPECT_FALSE(ReadPlanText(c.text, path, &doc, &why));
        std::string sep = c.why.rfind("line", 0) == 0 ? ", " : " ";
        std::string expected = path + sep + c.why;
        EXPECT_EQ(why, expected);
        // The command line says the same and builds nothing.
        WriteFileBytes(path, c.text);
        if (!IsVersionedPlan(c.text))
            continue;
        CommandResult r = RunDrelko({"build", "out.wad", "@x.plan"}, dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "drelko: x.plan" + sep + c.why + "\nTry 'drelko --help'.\n");
        EXPECT_EQ(dir.List(), std::vector<std::string>{"x.plan"});
    }
    // Past any plan's size: refused before it is read.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{300} << 20), 0);
    close(fd);
    std::string text, why;
    EXPECT_FALSE(ReadPlanBytes(path, &text, &why));
    EXPECT_EQ(why, path + " is too large to be a plan");
}

TEST(PlanFile, FormsReadBackAndSavingIsSafe)
{
    TempDir dir;
    std::string path = dir.File("x.plan");
    // A BOM, CRLF, comments and blanks; paths against the plan's folder.
    std::string text = "\xEF\xBB\xBF# drelko plan 1\r\n\r\n# a comment\r\n  sub/../a.wad:e1m1@3=MAP%0012 # why\r\n"
                       "/abs/b.wad:%00\r\n--output out.wad\r\n";
    PlanDocument doc;
    std::string why;
    ASSERT_TRUE(ReadPlanText(text, path, &doc, &why)) << why;
    EXPECT_EQ(doc.output, dir.File("out.wad"));
    ASSERT_EQ(doc.lines.size(), 2u);
    EXPECT_EQ(doc.lines[0].source, dir.File("a.wad"));
    EXPECT_EQ(doc.lines[0].name, "e1m1");
    EXPECT_EQ(doc.lines[0].occurrence, 3u);
    EXPECT_TRUE(doc.lines[0].renamed);
    EXPECT_EQ(std::string(doc.lines[0].current, 8), std::string("MAP\0" "12\0\0", 8));
    EXPECT_EQ(doc.lines[1].source, "/abs/b.wad");
    EXPECT_EQ(doc.lines[1].name, "");
    EXPECT_EQ(doc.lines[4 - 3].lineNumber, 5);
    // Written back: the same plan.
    PlanDocument again;
    ASSERT_TRUE(ReadPlanText(WritePlanText(doc, path), path, &again, &why)) << why;
    EXPECT_EQ(WritePlanText(again, path), WritePlanText(doc, path));

    // Saving over a plan: the old one stays whole until the new one is.
    WriteFileBytes(path, "old");
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(SavePlanBytes(path, "new", &why)) << why;
    EXPECT_EQ(ReadFileBytes(path), "new");
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"x.plan"});
    // A folder that cannot be written: a message, the old plan as it was.
    chmod(dir.path.c_str(), 0555);
    if (access(dir.path.c_str(), W_OK) != 0) { // not when run as root
        EXPECT_FALSE(SavePlanBytes(path, "newer", &why));
        EXPECT_EQ(why.rfind("cannot save the plan in " + dir.path + "/: ", 0), 0u) << why;
        EXPECT_EQ(ReadFileBytes(path), "new");
    }
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"x.plan"});
}

} // namespace
