// The builder: written files compared byte for byte with PWADs built here
// by hand, and every failure leaving the disk as it was.
#include "support.h"
#include "wadkit/copy.h"

#include <cstring>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void RenameLine(int line, const char *name)
{
    OutputResource rec{};
    GetOutputResourceData(line, &rec);
    std::memset(rec.rsrc.name, 0, 8);
    std::strncpy(rec.rsrc.name, name, 8);
    RenameOutputResource(rec, line);
}

void Build(const std::string &target)
{
    SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, target.c_str());
    Press(IDC_BUILD);
}

bool NoStreamsOpen()
{
    for (WadNameSet *p = wroot; p; p = p->next)
        if (p->fo)
            return false;
    return true;
}

struct BuildCase {
    const char *what;
    std::vector<Lump> source;
    std::vector<std::string> transfer;
    std::vector<std::pair<int, const char *>> renames;
    std::vector<Lump> expected;
    std::string warning = {}; // the one message after the build, if any
};

std::vector<BuildCase> BuildCases()
{
    std::vector<Lump> e1m1 = Concat({{{"E1M1", ""}}, MapLumps("E1M1")});
    std::vector<Lump> e1m2 = Concat({{{"E1M2", ""}}, MapLumps("E1M2")});
    std::vector<Lump> noReject = Concat({{{"E1M1", ""}}, MapLumps("E1M1", false)});
    std::vector<Lump> lowerNext = Concat({{{"e1m2", ""}}, MapLumps("e1m2")});
    Lump playpal{"PLAYPAL", std::string(768, '\x11')};

    std::vector<Lump> mixedRejects = Concat({{{"E1M1", ""}}, MapLumps("E1M1", false)});
    // E1M1 without REJECT takes the REJECT of the lower-case map behind it.
    std::vector<Lump> mixedExpected = mixedRejects;
    mixedExpected.insert(mixedExpected.end() - 1, lowerNext[9]);

    return {
        {"map with all its data, then a lump", Concat({e1m1, e1m2, {playpal}}), {"E1M1", "PLAYPAL"}, {},
         Concat({e1m1, {playpal}})},
        {"map without REJECT", Concat({noReject, e1m2}), {"E1M1"}, {}, noReject},
        {"map last in its file", Concat({{playpal}, e1m2, e1m1}), {"E1M1"}, {}, e1m1},
        {"marker renamed MAP01 keeps E1M1's data", Concat({e1m2, e1m1}), {"E1M1"}, {{0, "MAP01"}},
         Concat({{{"MAP01", ""}}, MapLumps("E1M1")})},
        {"marker renamed FOO is written alone, and the build says so", e1m1, {"E1M1"}, {{0, "FOO"}}, {{"FOO", ""}},
         "\"FOO\" was built without the map data of E1M1: its name is not a map name."},
        {"lower-case following marker", Concat({mixedRejects, lowerNext}), {"E1M1"}, {}, mixedExpected},
        {"lower-case marker gets no data", lowerNext, {"e1m2"}, {}, {{"e1m2", ""}},
         "\"e1m2\" was built without the map data of e1m2: its name is not a map name."},
        {"one byte, then padding", {{"ONE", "1"}}, {"ONE"}, {}, {{"ONE", "1"}}},
        {"four bytes, no padding", {{"FOUR", "4444"}}, {"FOUR"}, {}, {{"FOUR", "4444"}}},
        {"zero-length marker before data", {{"MAP01", ""}, {"DATA", "abcdef"}}, {"MAP01", "DATA"}, {},
         {{"MAP01", ""}, {"DATA", "abcdef"}}},
        {"16384 and 16385 bytes", {{"BLOCK", std::string(16384, 'b')}, {"MORE", std::string(16385, 'm')}},
         {"BLOCK", "MORE"}, {}, {{"BLOCK", std::string(16384, 'b')}, {"MORE", std::string(16385, 'm')}}},
        {"renamed to the same name twice, both written", {{"A", "aa"}, {"B", "bbb"}}, {"A", "B"},
         {{0, "SAME"}, {1, "SAME"}}, {{"SAME", "aa"}, {"SAME", "bbb"}}},
    };
}

TEST(Builder, WritesExpectedBytes)
{
    for (const BuildCase &c : BuildCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string src = dir.File("src.wad"), out = dir.File("out.wad");
        WriteFileBytes(src, MakeWad(c.source));
        TestDriver d;
        RunProgram(d, [&] {
            d.boxes.clear();
            TransferNames(src, c.transfer);
            for (const auto &r : c.renames)
                RenameLine(r.first, r.second);
            Build(out);
            EXPECT_TRUE(NoStreamsOpen());
            EXPECT_EQ(BWHandle, nullptr);
        });
        EXPECT_EQ(d.BoxTexts(), c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        EXPECT_EQ(ReadFileBytes(out), ExpectedPwad(c.expected));
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.wad", "src.wad"}));
    }
}

// The single lookup and the builder's index, which reads each source once
// for all markers, find the same records for every marker and part.
TEST(MapLookup, SingleAndIndexAgree)
{
    std::vector<Lump> noReject = Concat({{{"E1M1", ""}}, MapLumps("E1M1", false)});
    std::vector<std::vector<Lump>> sources = {
        Concat({{{"E1M1", ""}}, MapLumps("E1M1"), {{"E1M2", ""}}, MapLumps("E1M2")}),
        Concat({noReject, {{"E1M2", ""}}, MapLumps("E1M2")}),
        // A lower-case marker does not end the map before it.
        Concat({noReject, {{"e1m2", ""}}, MapLumps("e1m2")}),
        Concat({{{"PLAYPAL", "p"}, {"E1M1", ""}, {"THINGS", "t"}, {"SEGS2", "s"}}}),
        // E1 finds E10M1 first; a map's parts may be out of order and repeated.
        Concat({{{"E10M1", ""}, {"SEGS", "1"}, {"THINGS", "2"}, {"SEGS", "3"}, {"E1M1", ""}}, MapLumps("E1M1")}),
        // A flat named like map data is the flats' own, not a map's.
        Concat({noReject, {{"F_START", ""}, {"REJECT", "a flat"}, {"MAP01", "a flat"}, {"F_END", ""}}}),
    };
    const char *texts[] = {"E1M1", "e1m1", "E1M2", "e1m2", "E1", "", "PLAYPAL", "THINGS", "NOPE", "E10M1"};
    TempDir dir;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        std::string src = dir.File("src.wad"), copy = dir.File("copy.wad");
        WriteFileBytes(src, MakeWad(sources[i]));
        WriteFileBytes(copy, MakeWad(sources[i]));
        TestDriver d;
        RunProgram(d, [&] {
            d.boxes.clear();
            // The same path twice, another path, and one that is gone.
            WadIndex sourcesOf[] = {AddWadName(src.c_str()), AddWadName(src.c_str()), AddWadName(copy.c_str()),
                                    AddWadName(dir.File("gone.wad").c_str())};
            std::vector<MapQuery> queries;
            for (WadIndex w : sourcesOf)
                for (const char *t : texts) {
                    queries.push_back(MapQuery{w, {}});
                    std::strcpy(queries.back().text, t);
                }
            MapDataIndex index(queries);
            int foundAny = 0;
            for (std::size_t q = 0; q < queries.size(); ++q) {
                SCOPED_TRACE(std::string(queries[q].text) + " from source " + std::to_string(queries[q].source));
                OutputResource marker{};
                marker.nameoffset = queries[q].source;
                std::strcpy(marker.OrigName, queries[q].text);
                Resource all[10];
                int found[10];
                index.Parts(q, all, found);
                for (int p = 0; p < 10; ++p) {
                    Resource one{};
                    ASSERT_EQ(FindMapPart(marker, PartNames[p], &one), found[p]) << PartNames[p];
                    foundAny += found[p];
                    if (found[p]) {
                        EXPECT_EQ(one.start, all[p].start) << PartNames[p];
                        EXPECT_EQ(one.length, all[p].length) << PartNames[p];
                        EXPECT_EQ(std::memcmp(one.name, all[p].name, 8), 0) << PartNames[p];
                    }
                }
            }
            EXPECT_GT(foundAny, 0);
        });
        EXPECT_TRUE(d.boxes.empty());
    }
}

TEST(Builder, ProgressTextsTwiceIdenticalAndDeletedSource)
{
    TempDir dir;
    std::string src = dir.File("src.wad"), one = dir.File("one.wad"), two = dir.File("two.wad");
    WriteFileBytes(src, MakeWad(Concat({{{"E1M1", ""}}, MapLumps("E1M1"), {{"PLAYPAL", "pal"}}})));
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        TransferNames(src, {"E1M1", "PLAYPAL"});
        Build(one);
        std::vector<std::string> entries, sources;
        for (const auto &t : d.texts)
            (t.first == IDC_PROGRESS_ENTRY ? entries : sources).push_back(t.second);
        // Each entry but the map's data, then the directory phase (no source read then).
        EXPECT_EQ(entries, (std::vector<std::string>{"Resource #0    of 12      \"    E1M1\"",
                                                     "Resource #11   of 12      \" PLAYPAL\"",
                                                     "Writing the directory of 12 entries"}));
        // The source's path once, as it does not change, then none.
        EXPECT_EQ(sources, (std::vector<std::string>{src, ""}));
        Build(two);
        EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(two));

        // Entries of two sources: each path as the build comes to it.
        std::string other = dir.File("other.wad");
        WriteFileBytes(other, MakeWad({{"COLORMAP", "map"}}));
        ClearOutput();
        TransferNames(src, {"PLAYPAL"});
        TransferNames(other, {"COLORMAP"});
        d.texts.clear();
        Build(dir.File("mixed.wad"));
        sources.clear();
        for (const auto &t : d.texts)
            if (t.first == IDC_PROGRESS_SOURCE)
                sources.push_back(t.second);
        EXPECT_EQ(sources, (std::vector<std::string>{src, other, ""}));

        // A name with a control byte: shown as the lists show it, and
        // right-aligned the same.
        std::string odd = dir.File("odd.wad");
        WriteFileBytes(odd, MakeWad({{"A\x01Z", "x"}}));
        ClearOutput();
        TransferAll(odd);
        d.texts.clear();
        Build(dir.File("odd-out.wad"));
        entries.clear();
        for (const auto &t : d.texts)
            if (t.first == IDC_PROGRESS_ENTRY)
                entries.push_back(t.second);
        EXPECT_EQ(entries, (std::vector<std::string>{"Resource #0    of 1       \"     A\xE2\x90\x81Z\"",
                                                     "Writing the directory of 1 entry"}));

        // A source deleted since it was listed: no map data and no message
        // for a marker that has no data of its own.
        ClearOutput();
        TransferNames(src, {"E1M1"});
        std::remove(src.c_str());
        Build(dir.File("three.wad"));
    });
    EXPECT_TRUE(d.boxes.empty());
    EXPECT_EQ(ReadFileBytes(dir.File("three.wad")), ExpectedPwad({{"E1M1", ""}}));
}

TEST(Builder, NamingAndReplacement)
{
    TempDir dir;
    std::string src = dir.File("src.wad");
    WriteFileBytes(src, MakeWad({{"PLAYPAL", "new-data"}}));
    std::string target = dir.File("OUT.WAD");
    std::string expected = ExpectedPwad({{"PLAYPAL", "new-data"}});

    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        TransferNames(src, {"PLAYPAL"});

        // OUT.WAD exists and OUT.WA0 is taken: OUT.WA1 is written, then renamed.
        WriteFileBytes(target, "old");
        WriteFileBytes(dir.File("OUT.WA0"), "keep");
        d.texts.clear();
        Build(target);
        EXPECT_EQ(ReadFileBytes(target), expected);
        EXPECT_EQ(ReadFileBytes(dir.File("OUT.WA0")), "keep");
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"OUT.WA0", "OUT.WAD", "src.wad"}));

        // All nine taken.
        WriteFileBytes(target, "old");
        for (int k = 0; k <= 8; ++k)
            WriteFileBytes(dir.File("OUT.WA" + std::to_string(k)), "taken");
        Build(target);
        EXPECT_EQ(d.boxes.back().text, "Unable to get a safe file name!");
        EXPECT_EQ(ReadFileBytes(target), "old");
        for (int k = 0; k <= 8; ++k)
            std::remove(dir.File("OUT.WA" + std::to_string(k)).c_str());

        // Too short a name.
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, "A.B");
        Press(IDC_BUILD);
        EXPECT_EQ(d.boxes.back().text, "Invalid output WAD name.");

        // The output is one of its own sources: read whole before it is replaced.
        Build(src);
        EXPECT_EQ(ReadFileBytes(src), expected);
    });
    EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{"Unable to get a safe file name!", "Invalid output WAD name."}));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"OUT.WAD", "src.wad"}));
}

// Sees the folder while the build copies, when the file is still under its
// temporary name.
struct FolderWatcher : TestDriver {
    std::string folder;
    std::vector<std::string> seen;
    void TextChanged(HWND hwnd, const char *text) override
    {
        TestDriver::TextChanged(hwnd, text);
        if (GetDlgCtrlID(hwnd) == IDC_PROGRESS_ENTRY && seen.empty())
            seen = TempDir::ListOf(folder);
    }
};

TEST(Builder, TemporaryNameKeepsFolderAndWholeBaseNameAndIsNeverTheTarget)
{
    TempDir dir;
    std::string sub = dir.File("a folder with a rather long name.d");
    mkdir(sub.c_str(), 0755);
    std::string src = dir.File("src.wad");
    WriteFileBytes(src, MakeWad({{"PLAYPAL", "data"}}));
    std::string expected = ExpectedPwad({{"PLAYPAL", "data"}});
    struct Case {
        const char *target;
        bool exists;
        std::vector<std::string> during; // the folder while the build copies
    } cases[] = {
        {"a-base-name-longer-than-eight.wad", true,
         {"a-base-name-longer-than-eight.WA0", "a-base-name-longer-than-eight.wad"}},
        {"plain", true, {"plain", "plain.WA0"}},
        {"absent.wad", false, {"absent.WA0"}},
        // A target named like its own first temporary name takes the next.
        {"x.WA0", false, {"x.WA1"}},
        {"x.WA0", true, {"x.WA0", "x.WA1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        std::string target = sub + "/" + c.target;
        if (c.exists)
            WriteFileBytes(target, "old");
        FolderWatcher d;
        d.folder = sub;
        RunProgram(d, [&] {
            d.boxes.clear();
            TransferNames(src, {"PLAYPAL"});
            Build(target);
        });
        EXPECT_EQ(d.BoxTexts(), std::vector<std::string>{});
        EXPECT_EQ(d.seen, c.during);
        EXPECT_EQ(ReadFileBytes(target), expected);
        EXPECT_EQ(TempDir::ListOf(sub), std::vector<std::string>{c.target});
        std::remove(target.c_str());
    }
}

// ---- faults -------------------------------------------------------------------------

struct FaultCase {
    const char *what;
    std::string source;           // the source WAD's bytes as listed
    std::string sourceAtBuild;    // and at build time (empty: unchanged)
    bool targetExists;
    std::string message;
};

// Sizes of the large entry: copied through the buffer, and by the kernel.
const std::int32_t kEntrySizes[] = {40000, 200000};

std::vector<FaultCase> FaultCases(std::int32_t size)
{
    std::string good = MakeWad({{"PLAYPAL", std::string(static_cast<std::size_t>(size), 'p')}, {"COLORMAP", "cmap"}});
    // Directory first, then less data than PLAYPAL claims.
    std::string shortData = Header("IWAD", 2, 12) + DirRecord(44, size, "PLAYPAL") + DirRecord(44, 4, "COLORMAP") +
                            std::string(static_cast<std::size_t>(size / 2), 'p');
    std::string truncated = good.substr(0, static_cast<std::size_t>(size / 2));
    std::string negative = Header("IWAD", 2, 12) + DirRecord(12, 4, "PLAYPAL") + DirRecord(12, -4, "COLORMAP");
    std::string negStart = Header("IWAD", 2, 12) + DirRecord(12, 4, "PLAYPAL") + DirRecord(-12, 4, "COLORMAP");
    std::string minusOne = Header("IWAD", 2, 12) + DirRecord(12, 4, "PLAYPAL") + DirRecord(12, -1, "COLORMAP");
    std::string huge = Header("IWAD", 2, 12) + DirRecord(12, 0x7FFFFF00, "PLAYPAL") +
                       DirRecord(12, 0x7FFFFF00, "COLORMAP");
    return {
        {"source shorter than its entries", shortData, "", false, "Unable to read input file"},
        {"source shrank after listing, target exists", good, truncated, true, "Unable to read input file"},
        {"source vanished after listing", good, "-", true, "Unable to open input file"},
        {"negative length", negative, "", true,
         "Entry \"COLORMAP\" has a negative offset or size in its source WAD!"},
        {"negative start", negStart, "", false,
         "Entry \"COLORMAP\" has a negative offset or size in its source WAD!"},
        {"length of -1", minusOne, "", false,
         "Entry \"COLORMAP\" has a negative offset or size in its source WAD!"},
        {"past the format's limit", huge, "", true,
         "The output WAD would be larger than a WAD file can be (2 GB)!"},
    };
}

TEST(BuilderFaults, DiskLeftAsItWas)
{
    for (std::int32_t size : kEntrySizes)
    for (const FaultCase &c : FaultCases(size)) {
        SCOPED_TRACE(std::string(c.what) + ", entry of " + std::to_string(size) + " bytes");
        TempDir dir;
        std::string src = dir.File("src.wad"), target = dir.File("out.wad");
        WriteFileBytes(src, c.source);
        if (c.targetExists)
            WriteFileBytes(target, "precious old contents");
        std::vector<std::string> before = dir.List();
        TestDriver d;
        RunProgram(d, [&] {
            d.boxes.clear();
            TransferNames(src, {"PLAYPAL", "COLORMAP"});
            if (c.sourceAtBuild == "-")
                std::remove(src.c_str());
            else if (!c.sourceAtBuild.empty())
                WriteFileBytes(src, c.sourceAtBuild);
            Build(target);
            EXPECT_TRUE(NoStreamsOpen());
        });
        EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{c.message}));
        if (c.sourceAtBuild == "-")
            before.erase(std::find(before.begin(), before.end(), "src.wad"));
        EXPECT_EQ(dir.List(), before);
        if (c.targetExists) {
            EXPECT_EQ(ReadFileBytes(target), "precious old contents");
        }
    }
}

TEST(BuilderFaults, RefusedTargetsAndEmptyList)
{
    TempDir dir;
    std::string src = dir.File("src.wad");
    WriteFileBytes(src, MakeWad({{"PLAYPAL", "p"}}));
    std::string folder = dir.File("folder.wad");
    mkdir(folder.c_str(), 0755);
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        Build(dir.File("empty.wad")); // nothing in the list
        TransferNames(src, {"PLAYPAL"});
        Build(folder);
        Build("/dev/null");
        Build(dir.File("no such folder/out.wad"));
    });
    EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{"No entries specified", "Unable to open output WAD file!",
                                                      "Unable to open output WAD file!",
                                                      "Unable to open output WAD file!"}));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"folder.wad", "src.wad"}));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The messages, one a line, of `build` run in a child whose file size limit
// is `limit` bytes: a real write failure.
std::string MessagesOfBuildInChild(TestDriver &d, rlim_t limit, const std::function<void()> &build)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    d.boxes.clear();
    pid_t pid = ForkAlone();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        build();
        std::string texts;
        for (const auto &b : d.boxes)
            texts += b.text + "\n";
        _exit(write(fds[1], texts.data(), texts.size()) < 0 ? 3 : 0);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string texts;
    char buf[512];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;)
        texts.append(buf, static_cast<std::size_t>(got));
    close(fds[0]);
    return texts;
}

// A real write failure: the build runs in a child whose file size limit is
// smaller than the output.
TEST(BuilderFaults, WriteFailureInChild)
{
    for (std::int32_t size : kEntrySizes)
    for (rlim_t limit : {rlim_t{5000}, static_cast<rlim_t>(size + 30)}) { // in the data; in the directory
        SCOPED_TRACE(std::to_string(size) + " bytes, limit " + std::to_string(limit));
        TempDir dir;
        std::string src = dir.File("src.wad"), target = dir.File("out.wad");
        WriteFileBytes(src, MakeWad({{"PLAYPAL", std::string(static_cast<std::size_t>(size), 'p')}, {"COLORMAP", "cmap"}}));
        WriteFileBytes(target, "precious old contents");
        TestDriver d;
        std::string texts;
        RunProgram(d, [&] {
            TransferNames(src, {"PLAYPAL", "COLORMAP"});
            SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, target.c_str());
            texts = MessagesOfBuildInChild(d, limit, [] { Press(IDC_BUILD); });
        });
        EXPECT_TRUE(texts == "Error writing output WAD file!\n" || texts == "Error writing Directory\n") << texts;
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.wad", "src.wad"}));
        EXPECT_EQ(ReadFileBytes(target), "precious old contents");
    }
}

// Where a long entry sits in its source's pages decides how its data
// moves: read into the output's blocks when short, copied by the kernel
// when at the same place in a page as in the output, spliced through a
// pipe when not, in pieces when longer than one piece. Each way writes the
// same bytes, and fails as the others do on a source that shrank and on a
// write that fails (a file size limit in a child, in the data and in the
// directory).
TEST(BuilderFaults, EveryWayOfCopying)
{
    struct Layout {
        const char *what;
        std::string lead; // the data of the entry before PLAYPAL in the source
        std::size_t size;
    } layouts[] = {
        {"short", "x", 40000},
        {"long, in step with the output's pages", "", 200000},
        {"long, a byte out of step", "x", 200000},
        {"long, three bytes out of step, past the pipe's size", "xyz", (1u << 20) + 4097},
        {"long, in step, past the kernel's piece", "", (4u << 20) + 3 * 4096 + 5},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.what);
        std::string data(l.size, '\0');
        for (std::size_t i = 0; i < l.size; ++i)
            data[i] = static_cast<char>(i * 7 % 251); // a misplaced byte shows
        TempDir dir;
        std::string src = dir.File("src.wad"), target = dir.File("out.wad");
        std::string full = MakeWad({{"LEAD", l.lead}, {"PLAYPAL", data}, {"COLORMAP", "cmap"}});
        std::string expected = ExpectedPwad({{"PLAYPAL", data}, {"COLORMAP", "cmap"}});
        WriteFileBytes(src, full);
        TestDriver d;
        RunProgram(d, [&] {
            d.boxes.clear();
            TransferNames(src, {"PLAYPAL", "COLORMAP"});
            Build(target);
            EXPECT_TRUE(d.boxes.empty());
            ASSERT_EQ(ReadFileBytes(target), expected);

            // Cut halfway through PLAYPAL since it was listed.
            WriteFileBytes(src, full.substr(0, 12 + l.lead.size() + l.size / 2));
            Build(target);
            EXPECT_EQ(d.BoxTexts(), std::vector<std::string>{"Unable to read input file"});
            EXPECT_TRUE(NoStreamsOpen());
            EXPECT_EQ(ReadFileBytes(target), expected);
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.wad", "src.wad"}));
            WriteFileBytes(src, full);

            for (rlim_t limit : {rlim_t{5000}, static_cast<rlim_t>(l.size + 30)}) {
                SCOPED_TRACE(limit);
                EXPECT_EQ(MessagesOfBuildInChild(d, limit, [&] { Build(target); }),
                          limit == 5000 ? "Error writing output WAD file!\n" : "Error writing Directory\n");
                EXPECT_EQ(ReadFileBytes(target), expected);
                EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.wad", "src.wad"}));
            }
        });
    }
}

// A WAD whose entries lie `gaps[k]` bytes after the one before (the first
// after the header), the directory at the end.
std::string SpacedWad(const std::vector<Lump> &lumps, const std::vector<std::size_t> &gaps)
{
    std::string data, dir;
    for (std::size_t k = 0; k < lumps.size(); ++k) {
        data += std::string(gaps[k], '#');
        dir += DirRecord(static_cast<std::int32_t>(12 + data.size()), static_cast<std::int32_t>(lumps[k].data.size()),
                         lumps[k].name);
        data += lumps[k].data;
    }
    return Header("IWAD", static_cast<std::int32_t>(lumps.size()), static_cast<std::int32_t>(12 + data.size())) + data +
           dir;
}

// Short entries a few bytes apart in their source are copied together,
// skipping the gaps: the same bytes as one at a time, and the same faults
// as any other way of copying.
TEST(BuilderFaults, EntriesAFewBytesApart)
{
    struct Layout {
        const char *what;
        std::vector<std::size_t> sizes, gaps;
    };
    std::vector<Layout> layouts = {
        {"pieces of all sizes, gaps of 0 to 4,096 bytes", {5000, 3, 12000, 1, 30000, 70000, 9, 2},
         {1, 2, 3, 0, 4096, 1, 3, 1}},
        {"a gap too wide, and a long entry in the middle", {100, 200, 80000, 300, 400}, {3, 4097, 2, 1, 2}},
        // An entry of a quarter megabyte or more goes on its own, even
        // straight after gathered pieces.
        {"a long entry straight after short ones", {100, 200, 300000, 50}, {1, 2, 0, 3}},
        // Entries that follow one another grow a run past 64 KiB, which
        // then gathers the entries a gap away.
        {"a run past 64 KiB, then gapped entries", {40000, 40000, 100, 200}, {1, 0, 2, 3}},
        // Gathered entries spanning more than one mapping of the source.
        {"25 entries of 200,000 bytes a byte apart", std::vector<std::size_t>(25, 200000),
         std::vector<std::size_t>(25, 1)},
        // The block holds more than a write may take when a gathered run begins.
        {"a lone entry waiting in the block before a gathered run", {6000, 100, 200, 300}, {1, 5000, 2, 3}},
        // More pieces than one write takes, and than one run holds.
        {"5,000 entries of 7 bytes", std::vector<std::size_t>(5000, 7), std::vector<std::size_t>(5000, 1)},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.what);
        std::vector<Lump> lumps;
        std::vector<std::string> names;
        for (std::size_t k = 0; k < l.sizes.size(); ++k) {
            std::string data(l.sizes[k], '\0');
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<char>((i * 7 + k * 13) % 251); // a misplaced byte shows
            names.push_back("E" + std::to_string(k));
            lumps.push_back({names.back(), data});
        }
        std::string full = SpacedWad(lumps, l.gaps);
        std::string expected = ExpectedPwad(lumps);
        TempDir dir;
        std::string src = dir.File("src.wad"), target = dir.File("out.wad");
        WriteFileBytes(src, full);
        std::size_t dataEnd = full.size() - 16 * lumps.size();
        TestDriver d;
        RunProgram(d, [&] {
            d.boxes.clear();
            TransferAll(src);
            Build(target);
            EXPECT_TRUE(d.boxes.empty());
            ASSERT_EQ(ReadFileBytes(target), expected);

            // Cut since it was listed: in the middle, and by a few bytes, so
            // that the last entry ends in a page the source still has.
            for (std::size_t cut : {dataEnd / 2, dataEnd - 5}) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                d.boxes.clear();
                WriteFileBytes(src, full.substr(0, cut));
                Build(target);
                EXPECT_EQ(d.BoxTexts(), std::vector<std::string>{"Unable to read input file"});
                EXPECT_TRUE(NoStreamsOpen());
                EXPECT_EQ(ReadFileBytes(target), expected);
                EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.wad", "src.wad"}));
            }
            WriteFileBytes(src, full);

            // A write that fails in the data, in a child with a file size limit.
            EXPECT_EQ(MessagesOfBuildInChild(d, 5000, [&] { Build(target); }), "Error writing output WAD file!\n");
            EXPECT_EQ(ReadFileBytes(target), expected);
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.wad", "src.wad"}));
        });
    }
}

// A source cut after a gathered run was mapped, before the run is written
// from the mapping: the build fails as a short read does, whether the cut
// leaves whole pages out (the write faults) or only the end of the last
// one (it reads as zeros).
std::string cutSource;
off_t cutAt = 0;

TEST(BuilderFaults, SourceCutWhileMapped)
{
    std::vector<Lump> lumps;
    std::vector<std::size_t> gaps;
    for (int k = 0; k < 40; ++k) {
        std::string data(5000, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(k) * 13) % 251);
        lumps.push_back({"E" + std::to_string(k), data});
        gaps.push_back(static_cast<std::size_t>(k % 3 + 1));
    }
    std::string full = SpacedWad(lumps, gaps);
    std::string expected = ExpectedPwad(lumps);
    std::size_t dataEnd = full.size() - 16 * lumps.size();
    TempDir dir;
    std::string src = dir.File("src.wad"), target = dir.File("out.wad");
    WriteFileBytes(src, full);
    TestDriver d;
    RunProgram(d, [&] {
        TransferAll(src);
        Build(target);
        ASSERT_EQ(ReadFileBytes(target), expected);
        for (std::size_t cut : {std::size_t{112}, dataEnd / 2, dataEnd - 5}) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            WriteFileBytes(src, full);
            cutSource = src;
            cutAt = static_cast<off_t>(cut);
            SetAfterMappingHook([] { ASSERT_EQ(truncate(cutSource.c_str(), cutAt), 0); });
            d.boxes.clear();
            Build(target);
            SetAfterMappingHook(nullptr);
            EXPECT_EQ(d.BoxTexts(), std::vector<std::string>{"Unable to read input file"});
            EXPECT_TRUE(NoStreamsOpen());
            EXPECT_EQ(ReadFileBytes(target), expected);
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.wad", "src.wad"}));
        }
    });
}

// ---- real data ---------------------------------------------------------------------

Lump LumpOf(const std::string &bytes, const DirEntry &e, const std::string &name) { return {name, EntryData(bytes, e)}; }

// The marker and the map data that follows it, by an independent scan.
std::vector<Lump> MapWithData(const std::string &bytes, const std::vector<DirEntry> &dir, const std::string &marker,
                              const std::string &newName)
{
    std::vector<Lump> out;
    for (std::size_t i = 0; i < dir.size(); ++i) {
        if (dir[i].name != marker)
            continue;
        out.push_back(LumpOf(bytes, dir[i], newName));
        for (const char *part : PartNames)
            for (std::size_t j = i + 1; j < dir.size(); ++j) {
                const std::string &n = dir[j].name;
                if (n == part) {
                    out.push_back(LumpOf(bytes, dir[j], n));
                    break;
                }
                if (n.rfind("MAP", 0) == 0 || (n.size() >= 3 && n[0] == 'E' && n[2] == 'M'))
                    break;
            }
        break;
    }
    return out;
}

TEST(BuilderRealData, Freedoom1MapAndPalette)
{
    std::string bytes = ReadFileBytes(kFreedoom1);
    std::vector<DirEntry> dir = ReadDirectory(bytes);
    std::vector<Lump> expected = MapWithData(bytes, dir, "E1M1", "MAP01");
    ASSERT_EQ(expected.size(), 11u);
    for (const DirEntry &e : dir)
        if (e.name == "PLAYPAL") {
            expected.push_back(LumpOf(bytes, e, "PLAYPAL"));
            break;
        }
    TempDir tmp;
    std::string out = tmp.File("new.wad");
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        TransferNames(kFreedoom1, {"E1M1", "PLAYPAL"});
        RenameLine(0, "MAP01");
        Build(out);
    });
    EXPECT_TRUE(d.boxes.empty());
    EXPECT_EQ(ReadFileBytes(out), ExpectedPwad(expected));
}

TEST(BuilderRealData, EveryEntryOfFreedoom2)
{
    std::string bytes = ReadFileBytes(kFreedoom2);
    std::vector<DirEntry> dir = ReadDirectory(bytes);
    TempDir tmp;
    std::string out = tmp.File("all.wad");
    TestDriver d;
    std::vector<OutputResource> plan;
    RunProgram(d, [&] {
        d.boxes.clear();
        TransferAll(kFreedoom2);
        plan = OutputNodes();
        Build(out);
    });
    EXPECT_TRUE(d.boxes.empty());
    // Every lump of the built file equals its source's bytes, markers followed by their data.
    std::vector<Lump> expected;
    for (const OutputResource &p : plan) {
        char name[9];
        CopyResourceName(name, p.rsrc.name);
        std::string n = name;
        if (n.rfind("MAP", 0) == 0) {
            auto map = MapWithData(bytes, dir, n, n);
            expected.insert(expected.end(), map.begin(), map.end());
        } else {
            expected.push_back(LumpOf(bytes, DirEntry{n, p.rsrc.start, p.rsrc.length}, n));
        }
    }
    std::string built = ReadFileBytes(out);
    EXPECT_EQ(built.size(), ExpectedPwad(expected).size());
    EXPECT_TRUE(built == ExpectedPwad(expected));
}

} // namespace
