// The drelko command: each SPEC form, --remap, plan files, replacement
// across SPECs, and every failure with its message, exit status and the
// disk left as it was. Output is compared with bytes built here.
#include "support.h"

#include <sys/stat.h>

namespace {

// Builds one map as the tests expect it: a marker lump named marker with no data, then the lumps
// MapLumps gives for dataOf. So Map("MAP05", "E1M2") is E1M2's map contents under a new marker
// name.
std::vector<Lump> Map(const std::string &marker, const std::string &dataOf)
{
    return Concat({{{marker, ""}}, MapLumps(dataOf)});
}

// Gives each test two fresh WADs in its own temporary directory. A.wad holds maps E1M1 and E1M2,
// then PLAYPAL and COLORMAP; B.wad holds its own PLAYPAL, a MAP01 map and DEMO1. The lump fields
// let cases name expected output without repeating bytes.
struct Fixture {
    TempDir dir;
    Lump playA{"PLAYPAL", "palette-of-A"}, colA{"COLORMAP", "colormap-of-A"};
    Lump playB{"PLAYPAL", "palette-of-B"}, demoB{"DEMO1", "demo-of-B"};
    Fixture()
    {
        WriteFileBytes(dir.File("A.wad"), MakeWad(Concat({Map("E1M1", "E1M1"), Map("E1M2", "E1M2"), {playA, colA}})));
        WriteFileBytes(dir.File("B.wad"), MakeWad(Concat({{playB}, Map("MAP01", "MAP01"), {demoB}})));
    }
};

TEST(CommandLine, EachSpecFormRemapAndPlanFile)
{
    Fixture f;
    // A directory whose name holds a colon, so the SPEC "x:y/A.wad:COLORMAP" must still resolve to
    // the file x:y/A.wad and the entry COLORMAP.
    mkdir(f.dir.File("x:y").c_str(), 0755);
    WriteFileBytes(f.dir.File("x:y/A.wad"), ReadFileBytes(f.dir.File("A.wad")));
    // The plan mixes a whole-line comment, a trailing comment, a blank line, surrounding spaces
    // and an option. The case using it expects E1M2 renamed MAP05, so the plan's --remap 5 takes
    // effect and the padding is ignored.
    WriteFileBytes(f.dir.File("plan.txt"), "# the release\n--remap 5   # from MAP05\n\nA.wad:E1M2\n  B.wad:DEMO1=DEMO9 \n");
    struct Case {
        std::vector<std::string> args;
        std::vector<Lump> expected;
    } cases[] = {
        {{"A.wad"}, Concat({Map("E1M1", "E1M1"), Map("E1M2", "E1M2"), {f.playA, f.colA}})},
        {{"A.wad:playpal"}, {f.playA}},
        {{"A.wad:E1M2..COLORMAP"}, Concat({Map("E1M2", "E1M2"), {f.playA, f.colA}})},
        {{"A.wad:PLAYPAL=PAL2"}, {{"PAL2", f.playA.data}}},
        // Same-name replacement across SPECs: B's palette takes A's place.
        {{"A.wad", "B.wad:PLAYPAL"}, Concat({Map("E1M1", "E1M1"), Map("E1M2", "E1M2"), {f.playB, f.colA}})},
        {{"--remap", "1", "A.wad:E1M1", "A.wad:E1M2", "B.wad:PLAYPAL"},
         Concat({Map("MAP01", "E1M1"), Map("MAP02", "E1M2"), {f.playB}})},
        // The renumbered MAP01 of A does not take B's MAP01 data.
        {{"--remap=2", "B.wad:MAP01", "A.wad:E1M1"}, Concat({Map("MAP02", "MAP01"), Map("MAP03", "E1M1")})},
        {{"@plan.txt", "A.wad:PLAYPAL"}, Concat({Map("MAP05", "E1M2"), {{"DEMO9", f.demoB.data}, f.playA}})},
        {{"x:y/A.wad:COLORMAP"}, {f.colA}},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"build"};
        std::vector<std::string> rest = c.args;
        // The output name goes first, after the options.
        auto firstSpec = rest.begin();
        // Skips the leading options: "--remap" takes the next argument as its value, so it skips
        // two, while "--remap=2" skips one. For {"--remap", "1", "A.wad:E1M1", ...}, OUT.wad is
        // inserted at index 2.
        while (firstSpec != rest.end() && firstSpec->rfind("--", 0) == 0)
            firstSpec += *firstSpec == "--remap" ? 2 : 1;
        rest.insert(firstSpec, "OUT.wad");
        args.insert(args.end(), rest.begin(), rest.end());
        // Runs in the fixture directory, so relative SPEC paths and OUT.wad resolve there.
        CommandResult r = RunDrelko(args, f.dir.path);
        // A successful build prints nothing on either stream.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFileBytes(f.dir.File("OUT.wad")), ExpectedPwad(c.expected));
        // Removed so each case writes a new file rather than replacing the previous case's output.
        std::remove(f.dir.File("OUT.wad").c_str());
    }
}

TEST(CommandLine, FailuresLeaveTheDiskAsItWas)
{
    Fixture f;
    // A directory that promises more data than the file holds.
    WriteFileBytes(f.dir.File("short.wad"), Header("IWAD", 1, 12) + DirRecord(100, 1000, "PLAYPAL"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<std::string> taken; // temporary names to occupy first
    } cases[] = {
        {{"build", "OUT.wad", "missing.wad"}, 1,
         "drelko: Unable to open input file! (missing.wad: No such file or directory)\n", {}},
        {{"build", "OUT.wad", "A.wad:NOPE"}, 1, "drelko: Entry Not Found! (NOPE in A.wad)\n", {}},
        {{"build", "OUT.wad", "A.wad:E1M1..NOPE"}, 1, "drelko: End Entry not found! (NOPE in A.wad)\n", {}},
        {{"build", "OUT.wad", "short.wad"}, 1,
         "drelko: Unable to read input file (short.wad: the file is shorter than its directory says)\n", {}},
        {{"build", "O.B", "A.wad"}, 1, "drelko: Invalid output WAD name.\n", {}},
        {{"build", "OUT.wad", "A.wad"}, 1,
         "drelko: Unable to get a safe file name! (OUT.wad: .WA0 to .WA8 beside it are all taken)\n",
         {"OUT.WA0", "OUT.WA1", "OUT.WA2", "OUT.WA3", "OUT.WA4", "OUT.WA5", "OUT.WA6", "OUT.WA7", "OUT.WA8"}},
        {{"list", "missing.wad"}, 1, "drelko: Unable to open input file! (missing.wad: No such file or directory)\n",
         {}},
        {{"build"}, 2, "drelko: build needs an output WAD and at least one SPEC\nTry 'drelko --help'.\n", {}},
        {{"build", "OUT.wad"}, 2, "drelko: build needs at least one SPEC after OUT.wad\nTry 'drelko --help'.\n", {}},
        {{"build", "--remap", "x", "OUT.wad", "A.wad"}, 2,
         "drelko: --remap needs a map number from 1 to 99, not \"x\"\nTry 'drelko --help'.\n", {}},
        {{"build", "--fast", "OUT.wad", "A.wad"}, 2, "drelko: unknown option --fast\nTry 'drelko --help'.\n", {}},
        {{"build", "OUT.wad", "@nothere.txt"}, 2,
         "drelko: cannot read plan file nothere.txt: No such file or directory\nTry 'drelko --help'.\n", {}},
        {{"build", "OUT.wad", "A.wad:"}, 2, "drelko: \"A.wad:\" names no WAD or no entry\nTry 'drelko --help'.\n", {}},
        {{"frobnicate"}, 2, "drelko: unknown command \"frobnicate\"\nTry 'drelko --help'.\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        // Occupied names are made before the snapshot, so the comparison checks only what drelko
        // itself adds or removes. Failures while running exit with 1; usage errors exit with 2 and
        // end with the help hint.
        for (const std::string &t : c.taken)
            WriteFileBytes(f.dir.File(t), "taken");
        std::vector<std::string> before = f.dir.List();
        std::string aBytes = ReadFileBytes(f.dir.File("A.wad"));
        CommandResult r = RunDrelko(c.args, f.dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // The listing and A.wad's bytes must match the snapshot: no output, no temporary file and
        // no change to an input survive a failure.
        EXPECT_EQ(f.dir.List(), before);
        EXPECT_EQ(ReadFileBytes(f.dir.File("A.wad")), aBytes);
        // Cleared so later cases find the temporary names free.
        for (const std::string &t : c.taken)
            std::remove(f.dir.File(t).c_str());
    }
}

TEST(CommandLine, ListHelpAndVersion)
{
    Fixture f;
    CommandResult r = RunDrelko({"list", "A.wad"}, f.dir.path);
    EXPECT_EQ(r.status, 0);
    // The plain listing shows the map markers but not the lumps under them, in file order.
    EXPECT_EQ(r.out, "E1M1\nE1M2\nPLAYPAL\nCOLORMAP\n");
    EXPECT_EQ(r.err, "");
    r = RunDrelko({"--help"}, f.dir.path);
    EXPECT_EQ(r.status, 0);
    // Help must contain each command's usage line and each SPEC form; a missing part is reported
    // by name.
    for (const char *part : {"drelko list [-l] WAD", "drelko build [-n] [--remap N] OUT.wad SPEC...",
                             "drelko extract WAD:NAME [OUT]", "WAD:FIRST..LAST", "WAD:NAME=NEW", "@FILE", "Exit status",
                             "written only while its name is a map name"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    r = RunDrelko({"--version"}, f.dir.path);
    // --version prints exactly "drelko ", the version the test build was given, and a newline.
    EXPECT_EQ(r.out, std::string("drelko ") + DRELKO_VERSION + "\n");
}

// The long listing, extract and the dry run: what scripts rely on.
TEST(CommandLine, LongListingExtractAndDryRun)
{
    TempDir dir;
    // Adds GL node lumps after the map, a stray THINGS outside any map, and a second PLAYPAL that
    // name lookups must not pick.
    std::vector<Lump> gl = {{"GL_MAP01", ""}, {"GL_VERT", "v"}};
    std::vector<Lump> lumps = Concat({{{"PLAYPAL", "pal-1"}}, Map("MAP01", "MAP01"), gl, {{"THINGS", "stray"}},
                                      {{"PLAYPAL", "pal-2"}}});
    std::string wad = MakeWad(lumps);
    WriteFileBytes(dir.File("a.wad"), wad);
    // The records as the file has them, each hidden one with its map's name.
    std::string expected;
    std::vector<DirEntry> records = ReadDirectory(wad);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DirEntry &e = records[i];
        // The fifth column names the map an entry belongs to. Records 2 to 13 are MAP01's ten
        // lumps and its two GL lumps, and the stray THINGS at 14 gets "-". Both PLAYPALs and the
        // MAP01 marker leave it empty.
        std::string map = (i >= 2 && i <= 13) ? "MAP01" : e.name == "THINGS" ? "-" : "";
        expected += std::to_string(i) + "\t" + std::to_string(e.start) + "\t" + std::to_string(e.length) + "\t" +
                    e.name + "\t" + map + "\n";
    }
    CommandResult r = RunDrelko({"list", "-l", "a.wad"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);

    // Lookup ignores case and takes the first PLAYPAL, so "pal-1" goes to standard output.
    r = RunDrelko({"extract", "a.wad:playpal"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "pal-1");
    // With an output path given, the data goes to the file and nothing goes to standard output.
    r = RunDrelko({"extract", "a.wad:SECTORS", "sectors.lmp"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFileBytes(dir.File("sectors.lmp")), MapLumps("MAP01")[7].data);
    // A failed extract must leave no nope.lmp; the directory check at the end confirms that.
    r = RunDrelko({"extract", "a.wad:NOPE", "nope.lmp"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelko: Entry Not Found! (NOPE in a.wad)\n");

    // Nothing is written; each line says where its bytes come from.
    r = RunDrelko({"build", "-n", "--remap", "3", "OUT.wad", "a.wad:MAP01", "a.wad:PLAYPAL"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // Each dry-run line holds the new name, length, source WAD, source name and source offset. The
    // marker, renamed MAP03, has length 0.
    std::string plan = "MAP03\t0\ta.wad\tMAP01\t" + std::to_string(records[1].start) + "\n";
    // Records 2 to 11 are the map's ten lumps, carried over under their own names.
    for (std::size_t i = 2; i <= 11; ++i)
        plan += records[i].name + "\t" + std::to_string(records[i].length) + "\ta.wad\t" + records[i].name + "\t" +
                std::to_string(records[i].start) + "\n";
    // The GL marker follows its map's new number, so GL_MAP01 becomes GL_MAP03. The stray THINGS
    // and the second PLAYPAL stay out of the plan.
    plan += "GL_MAP03\t0\ta.wad\tGL_MAP01\t" + std::to_string(records[12].start) + "\n";
    plan += "GL_VERT\t1\ta.wad\tGL_VERT\t" + std::to_string(records[13].start) + "\n";
    // The first PLAYPAL, whose data "pal-1" is five bytes, read from record 0's offset.
    plan += "PLAYPAL\t5\ta.wad\tPLAYPAL\t" + std::to_string(records[0].start) + "\n";
    EXPECT_EQ(r.out, plan);
    // With -n, no OUT.wad appears.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.wad", "sectors.lmp"}));
}

// The job from the README, on Debian's freedoom1.wad.
TEST(CommandLine, Freedoom1MapAndPalette)
{
    TempDir dir;
    // Also shows that --remap is accepted after the output name.
    CommandResult r = RunDrelko({"build", "out.wad", "--remap", "1", std::string(kFreedoom1) + ":E1M1",
                                 std::string(kFreedoom1) + ":PLAYPAL"},
                                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string src = ReadFileBytes(kFreedoom1), built = ReadFileBytes(dir.File("out.wad"));
    std::vector<DirEntry> srcDir = ReadDirectory(src), builtDir = ReadDirectory(built);
    std::vector<Lump> expected;
    bool inMap = false;
    // E1M1's marker goes in as MAP01, then the entries after it while expected holds at most ten
    // items. That takes the marker plus the next ten lumps.
    for (const DirEntry &e : srcDir) {
        if (e.name == "E1M1") {
            expected.push_back({"MAP01", EntryData(src, e)});
            inMap = true;
        } else if (inMap && expected.size() <= 10) {
            expected.push_back({e.name, EntryData(src, e)});
        }
    }
    // Every PLAYPAL in the source is appended. The count check below therefore requires exactly
    // one: 11 + 1 = 12.
    for (const DirEntry &e : srcDir)
        if (e.name == "PLAYPAL")
            expected.push_back({"PLAYPAL", EntryData(src, e)});
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(built, ExpectedPwad(expected));
}

} // namespace
