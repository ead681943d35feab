// Rename and ReMap, Find Entry and Select Range, and a typical use.
#include "support.h"

#include <cstring>

namespace {

// Copies all eight bytes of the stored name field, including NULs and any bytes after them, so
// tests can check the padding exactly. A name of eight characters has no terminator inside the
// field.
std::string Field(const OutputResource &r) { return std::string(r.rsrc.name, 8); }

// An output list of the given names from one WAD, all lines selected as asked.
void Prepare(const TempDir &dir, const std::vector<std::string> &names, const std::vector<int> &selected)
{
    // Each lump's data is "data-" followed by its name, so every entry has distinct, non-empty
    // contents.
    std::vector<Lump> lumps;
    lumps.reserve(names.size());
    for (const std::string &n : names)
        lumps.push_back({n, "data-" + n});
    std::string wad = dir.File("src.wad");
    WriteFileBytes(wad, MakeWad(lumps));
    TransferAll(wad);
    // Selection is applied to the output list after the transfer, so the line indexes here are the
    // output list's order.
    SelectLines(IDC_OUTPUT_LIST, selected);
}

// The expected names show how the start text is read: a leading number after optional spaces and a
// plus sign is used, and text without one, or zero, starts at 1. Values below 10 get two digits
// ("9" gives MAP09), and negatives are not padded. The counter is 16 bits, so 65537 wraps to 1.
TEST(Remap, StartNumbers)
{
    struct Case {
        const char *start;
        std::vector<std::string> names;
    } cases[] = {
        {"1", {"MAP01", "MAP02", "MAP03"}},   {"9", {"MAP09", "MAP10", "MAP11"}},
        {"100", {"MAP100", "MAP101", "MAP102"}}, {"abc", {"MAP01", "MAP02", "MAP03"}},
        {"0", {"MAP01", "MAP02", "MAP03"}},   {"12abc", {"MAP12", "MAP13", "MAP14"}},
        {"-5", {"MAP-5", "MAP-4", "MAP-3"}},  {" +7", {"MAP07", "MAP08", "MAP09"}},
        {"32766", {"MAP32766", "MAP32767", "MAP-3276"}}, // the counter wraps; 8 characters kept
        {"-2", {"MAP-2", "MAP-1", "MAP00"}},
        {"65537", {"MAP01", "MAP02", "MAP03"}}, // kept in 16 bits
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        TestDriver d;
        RunProgram(d, [&] {
            Prepare(dir, {"E1M1", "PLAYPAL", "E1M2", "LONGNAME"}, {0, 2, 3});
            // Boxes from loading are dropped, so only Remap's confirmation is counted.
            d.boxes.clear();
            d.Answer(c.start);
            Press(IDC_REMAP);
            ASSERT_EQ(d.boxes.size(), 1u);
            EXPECT_EQ(d.boxes[0].text,
                      "This function will rename ALL selected entries to MAPXX DOOM ][ notation.  Are you sure?");
            EXPECT_EQ(d.boxes[0].caption, "Drelko");
            EXPECT_EQ(d.boxes[0].owner, nullptr);
            EXPECT_EQ(d.boxes[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));
            std::vector<OutputResource> nodes = OutputNodes();
            std::vector<std::string> lines = ListLines(IDC_OUTPUT_LIST);
            int k = 0;
            // k walks the expected names while i walks the selected lines, so the n-th selected
            // line gets the n-th number whatever its position.
            for (int i : {0, 2, 3}) {
                char name[9];
                CopyResourceName(name, nodes[static_cast<std::size_t>(i)].rsrc.name);
                EXPECT_EQ(std::string(name), c.names[static_cast<std::size_t>(k)]);
                std::string shown = c.names[static_cast<std::size_t>(k++)];
                // Names shorter than eight are padded with spaces before " -- " and longer ones
                // are kept whole. For example, "MAP09" is shown as "MAP09   ".
                shown.resize(std::max<std::size_t>(shown.size(), 8), ' ');
                EXPECT_EQ(lines[static_cast<std::size_t>(i)], shown + " -- " + dir.File("src.wad"));
            }
            EXPECT_EQ(Field(nodes[1]), std::string("PLAYPAL\0", 8));
            // A successful Remap leaves nothing selected.
            EXPECT_TRUE(SelectedLines(IDC_OUTPUT_LIST).empty());
        });
    }
}

TEST(Remap, NameFieldOrigNameAndCancels)
{
    TempDir dir;
    TestDriver d;
    RunProgram(d, [&] {
        Prepare(dir, {"E1M1", "ABCDEFGH"}, {0, 1});
        d.boxes.clear();
        d.Answer("1");
        Press(IDC_REMAP);
        std::vector<OutputResource> nodes = OutputNodes();
        EXPECT_EQ(Field(nodes[0]), std::string("MAP01\0\0\0", 8));
        // "MAP02" writes five characters and one NUL, so bytes 6 and 7 of "ABCDEFGH" stay as "GH".
        EXPECT_EQ(Field(nodes[1]), std::string("MAP02\0GH", 8)); // later bytes keep their values
        EXPECT_STREQ(nodes[0].OrigName, "E1M1");
        EXPECT_STREQ(nodes[1].OrigName, "ABCDEFGH");

        // Confirmation cancelled: no prompt. Prompt cancelled: nothing renamed.
        SelectLines(IDC_OUTPUT_LIST, {0});
        // Cancel answers the confirmation box, so no prompt opens. The next press confirms and
        // then cancels the prompt, which makes two prompts in all with the first Remap.
        d.boxAnswers = {IDCANCEL};
        Press(IDC_REMAP);
        d.Answer(std::nullopt);
        Press(IDC_REMAP);
        EXPECT_EQ(d.dialogNames.size(), 2u);
        EXPECT_EQ(Field(OutputNodes()[0]), std::string("MAP01\0\0\0", 8));

        // Nothing selected: confirmation and prompt come first, then the message.
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, FALSE, 0);
        d.boxes.clear();
        d.Answer("5");
        Press(IDC_REMAP);
        // The prompt count rises to three although no line is selected, and the message is the
        // second box after the confirmation.
        EXPECT_EQ(d.dialogNames.size(), 3u);
        ASSERT_EQ(d.boxes.size(), 2u);
        EXPECT_EQ(d.boxes[1].text, "No Entries Selected");
    });
}

TEST(Rename, Cases)
{
    TempDir dir;
    TestDriver d;
    RunProgram(d, [&] {
        Prepare(dir, {"E1M1", "PLAYPAL", "COLORMAP"}, {0, 1, 2});
        d.boxes.clear();
        // The prompt starts with the current name.
        d.dialogs.push_back([](HWND dlg, const char *) {
            EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_DATA), "E1M1");
            EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_MSG), "Enter new name for Resource");
            EXPECT_EQ(GetWindowString(dlg), "Drelko");
            SetDlgItemText(dlg, IDC_PROMPT_DATA, "ab");
            PressDialogButton(dlg, IDOK);
        });
        d.Answer(std::nullopt); // cancel the second: the first keeps its new name
        Press(IDC_RENAME);
        std::vector<OutputResource> nodes = OutputNodes();
        EXPECT_EQ(Field(nodes[0]), std::string("ab\0\0\0\0\0\0", 8));
        EXPECT_STREQ(nodes[0].OrigName, "E1M1");
        EXPECT_EQ(Field(nodes[1]), std::string("PLAYPAL\0", 8));
        EXPECT_EQ(Field(nodes[2]), "COLORMAP");
        EXPECT_EQ(SelectedLines(IDC_OUTPUT_LIST), (std::vector<int>{1, 2}));

        // More than eight characters: eight stored, and the line shows what is stored.
        d.Answer("LONGERTHANEIGHT");
        d.Answer("ab"); // a duplicate name is allowed
        Press(IDC_RENAME);
        nodes = OutputNodes();
        EXPECT_EQ(Field(nodes[1]), "LONGERTH");
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST)[1], "LONGERTH -- " + dir.File("src.wad"));
        EXPECT_EQ(ListLines(IDC_OUTPUT_LIST)[2], "ab       -- " + dir.File("src.wad"));
        EXPECT_TRUE(SelectedLines(IDC_OUTPUT_LIST).empty());

        // Nothing is selected after the full rename, so only the message box appears.
        Press(IDC_RENAME);
        EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{"No Entries Selected"}));

        // Both duplicates are built.
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, dir.File("out.wad").c_str());
        Press(IDC_BUILD);
    });
    std::string built = ReadFileBytes(dir.File("out.wad"));
    // With the directory taken to end the file in 16-byte records whose name starts at byte 8,
    // these read the names of the third-last and last entries. Those are the first and third
    // entries, both renamed "ab".
    EXPECT_EQ(built.substr(built.size() - 48 + 8, 8), std::string("ab\0\0\0\0\0\0", 8));
    EXPECT_EQ(built.substr(built.size() - 16 + 8, 8), std::string("ab\0\0\0\0\0\0", 8));
}

// Lists PLAYPAL, E1M1 to E3M9 and ENDOOM in a list short enough to scroll,
// with line `selected` selected.
void ListEpisodes(const TempDir &dir, int selected)
{
    // Line indexes are PLAYPAL 0, E1M1–E1M9 1–9, E2M1–E2M9 10–18, E3M1–E3M9 19–27 and ENDOOM 28.
    std::vector<Lump> lumps = {{"PLAYPAL", "x"}};
    for (int e = 1; e <= 3; ++e)
        for (int m = 1; m <= 9; ++m)
            lumps.push_back({"E" + std::to_string(e) + "M" + std::to_string(m), "x"});
    lumps.push_back({"ENDOOM", "x"});
    std::string wad = dir.File("eps.wad");
    WriteFileBytes(wad, MakeWad(lumps));
    ReadInputResourceFile(wad.c_str());
    SelectLines(IDC_INPUT_LIST, {selected});
}

TEST(FindEntry, Cases)
{
    struct Case {
        std::optional<std::string> text;
        int top;              // -1: unchanged
        const char *message;  // or none
    } cases[] = {
        {"E1M1", 1, nullptr}, {"e2", 10, nullptr}, {"E3M1", 19, nullptr}, {"e2m9", 18, nullptr},
        {"E1M1XXXXX", -1, "Entry Not Found!"}, {"QQQ", -1, "Entry Not Found!"}, {std::nullopt, -1, nullptr},
        {"", -1, nullptr},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or("<cancel>"));
        TestDriver d;
        RunProgram(d, [&] {
            ListEpisodes(dir, 3);
            d.boxes.clear();
            d.Answer(c.text);
            Press(IDC_FIND_ENTRY);
            EXPECT_EQ(d.dialogNames.size(), 1u);
            auto top = SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETTOPINDEX, 0, 0);
            EXPECT_EQ(top, c.top < 0 ? 0 : c.top);
            EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), (std::vector<int>{3}));
            EXPECT_EQ(d.BoxTexts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        });
    }
    // Without a WAD loaded, Find still prompts and then reports that nothing is loaded.
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        d.Answer("E1M1");
        Press(IDC_FIND_ENTRY);
        EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{"No Entries Currently Loaded"}));
    });
}

TEST(SelectRange, Cases)
{
    struct Case {
        const char *what;
        std::optional<std::string> start;
        std::string end;
        std::vector<int> selected; // beyond line 5, which starts selected
        int top;
        const char *message;
    } cases[] = {
        {"defaults", "E1M1", "E3M9", {}, 1, nullptr},
        {"case ignored", "e2m1", "e2m3", {10, 11, 12}, 10, nullptr},
        {"empty end matches the first line", "E1M3", "", {0, 1, 2, 3}, 0, nullptr},
        {"end above start", "E2M2", "E1M8", {8, 9, 10, 11}, 8, nullptr},
        {"start not found", "NOPE", "E1M1", {}, 0, "Start Entry not found!"},
        {"end not found", "E1M1", "NOPE", {}, 0, "End Entry not found!"},
        {"end longer than 8", "E1M1", "E3M9XXXXX", {}, 0, "End Entry not found!"},
        {"cancelled", std::nullopt, "", {}, 0, nullptr},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDriver d;
        RunProgram(d, [&] {
            ListEpisodes(dir, 5);
            d.boxes.clear();
            // Checks the two-field prompt and its default names, then either cancels or fills in
            // the case's start and end.
            d.dialogs.push_back([&c](HWND dlg, const char *name) {
                EXPECT_STREQ(name, "String2");
                EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_DATA), "E1M1");
                EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_DATA1), "E3M9");
                EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_MSG), "Entry name to start at.");
                EXPECT_EQ(GetDlgItemString(dlg, IDC_PROMPT_MSG1), "Entry name to end at.");
                if (!c.start) {
                    PressDialogButton(dlg, IDCANCEL);
                    return;
                }
                SetDlgItemText(dlg, IDC_PROMPT_DATA, c.start->c_str());
                SetDlgItemText(dlg, IDC_PROMPT_DATA1, c.end.c_str());
                PressDialogButton(dlg, IDOK);
            });
            Press(IDC_SELECT_RANGE);
            std::vector<int> expected = c.selected;
            if (std::string(c.what) == "defaults")
                for (int i = 1; i <= 27; ++i)
                    expected.push_back(i);
            expected.push_back(5);
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            EXPECT_EQ(SelectedLines(IDC_INPUT_LIST), expected);
            EXPECT_EQ(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETTOPINDEX, 0, 0), c.top);
            EXPECT_EQ(d.BoxTexts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        });
    }
}

TEST(TypicalUse, Freedoom1EpisodeRemappedAndBuilt)
{
    TempDir dir;
    std::string out = dir.File("ep1.wad");
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        ListWad(kFreedoom1);
        d.Answer2("E1M1", "E1M9");
        Press(IDC_SELECT_RANGE);
        // Only the markers: map data is hidden, so the range holds E1M1..E1M9.
        ASSERT_EQ(SelectedLines(IDC_INPUT_LIST).size(), 9u);
        Press(IDC_TRANSFER);
        Press(IDC_SELECT_ALL); // input side; select the output lines directly
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, TRUE, LBRange(0, 8));
        d.Answer("1");
        Press(IDC_REMAP);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        Press(IDC_BUILD);
    });
    ASSERT_EQ(d.boxes.size(), 1u); // the confirmation

    // Each MAPnn carries the data of E1Mn: compare THINGS of each.
    std::string src = ReadFileBytes(kFreedoom1), built = ReadFileBytes(out);
    auto things = [](const std::string &b, const std::string &marker) {
        bool inMap = false;
        for (const DirEntry &e : ReadDirectory(b)) {
            if (e.name == marker)
                inMap = true;
            else if (inMap && e.name == "THINGS")
                return EntryData(b, e);
        }
        return std::string("<none>");
    };
    ASSERT_EQ(ReadDirectory(built).size(), 99u);
    for (int m = 1; m <= 9; ++m) {
        std::string got = things(built, "MAP0" + std::to_string(m));
        EXPECT_EQ(got, things(src, "E1M" + std::to_string(m))) << m;
        // Rules out both sides matching only because neither file has the map.
        EXPECT_NE(got, "<none>");
    }
}

} // namespace
