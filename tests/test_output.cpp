// The source registry, the output list, Transfer and Clear, and the prompts'
// answers.
#include "support.h"

#include <cstring>
#include <dirent.h>
#include <strings.h>


namespace {

// Builds the output-list text expected for an entry: the name padded with spaces to 8 characters,
// then " -- " and the path. For example "LONE" with an empty path gives "LONE     -- ". Names of 8
// or more characters are not padded.
std::string Line(const std::string &name, const std::string &path)
{
    std::string n = name;
    if (n.size() < 8)
        n.resize(8, ' ');
    return n + " -- " + path;
}

// The name field starts zeroed and strncpy copies at most 8 bytes, so "ABCDEFGH" fills it with no
// terminator. That is why readers copy it out through CopyResourceName into a 9-byte buffer.
Resource Rec(const char *name, std::int32_t start = 12, std::int32_t length = 1)
{
    Resource r{start, length, {}};
    std::strncpy(r.name, name, 8);
    return r;
}

// Checks that the output list box and the node list agree one for one. Each line must equal the
// text rebuilt from its node's name and the registry path at that node's nameoffset.
void ExpectInStep()
{
    std::vector<std::string> lines = ListLines(IDC_OUTPUT_LIST);
    std::vector<OutputResource> nodes = OutputNodes();
    // ASSERT stops the check here when the counts differ, so the loop never indexes past the
    // shorter list.
    ASSERT_EQ(lines.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Eight name characters plus the terminator.
        char name[9];
        CopyResourceName(name, nodes[i].rsrc.name);
        char path[PATH_BUF] = {};
        GetWadNameByIndex(nodes[i].nameoffset, path, sizeof path);
        EXPECT_EQ(lines[i], Line(name, path)) << "line " << i;
    }
}

TEST(Registry, IndexesStreamsAndWarnings)
{
    TestDriver d;
    RunProgram(d, [&] {
        // Drops boxes raised while the program started, so the checks below see only this body's
        // messages.
        d.boxes.clear();
        // Every routine on an empty registry warns and does nothing more.
        char buf[PATH_BUF] = "unchanged";
        GetWadNameByIndex(0, buf, sizeof buf);
        EXPECT_EQ(GetWadFileHandle(0), nullptr);
        SetWadFileHandle(0, stdin);
        CloseWadFiles();
        EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{
                                    "Abnormal condition in module \"GetWadNameByIndex\"",
                                    "Abnormal condition in module \"GetWadFileHandle\"",
                                    "Abnormal condition in module \"SetWadFileHandle\"",
                                    "Abnormal condition in module \"CloseWadFiles\""}));
        // The warning path of GetWadNameByIndex leaves the caller's buffer untouched.
        EXPECT_STREQ(buf, "unchanged");

        // An empty path registers nothing and returns 0, so the registry root stays null.
        EXPECT_EQ(AddWadName(""), 0u);
        EXPECT_EQ(wroot, nullptr);
        EXPECT_EQ(AddWadName("/w/A.WAD"), 0u);
        EXPECT_EQ(AddWadName("/w/B.WAD"), 1u);
        // A repeated path is not merged: it gets a new index.
        EXPECT_EQ(AddWadName("/w/A.WAD"), 2u);
        // An empty path still returns 0 with names registered, and the count stays at 3.
        EXPECT_EQ(AddWadName(""), 0u);
        EXPECT_EQ(WadNameCount(), 3u);
        GetWadNameByIndex(1, buf, sizeof buf);
        EXPECT_STREQ(buf, "/w/B.WAD");

        // Streams: set, closed by CloseWadFiles, and closed by a clear too.
        std::FILE *f1 = std::tmpfile(), *f2 = std::tmpfile();
        SetWadFileHandle(0, f1);
        SetWadFileHandle(2, f2);
        EXPECT_EQ(GetWadFileHandle(2), f2);
        CloseWadFiles();
        for (WadIndex i = 0; i < 3; ++i)
            EXPECT_EQ(GetWadFileHandle(i), nullptr);
        // Counts the entries of /proc/self/fd. The directory's own entries are counted too, but
        // they cancel out because only differences are compared.
        auto openFds = [] {
            int n = 0;
            if (DIR *d = opendir("/proc/self/fd")) {
                while (readdir(d))
                    ++n;
                closedir(d);
            }
            return n;
        };
        int fdsBefore = openFds();
        SetWadFileHandle(1, std::tmpfile());
        EXPECT_EQ(openFds(), fdsBefore + 1);
        ClearWadNames(); // a stream left open would hold its file for the rest of the run
        EXPECT_EQ(openFds(), fdsBefore);
        EXPECT_EQ(wroot, nullptr);
        // Still only the four warnings from the empty-registry calls.
        EXPECT_EQ(d.boxes.size(), 4u);
    });
}

TEST(OutputList, ReplaceRuleLinesAndNodes)
{
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        WadIndex a = AddWadName("/w/A.WAD"), b = AddWadName("/w/B.WAD");
        // A return of 1 means the entry was added or replaced.
        ASSERT_EQ(AddOutputResource(Rec("E1M1", 100), a), 1);
        ASSERT_EQ(AddOutputResource(Rec("PLAYPAL"), a), 1);
        ASSERT_EQ(AddOutputResource(Rec("ABCDEFGH"), a), 1);
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST)[2], "ABCDEFGH -- /w/A.WAD");

        // Lower-case e1m1 from B replaces line 0 in place.
        ASSERT_EQ(AddOutputResource(Rec("e1m1", 200), b), 1);
        // Names match without regard to case. The replaced line keeps its place but shows the
        // newer name's spelling.
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST),
                  (std::vector<std::string>{Line("e1m1", "/w/B.WAD"), Line("PLAYPAL", "/w/A.WAD"),
                                            "ABCDEFGH -- /w/A.WAD"}));
        std::vector<OutputResource> nodes = OutputNodes();
        EXPECT_EQ(nodes[0].rsrc.start, 200);
        EXPECT_EQ(nodes[0].nameoffset, b);
        EXPECT_STREQ(nodes[0].OrigName, "e1m1");
        ExpectInStep();

        // A renamed entry is found under its new name only.
        OutputResource rec{};
        // Copies node 0 out so that only its name changes before writing it back.
        GetOutputResourceData(0, &rec);
        // The name is written as exactly 8 bytes, zero-padded.
        std::memcpy(rec.rsrc.name, "MAP01\0\0\0", 8);
        RenameOutputResource(rec, 0);
        // MAP01 now matches node 0, so it replaces in place and the count stays at 3.
        ASSERT_EQ(AddOutputResource(Rec("MAP01", 300), a), 1);
        EXPECT_EQ(OutputNodes().size(), 3u);
        EXPECT_STREQ(OutputNodes()[0].OrigName, "MAP01");
        // Matching follows the current name, not OrigName, so E1M1 no longer matches and is
        // appended as a fourth node.
        ASSERT_EQ(AddOutputResource(Rec("E1M1", 400), a), 1);
        EXPECT_EQ(OutputNodes().size(), 4u);
        ExpectInStep();

        // Duplicates made by renaming: only the first is replaced.
        GetOutputResourceData(3, &rec);
        // Node 3 becomes a second PLAYPAL beside node 1.
        std::memcpy(rec.rsrc.name, "PLAYPAL\0", 8);
        RenameOutputResource(rec, 3);
        // The lookup stops at the first match: node 1 takes start 500 and node 3 keeps 400.
        ASSERT_EQ(AddOutputResource(Rec("PLAYPAL", 500), b), 1);
        EXPECT_EQ(OutputNodes()[1].rsrc.start, 500);
        EXPECT_EQ(OutputNodes()[3].rsrc.start, 400);

        // A path the registry does not know still gives a line, ending after " -- ".
        ClearWadNames();
        ClearOutputRoot();
        // The list box is emptied by message so that the next line lands at index 0.
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_RESETCONTENT, 0, 0);
        // Index 0 with an empty registry raises one warning and yields an empty path.
        ASSERT_EQ(AddOutputResource(Rec("LONE"), 0), 1);
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST), (std::vector<std::string>{"LONE     -- "}));
        EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{"Abnormal condition in module \"GetWadNameByIndex\""}));

        ClearOutputRoot();
        d.boxes.clear();
        // 77 acts as a marker: with the output list empty, GetOutputResourceData warns and leaves
        // rec as it was.
        rec.rsrc.start = 77;
        GetOutputResourceData(0, &rec);
        RenameOutputResource(rec, 0);
        EXPECT_EQ(rec.rsrc.start, 77);
        EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{"Abnormal condition in module \"GetOutputResourceData\"",
                                                          "Abnormal condition in module \"RenameOutputResource\""}));
    });
}

// Two WADs in a temporary directory. File a holds both E1M1 and e1m1, and PLAYPAL appears in both
// files, to exercise same-name replacement.
struct TransferFixture {
    TempDir dir;
    std::string a = dir.File("a.wad"), b = dir.File("b.wad");
    TransferFixture()
    {
        WriteFileBytes(a, MakeWad({{"E1M1", ""}, {"THINGS", "t"}, {"PLAYPAL", "pa"}, {"e1m1", "lower"},
                                   {"COLORMAP", "ca"}}));
        WriteFileBytes(b, MakeWad({{"PLAYPAL", "pb"}, {"MAP01", ""}, {"E1M1", ""}}));
    }
};

TEST(Transfer, Cases)
{
    TransferFixture fx;
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        // Before any open: nothing is registered.
        Press(IDC_TRANSFER);
        // Before any WAD is listed, Transfer only warns and registers no path.
        EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{"No Entries Selected"}));
        EXPECT_EQ(WadNameCount(), 0u);

        ListWad(fx.a);
        // THINGS is not among the listed lines.
        ASSERT_EQ(ListLines(IDC_INPUT_LIST), (std::vector<std::string>{"E1M1", "PLAYPAL", "e1m1", "COLORMAP"}));

        // Nothing selected: the message, and the registry still grows.
        Press(IDC_TRANSFER);
        EXPECT_EQ(d.boxes.back().text, "No Entries Selected");
        // Even with nothing selected, Transfer has added the listed path to the registry.
        EXPECT_EQ(WadNameCount(), 1u);

        // Two lines of the same name: one entry, with the later line's data.
        SelectLines(IDC_INPUT_LIST, {0, 1, 2});
        Press(IDC_TRANSFER);
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST),
                  (std::vector<std::string>{Line("e1m1", fx.a), Line("PLAYPAL", fx.a)}));
        // Index 1, because this press registered the path again rather than reusing index 0.
        EXPECT_EQ(OutputNodes()[0].nameoffset, 1u);
        EXPECT_TRUE(SelectedLines(IDC_INPUT_LIST).empty());
        ExpectInStep();

        // The same entry again: still one line, now tied to the third node.
        SelectLines(IDC_INPUT_LIST, {1});
        // Each press adds one registry entry, so PLAYPAL is now tied to index 2 and the count is
        // 3.
        Press(IDC_TRANSFER);
        EXPECT_EQ(OutputNodes().size(), 2u);
        EXPECT_EQ(OutputNodes()[1].nameoffset, 2u);
        EXPECT_EQ(WadNameCount(), 3u);

        // A second WAD: its PLAYPAL replaces in place, the rest appends.
        ListWad(fx.b);
        SelectLines(IDC_INPUT_LIST, {0, 1});
        Press(IDC_TRANSFER);
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST), (std::vector<std::string>{Line("e1m1", fx.a), Line("PLAYPAL", fx.b),
                                                                        Line("MAP01", fx.b)}));
        ExpectInStep();

        // Clear empties list and registry; the next Transfer registers at 0.
        Press(IDC_CLEAR);
        EXPECT_TRUE(ListLines(IDC_OUTPUT_LIST).empty());
        EXPECT_EQ(oroot, nullptr);
        EXPECT_EQ(wroot, nullptr);
        SelectLines(IDC_INPUT_LIST, {2});
        Press(IDC_TRANSFER);
        ASSERT_EQ(OutputNodes().size(), 1u);
        EXPECT_EQ(OutputNodes()[0].nameoffset, 0u);
        ExpectInStep();
        // Both boxes are the two "No Entries Selected" messages.
        EXPECT_EQ(d.boxes.size(), 2u);
    });
}

TEST(Transfer, IndexesPast65535)
{
    // More listed entries and registry nodes than 16 bits can count.
    TempDir dir;
    std::string big = dir.File("big.wad");
    std::vector<Lump> lumps;
    lumps.reserve(70000);
    for (int i = 0; i < 70000; ++i)
        lumps.push_back({"L" + std::to_string(i), ""});
    lumps.back().data = "last";
    WriteFileBytes(big, MakeWad(lumps));
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        for (int i = 0; i < 65540; ++i)
            AddWadName("/elsewhere/other.wad");
        ListWad(big);
        SelectLines(IDC_INPUT_LIST, {69999});
        Press(IDC_TRANSFER);
        ASSERT_EQ(OutputNodes().size(), 1u);
        // Only 6 bytes are compared, since "L69999" leaves the rest of the field zero.
        EXPECT_EQ(std::string(OutputNodes()[0].rsrc.name, 6), "L69999");
        EXPECT_EQ(OutputNodes()[0].nameoffset, 65540u);
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST)[0], Line("L69999", big));
        EXPECT_TRUE(d.boxes.empty());
    });
}

TEST(Transfer, EveryLineOfFreedoom2)
{
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        ListWad(kFreedoom2);
        std::vector<std::string> input = ListLines(IDC_INPUT_LIST);
        Press(IDC_SELECT_ALL);
        Press(IDC_TRANSFER);
        // Same-named lines collapse into the first one's place.
        std::vector<std::string> expected;
        // Keeps the first of each group of names equal in their first 8 characters ignoring case,
        // in input order. This is the same match the replace tests rely on.
        for (const std::string &name : input) {
            bool seen = false;
            for (const std::string &e : expected)
                seen = seen || strncasecmp(e.c_str(), name.c_str(), 8) == 0;
            if (!seen)
                expected.push_back(name);
        }
        std::vector<std::string> lines = ListLines(IDC_OUTPUT_LIST);
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], Line(expected[i], kFreedoom2)) << i;
        ExpectInStep();
        EXPECT_TRUE(SelectedLines(IDC_INPUT_LIST).empty());
        EXPECT_TRUE(d.boxes.empty());
    });
}

TEST(Prompts, OkCancelAndEmpty)
{
    TestDriver d;
    RunProgram(d, [&] {
        char data[256] = "start";
        // The dialog shows the texts it was given.
        d.dialogs.push_back([](HWND dlg, const char *name) {
            EXPECT_STREQ(name, "String");
            EXPECT_EQ(GetWindowString(dlg), "Caption");
            EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_MSG), "Question?");
            EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_DATA), "start");
            SetDlgItemText(dlg, IDC_PROMPT_DATA, "answer");
            PressDialogButton(dlg, IDOK);
        });
        // OK returns 1 and copies the typed text into data.
        EXPECT_EQ(GetString(data, "Caption", "Question?"), 1);
        EXPECT_STREQ(data, "answer");

        // No answer and an empty answer both return 0 and leave data as it was.
        d.Answer(std::nullopt);
        EXPECT_EQ(GetString(data, "Drelko", "q"), 0);
        EXPECT_STREQ(data, "answer");
        d.Answer("");
        EXPECT_EQ(GetString(data, "Drelko", "q"), 0);
        EXPECT_STREQ(data, "answer");

        // An answer longer than the field keeps 254 characters.
        d.Answer(std::string(300, 'x'));
        EXPECT_EQ(GetString(data, "Drelko", "q"), 1);
        EXPECT_EQ(std::strlen(data), 254u);

        char one[256] = "first", two[256] = "second";
        d.dialogs.push_back([](HWND dlg, const char *name) {
            EXPECT_STREQ(name, "String2");
            EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_MSG), "m1");
            EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_MSG1), "m2");
            EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_DATA1), "second");
            SetDlgItemText(dlg, IDC_PROMPT_DATA, "A");
            SetDlgItemText(dlg, IDC_PROMPT_DATA1, "");
            PressDialogButton(dlg, IDOK);
        });
        EXPECT_EQ(GetString2(one, two, "Drelko", "m1", "m2"), 1);
        EXPECT_STREQ(one, "A");
        // Only the first field must be non-empty.
        EXPECT_STREQ(two, ""); // the second field may be empty
        // An empty first field returns 0 even when the second has text.
        d.Answer2("", "B");
        EXPECT_EQ(GetString2(one, two, "Drelko", "m1", "m2"), 0);
        d.Answer2(std::nullopt, "");
        EXPECT_EQ(GetString2(one, two, "Drelko", "m1", "m2"), 0);
        EXPECT_STREQ(one, "A");
        // One dialog for each of the four GetString and three GetString2 calls.
        EXPECT_EQ(d.dialogNames.size(), 7u);
    });
}

} // namespace
