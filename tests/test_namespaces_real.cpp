// Namespaces on real data: freedoom's flats and sprites mixed with a small
// PWAD of new ones through the drelko command, byte for byte; and a real
// port, dsda-doom, playing a map whose flat and sprite come from two PWADs
// gathered in a scrambled order.
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

Lump LumpAt(const std::string &wad, const DirEntry &e) { return {e.name, EntryData(wad, e)}; }

// The entries of a WAD's directory from `first` to `last` (names).
std::vector<Lump> Range(const std::string &wad, const std::string &first, const std::string &last)
{
    std::vector<Lump> out;
    bool in = false;
    for (const DirEntry &e : ReadDirectory(wad)) {
        in = in || e.name == first;
        if (in)
            out.push_back(LumpAt(wad, e));
        if (in && e.name == last)
            break;
    }
    return out;
}

bool Same(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Gathering as Transfer does: a same-named entry is replaced in place.
struct Gathered {
    Lump lump;
    char space; // 'S', 'F' or ' ', as the entry stands in its source
};
void Gather(std::vector<Gathered> *list, const std::vector<Lump> &lumps, char space)
{
    for (const Lump &l : lumps) {
        bool marker = l.name.find("_START") != std::string::npos || l.name.find("_END") != std::string::npos;
        Gathered g{l, marker ? ' ' : space};
        auto it = std::find_if(list->begin(), list->end(), [&](const Gathered &o) { return Same(o.lump.name, l.name); });
        if (it != list->end())
            *it = g;
        else
            list->push_back(g);
    }
}

TEST(NamespacesOnRealData, FreedoomFlatsAndSpritesWithNewOnes)
{
    TempDir dir;
    std::string fd1 = ReadFileBytes(kFreedoom1), fd2 = ReadFileBytes(kFreedoom2);
    Lump newFlat{"NSFLAT1", std::string(4096, '\x70')}, newSprite{"NSPRA0", "a new sprite's bytes"};
    WriteFileBytes(dir.File("new.wad"), MakeWad({{"S_START", ""}, newSprite, {"S_END", ""}, {"FF_START", ""}, newFlat,
                                                 {"FF_END", ""}},
                                                "PWAD"));
    std::string f1 = std::string(kFreedoom1) + ":", f2 = std::string(kFreedoom2) + ":";
    CommandResult r = RunDrelko({"build", "out.wad", "new.wad:NSFLAT1", f1 + "F_START..F_END", f2 + "F_START..F_END",
                                 f2 + "PLAYPAL", f1 + "S_START..S_END", "new.wad:NSPRA0", f2 + "S_START..S_END"},
                                dir.path);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<Gathered> list;
    Gather(&list, {newFlat}, 'F');
    Gather(&list, Range(fd1, "F_START", "F_END"), 'F');
    Gather(&list, Range(fd2, "F_START", "F_END"), 'F');
    Gather(&list, Range(fd2, "PLAYPAL", "PLAYPAL"), ' ');
    Gather(&list, Range(fd1, "S_START", "S_END"), 'S');
    Gather(&list, {newSprite}, 'S');
    Gather(&list, Range(fd2, "S_START", "S_END"), 'S');
    // Flats stand first (NSFLAT1 leads the list), PLAYPAL, then sprites
    // where S_START stands; sub-blocks stay in list order inside.
    std::vector<Lump> flats = {{"F_START", ""}}, sprites = {{"S_START", ""}}, rest;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Gathered &g = list[i];
        const std::string &n = g.lump.name;
        if (n == "F_START" || n == "F_END" || n == "S_START" || n == "S_END")
            continue;
        if (g.space == 'F' || n.rfind("F1_", 0) == 0 || n.rfind("F2_", 0) == 0 || n.rfind("F3_", 0) == 0)
            flats.push_back(g.lump);
        else if (g.space == 'S')
            sprites.push_back(g.lump);
        else
            rest.push_back(g.lump);
    }
    flats.push_back({"F_END", ""});
    sprites.push_back({"S_END", ""});
    EXPECT_EQ(rest.size(), 1u); // PLAYPAL
    std::string out = ReadFileBytes(dir.File("out.wad"));
    EXPECT_TRUE(out == ExpectedPwad(Concat({flats, rest, sprites}))) << "the built file differs";
    // The new flat and the flats only freedoom2 has moved in; so did NSPRA0
    // and the sprites only freedoom2 has, appended after S_END.
    EXPECT_NE(r.err.find("drelko: Moved inside their namespace's markers"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(S_START to S_END)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(F_START to F_END)"), std::string::npos) << r.err;
}

// The dry run lists the markers a build adds, from no source, and says
// what the build would say; nothing is written.
TEST(NamespacesOnTheCommandLine, DryRunListsTheMarkers)
{
    TempDir dir;
    WriteFileBytes(dir.File("a.wad"), MakeWad({{"F_START", ""}, {"FLATA", "flat"}, {"F_END", ""}}, "PWAD"));
    CommandResult r = RunDrelko({"build", "-n", "out.wad", "a.wad:FLATA"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "F_START\t0\t\tF_START\t0\nFLATA\t4\ta.wad\tFLATA\t12\nF_END\t0\t\tF_END\t0\n");
    EXPECT_EQ(r.err, "drelko: Moved inside their namespace's markers, where ports look for them: 1 flat (F_START to "
                     "F_END).\n");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.wad"});
}

// ---- a real port ------------------------------------------------------------------------

const char kDsda[] = "/usr/games/dsda-doom";

std::string Le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// Runs dsda-doom on its own virtual X server, playing `demo` over freedoom2
// with `pwad` loaded, bounded in time; its output and exit status.
CommandResult RunDsda(const TempDir &dir, const std::string &pwad, const std::string &demo)
{
    std::string log = dir.File(pwad + ".log");
    std::string command = "cd '" + dir.path + "' && HOME='" + dir.path + "' timeout 120 xvfb-run -a " + kDsda +
                          " -iwad " + kFreedoom2 + " -file '" + pwad + "' -timedemo '" + demo +
                          "' -nosound -nomusic -nodraw -verbose >'" + log + "' 2>&1";
    int status = std::system(command.c_str());
    CommandResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFileBytes(log);
    return r;
}

TEST(NamespacesInAPort, DsdaDoomFindsTheFlatAndSpriteOfTwoPwads)
{
    ASSERT_EQ(access(kDsda, X_OK), 0) << "dsda-doom is installed by scripts/deps";
    TempDir dir;
    // MAP01 of freedoom2 with every floor made of a flat only flats.wad has.
    std::string fd2 = ReadFileBytes(kFreedoom2);
    std::vector<Lump> map = Range(fd2, "MAP01", "BLOCKMAP");
    ASSERT_EQ(map.size(), 11u);
    for (Lump &l : map)
        if (l.name == "SECTORS")
            for (std::size_t at = 0; at + 26 <= l.data.size(); at += 26)
                l.data.replace(at + 4, 8, std::string("NSFLAT1\0", 8));
    Lump flat{"NSFLAT1", std::string(4096, '\x70')};
    // A one-pixel picture replacing the barrel's first frame.
    Lump sprite{"BAR1A0", Le16(1) + Le16(1) + Le16(0) + Le16(0) + std::string("\x0c\0\0\0", 4) +
                              std::string("\x00\x01\x00\x70\x00\xff", 6)};
    WriteFileBytes(dir.File("map.wad"), MakeWad(map, "PWAD"));
    WriteFileBytes(dir.File("flats.wad"), MakeWad({{"F_START", ""}, flat, {"F_END", ""}}, "PWAD"));
    WriteFileBytes(dir.File("sprites.wad"), MakeWad({{"SS_START", ""}, sprite, {"SS_END", ""}}, "PWAD"));
    // Two seconds of standing still on MAP01, as a Doom 2 v1.9 demo.
    std::string header = std::string("\x6d\x02\x01\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00", 13);
    WriteFileBytes(dir.File("demo.lmp"), header + std::string(4 * 70, '\0') + "\x80");

    CommandResult built = RunDrelko({"build", "out.wad", "sprites.wad:BAR1A0", "flats.wad:F_END", "map.wad:MAP01",
                                     "flats.wad:NSFLAT1", "sprites.wad:SS_START", "flats.wad:F_START",
                                     "sprites.wad:SS_END"},
                                    dir.path);
    ASSERT_EQ(built.status, 0) << built.err;
    std::vector<Lump> expected = Concat({{{"SS_START", ""}, sprite, {"SS_END", ""}, {"F_START", ""}, flat, {"F_END", ""}},
                                         map});
    EXPECT_TRUE(ReadFileBytes(dir.File("out.wad")) == ExpectedPwad(expected)) << "the built file differs";

    // The entries as gathered, without the blocks: the port misses the flat.
    std::vector<Lump> gathered = Concat({{sprite, {"F_END", ""}}, map, {flat, {"SS_START", ""}, {"F_START", ""},
                                         {"SS_END", ""}}});
    WriteFileBytes(dir.File("gathered.wad"), ExpectedPwad(gathered));
    CommandResult control = RunDsda(dir, "gathered.wad", "demo.lmp");
    EXPECT_NE(control.out.find("R_FlatNumForName: NSFLAT1 not found"), std::string::npos) << control.out;

    CommandResult played = RunDsda(dir, "out.wad", "demo.lmp");
    EXPECT_EQ(played.status, 0) << played.out;
    EXPECT_NE(played.out.find("Timed 70 gametics"), std::string::npos) << played.out;
    EXPECT_EQ(played.out.find("not found"), std::string::npos) << played.out;
}

} // namespace
