// Reading a WAD into the input list, and what a broken one shows.
#include "support.h"

namespace {

// One fixture: a label for SCOPED_TRACE, the raw file bytes, the lines expected both in the input
// list and in the input names, and the message-box texts expected.
struct ReaderCase {
    const char *what;
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<std::string> messages;
};

std::vector<ReaderCase> ReaderCases()
{
    // A map marker, its map lumps from MapLumps, then PLAYPAL; the map lumps are hidden, leaving
    // E1M1 and PLAYPAL.
    std::vector<Lump> e1m1 = {{"E1M1", ""}};
    for (const Lump &l : MapLumps("E1M1"))
        e1m1.push_back(l);
    e1m1.push_back({"PLAYPAL", "palette"});

    // THINGS comes first and is kept; SEGS and REJECT are dropped as map data, and COLORMAP is
    // listed.
    std::vector<Lump> thingsFirst = {{"THINGS", "t"}, {"SEGS", "s"}, {"COLORMAP", "c"}, {"REJECT", "r"}};
    std::string one = MakeWad({{"A", "1"}, {"B", "2"}});
    // Bytes 4 to 7 follow the four-letter magic; setting them to 1 leaves only A of the two
    // records listed.
    one.replace(4, 4, Le32(1));
    // A count of 0 with the directory at offset 12, right after the header and so at the end of
    // the file, gives the directory error.
    std::string countZero = Header("IWAD", 0, 12);
    // With the same header but two records present, both are listed despite the count of 0; the
    // negative count below behaves the same.
    std::string countZeroWithDir = Header("IWAD", 0, 12) + DirRecord(0, 0, "X") + DirRecord(0, 0, "Y");
    std::string negative = Header("IWAD", -5, 12) + DirRecord(0, 0, "X") + DirRecord(0, 0, "Y");
    // Skipped map data does not count, so records after the directory are read
    // until the count of listed entries is reached.
    std::string trailing = MakeWad({{"A", "1"}, {"THINGS", "t"}, {"B", "2"}}) + DirRecord(0, 0, "EXTRA") +
                           DirRecord(0, 0, "NOTREAD");
    // Offset 1000 lies past the end of this short file, and offset -16 before its start; each
    // gives the directory error.
    std::string pastEnd = Header("IWAD", 1, 1000) + DirRecord(0, 0, "X");
    std::string negDir = Header("IWAD", 1, -16) + DirRecord(0, 0, "X");
    // The count is 2, but only 7 bytes of a second record follow, so X alone is listed and no
    // message is shown.
    std::string partialRecord = Header("IWAD", 2, 12) + DirRecord(0, 0, "X") + std::string("PARTIAL", 7);

    return {
        {"map data hidden", MakeWad(e1m1), {"E1M1", "PLAYPAL"}, {}},
        {"first record listed even as map data", MakeWad(thingsFirst), {"THINGS", "COLORMAP"}, {}},
        {"count of one", one, {"A"}, {}},
        {"count 0, directory at the end", countZero, {}, {"Can't find WAD Directory!"}},
        {"count 0 still lists a directory", countZeroWithDir, {"X", "Y"}, {}},
        {"negative count", negative, {"X", "Y"}, {}},
        {"bytes after the directory", trailing, {"A", "B", "EXTRA"}, {}},
        {"shorter than a header", std::string("PWAD\x01", 5), {}, {"Can't find WAD Directory!"}},
        {"directory past the end", pastEnd, {}, {"Can't find WAD Directory!"}},
        {"negative directory offset", negDir, {}, {"Can't find WAD Directory!"}},
        {"partial last record", partialRecord, {"X"}, {}},
        {"lower-case names as stored", MakeWad({{"e1m1", ""}, {"things", "x"}, {"Mixed", "y"}}), {"e1m1", "Mixed"}, {}},
        {"eight-character name", MakeWad({{"ABCDEFGH", "x"}}), {"ABCDEFGH"}, {}},
    };
}

// Each fixture is written to the same path and read by a fresh program; the start-up notice is
// cleared so that only the reader's messages are compared.
TEST(Reader, ListsOrReportsEachFixture)
{
    TempDir dir;
    for (const ReaderCase &c : ReaderCases()) {
        SCOPED_TRACE(c.what);
        std::string path = dir.File("case.wad");
        WriteFileBytes(path, c.bytes);
        TestDriver d;
        std::vector<std::string> lines, nodes;
        RunProgram(d, [&] {
            d.boxes.clear(); // the start-up notice
            ReadInputResourceFile(path.c_str());
            lines = ListLines(IDC_INPUT_LIST);
            nodes = InputNames();
        });
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(nodes, c.lines); // lines and nodes in step
        EXPECT_EQ(d.BoxTexts(), c.messages);
    }
}

TEST(Reader, MissingFileAndReplacedList)
{
    TempDir dir;
    std::string good = dir.File("good.wad");
    WriteFileBytes(good, MakeWad({{"PLAYPAL", "p"}, {"COLORMAP", "c"}}));
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        ReadInputResourceFile(good.c_str());
        EXPECT_EQ(ListLines(IDC_INPUT_LIST).size(), 2u);
        ReadInputResourceFile(dir.File("absent.wad").c_str());
        EXPECT_TRUE(ListLines(IDC_INPUT_LIST).empty());
        // After the failed open, both the list and iroot are empty.
        EXPECT_EQ(iroot, nullptr);
        ASSERT_EQ(d.boxes.size(), 1u);
        EXPECT_EQ(d.boxes[0].text, "Unable to open input file!");
        EXPECT_EQ(d.boxes[0].caption, "Drelko");
        // The missing-file box is owned by Main, with an exclamation icon and system-modal.
        EXPECT_EQ(d.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL));
        EXPECT_EQ(d.boxes[0].owner, Main);

        // Abnormal condition on an empty list leaves the record alone.
        Resource r{7, 8, {'K', 'E', 'E', 'P', 0, 0, 0, 0}};
        GetInputResourceData(0, &r);
        EXPECT_EQ(d.boxes.back().text, "Abnormal condition in module \"GetInputResourceData\"");
        EXPECT_EQ(r.start, 7);
    });
}

// Every record of the directory that is not a later map-data entry.
std::vector<std::string> ExpectedListing(const std::string &bytes)
{
    // Prefixes of map-data names; rfind(p, 0) == 0 tests whether the name starts with p.
    const char *parts[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                           "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"};
    std::vector<std::string> out;
    // The first record is kept even when it is map data, as in the things-first fixture.
    bool first = true;
    for (const DirEntry &e : ReadDirectory(bytes)) {
        bool data = false;
        for (const char *p : parts)
            data = data || e.name.rfind(p, 0) == 0;
        if (first || !data)
            out.push_back(e.name);
        first = false;
    }
    return out;
}

// The Freedoom WADs are listed by the program and compared with ExpectedListing, which is worked
// out separately from the same bytes.
TEST(Reader, FreedoomWads)
{
    for (const char *wad : {kFreedoom1, kFreedoom2}) {
        SCOPED_TRACE(wad);
        std::vector<std::string> expected = ExpectedListing(ReadFileBytes(wad));
        // More than 100 expected lines, so that an empty or failed listing cannot match by chance.
        ASSERT_GT(expected.size(), 100u);
        TestDriver d;
        std::vector<std::string> lines;
        RunProgram(d, [&] {
            d.boxes.clear();
            ReadInputResourceFile(wad);
            lines = ListLines(IDC_INPUT_LIST);
        });
        EXPECT_EQ(lines, expected);
        EXPECT_TRUE(d.boxes.empty());
    }
}

} // namespace
