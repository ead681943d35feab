// Marked namespaces: sprites, flats, patches, colormaps, textures,
// high-resolution replacements, ACS libraries and voxels gathered from
// several WADs in any order are built inside one marker pair each, byte for
// byte against files built here; plans already in order build as they are.
#include "support.h"
#include "wadkit/namespaces.h"

#include <algorithm>
#include <cstring>

namespace {

struct Space {
    const char *start, *end;
    const char *a, *b; // a member in WAD A and one in WAD B
    const char *singular, *plural;
};
const Space kSpaces[] = {
    {"S_START", "S_END", "SPRAA0", "SPRBA0", "sprite", "sprites"},
    {"F_START", "F_END", "FLATA", "FLATB", "flat", "flats"},
    {"P_START", "P_END", "PATCHA", "PATCHB", "patch", "patches"},
    {"C_START", "C_END", "CMAPA", "CMAPB", "colormap", "colormaps"},
    {"TX_START", "TX_END", "TEXA", "TEXB", "texture", "textures"},
    {"HI_START", "HI_END", "HIRESA", "HIRESB", "high-resolution replacement", "high-resolution replacements"},
    {"A_START", "A_END", "LIBA", "LIBB", "ACS library", "ACS libraries"},
    {"VX_START", "VX_END", "VOXA", "VOXB", "voxel", "voxels"},
};

Lump L(const std::string &name) { return {name, name + " data"}; }
Lump M(const std::string &name) { return {name, ""}; } // a marker
std::vector<Lump> Block(const Space &s, const std::string &member)
{
    return {M(s.start), {member, member + " from its WAD"}, M(s.end)};
}

// One Transfer of named entries of one source, optionally renaming the
// first output line it lands on.
struct Step {
    int wad;
    std::vector<std::string> names;
    std::string renameTo;
};

struct Built {
    std::string bytes;
    std::vector<std::string> boxes;
};

// Writes the sources, runs the steps in the window's commands, builds.
Built BuildPlan(const std::vector<std::vector<Lump>> &wads, const std::vector<Step> &steps)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < wads.size(); ++k) {
        paths.push_back(dir.File("src" + std::to_string(k) + ".wad"));
        WriteFileBytes(paths.back(), MakeWad(wads[k], "PWAD"));
    }
    std::string out = dir.File("out.wad");
    Built built;
    TestDriver d;
    RunProgram(d, [&] {
        for (const Step &s : steps) {
            int before = static_cast<int>(OutputNodes().size());
            TransferNames(paths[static_cast<std::size_t>(s.wad)], s.names);
            if (!s.renameTo.empty()) {
                // The first name's line: a new last line, or the one it replaced.
                std::vector<OutputResource> nodes = OutputNodes();
                int line = before;
                for (int i = 0; i < before; ++i)
                    if (SameName(nodes[static_cast<std::size_t>(i)].rsrc.name, s.names[0].c_str()))
                        line = i;
                SelectLines(IDC_OUTPUT_LIST, {line});
                d.Answer(s.renameTo);
                Press(IDC_RENAME);
            }
        }
        d.boxes.clear();
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        Press(IDC_BUILD);
    });
    built.bytes = ReadFileBytes(out);
    built.boxes = d.BoxTexts();
    return built;
}

std::string Names(const std::string &bytes)
{
    std::string s;
    for (const DirEntry &e : ReadDirectory(bytes))
        s += e.name + " ";
    return s;
}

void ExpectBuilt(const Built &built, const std::vector<Lump> &expected, const std::string &said)
{
    EXPECT_EQ(Names(built.bytes), Names(ExpectedPwad(expected)));
    EXPECT_EQ(built.bytes, ExpectedPwad(expected));
    if (said.empty()) {
        EXPECT_TRUE(built.boxes.empty()) << built.boxes[0];
    } else {
        ASSERT_EQ(built.boxes.size(), 1u);
        EXPECT_NE(built.boxes[0].find(said), std::string::npos) << built.boxes[0];
    }
}

std::string Moved(const Space &s, int count, const std::string &start = "", const std::string &end = "")
{
    return std::to_string(count) + " " + (count == 1 ? s.singular : s.plural) + " (" +
           (start.empty() ? s.start : start) + " to " + (end.empty() ? s.end : end) + ")";
}

// Each namespace, gathered the ways a modder gathers it.
TEST(Namespaces, EachNamespaceIsBuiltInsideOneMarkerPair)
{
    for (const Space &s : kSpaces) {
        std::vector<Lump> a = Concat({{L("PLAYPAL")}, Block(s, s.a)});
        std::vector<Lump> b = Concat({Block(s, s.b), {L("ENDOOM")}});
        Lump ma = a[2], mb = b[1];
        struct Case {
            const char *what;
            std::vector<Step> steps;
            std::vector<Lump> expected;
            std::string said;
        } cases[] = {
            {"members from two WADs with their markers",
             {{0, {s.start, s.a, s.end}, ""}, {1, {s.start, s.b, s.end}, ""}},
             {M(s.start), ma, mb, M(s.end)},
             Moved(s, 1)},
            {"members from two WADs without their markers",
             {{0, {s.a}, ""}, {0, {"PLAYPAL"}, ""}, {1, {s.b}, ""}},
             {M(s.start), ma, mb, M(s.end), a[0]},
             Moved(s, 2)},
            {"a single member alone", {{1, {"ENDOOM"}, ""}, {0, {s.a}, ""}}, {b[3], M(s.start), ma, M(s.end)}, Moved(s, 1)},
            {"markers transferred in another order than their members",
             {{0, {"PLAYPAL"}, ""}, {0, {s.end}, ""}, {1, {s.b}, ""}, {0, {s.a}, ""}, {1, {s.start}, ""}},
             {a[0], M(s.start), mb, ma, M(s.end)},
             Moved(s, 2)},
            {"a member renamed keeps its namespace",
             {{0, {s.a}, "RENAMED"}},
             {M(s.start), {"RENAMED", ma.data}, M(s.end)},
             Moved(s, 1)},
            {"already in one balanced pair: as ever",
             {{0, {"PLAYPAL"}, ""}, {1, {s.start, s.b, s.end, "ENDOOM"}, ""}},
             {a[0], M(s.start), mb, M(s.end), b[3]},
             ""},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(s.start) + ": " + c.what);
            ExpectBuilt(BuildPlan({a, b}, c.steps), c.expected, c.said);
        }
    }
}

// The IWADs' layout: sub-blocks inside flats and patches, and animations
// whose frames are taken by position.
TEST(Namespaces, SubBlocksAndAnimationsKeepTheirOrder)
{
    std::vector<Lump> iwad = {M("F_START"), M("F1_START"), L("SLIME01"), L("SLIME02"), L("SLIME03"), L("FLOOR4"),
                              M("F1_END"),  M("F2_START"), M("F2_END"),  M("F_END"),   L("PLAYPAL")};
    std::vector<Lump> pwad = {M("FF_START"), L("NEWFLAT"), M("FF_END"), M("P_START"), L("WALLA"), M("P_END")};
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::vector<Lump> expected;
        std::string said;
    } cases[] = {
        {"a whole block with its sub-blocks, then a loose flat",
         {{0, {"F_START", "F1_START", "SLIME01", "SLIME02", "SLIME03", "FLOOR4", "F1_END", "F2_START", "F2_END", "F_END"}, ""},
          {1, {"NEWFLAT"}, ""}},
         {iwad[0], iwad[1], iwad[2], iwad[3], iwad[4], iwad[5], iwad[6], iwad[7], iwad[8], pwad[1], iwad[9]},
         "1 flat (F_START to F_END)"},
        {"an animation's frames, taken in order among other entries",
         {{1, {"NEWFLAT"}, ""}, {0, {"PLAYPAL"}, ""}, {0, {"SLIME01", "SLIME02", "SLIME03"}, ""}, {1, {"WALLA"}, ""}},
         {M("F_START"), pwad[1], iwad[2], iwad[3], iwad[4], M("F_END"), iwad[10], M("P_START"), pwad[4], M("P_END")},
         "4 flats (F_START to F_END), 1 patch (P_START to P_END)"},
        {"sub-block markers transferred alone stay inside the block",
         {{0, {"F1_START"}, ""}, {0, {"PLAYPAL"}, ""}, {0, {"FLOOR4", "F1_END"}, ""}},
         {M("F_START"), iwad[1], iwad[5], iwad[6], M("F_END"), iwad[10]},
         "1 flat (F_START to F_END)"},
        {"the doubled markers of a PWAD are its block's markers",
         {{0, {"FLOOR4"}, ""}, {1, {"FF_START", "NEWFLAT", "FF_END"}, ""}},
         {pwad[0], iwad[5], pwad[1], pwad[2]},
         "2 flats (FF_START to FF_END)"},
        {"a block already in order, whatever its sources",
         {{1, {"FF_START", "NEWFLAT"}, ""}, {0, {"FLOOR4"}, ""}, {1, {"FF_END"}, ""}},
         {pwad[0], pwad[1], iwad[5], pwad[2]},
         ""},
        {"a second pair of one namespace is left out",
         {{0, {"F_START", "SLIME01", "F_END"}, ""}, {1, {"FF_START", "NEWFLAT", "FF_END"}, ""}},
         {iwad[0], iwad[2], pwad[1], iwad[9]},
         "Left out 2 markers of a namespace already marked or without members: FF_START, FF_END."},
        {"markers of a namespace without members are left out",
         {{1, {"P_START"}, ""}, {0, {"PLAYPAL"}, ""}, {1, {"P_END"}, ""}},
         {iwad[10]},
         "Left out 2 markers of a namespace already marked or without members: P_START, P_END."},
        {"a block that lacks its end marker gets one",
         {{0, {"PLAYPAL"}, ""}, {1, {"FF_START", "NEWFLAT"}, ""}},
         {iwad[10], pwad[0], pwad[1], M("F_END")},
         "Added the markers their namespace's block lacked: F_END."},
        // Members all in place, but a marker taken from elsewhere: said too.
        {"an end marker listed before its block goes to its end",
         {{1, {"FF_END"}, ""}, {0, {"PLAYPAL"}, ""}, {1, {"FF_START", "NEWFLAT"}, ""}},
         {pwad[0], pwad[1], pwad[2], iwad[10]},
         "Moved markers along with their namespace's block: FF_START, FF_END."},
        {"an end marker listed after another namespace's block",
         {{1, {"FF_START", "NEWFLAT"}, ""}, {1, {"P_START", "WALLA", "P_END"}, ""}, {1, {"FF_END"}, ""}},
         {pwad[0], pwad[1], pwad[2], pwad[3], pwad[4], pwad[5]},
         "Moved markers along with their namespace's block: FF_END, P_START, P_END."},
        {"an entry of no namespace is moved out of the markers",
         {{1, {"FF_START"}, ""}, {0, {"PLAYPAL"}, ""}, {1, {"NEWFLAT", "FF_END"}, ""}},
         {pwad[0], pwad[1], pwad[2], iwad[10]},
         "Moved out of namespace markers: 1 entry that belongs to none."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectBuilt(BuildPlan({iwad, pwad}, c.steps), c.expected, c.said);
    }
}

// All eight at once, scrambled: each block stands where its namespace first
// appears in the output list, its members in list order.
TEST(Namespaces, EveryNamespaceAtOnce)
{
    std::vector<Lump> a, b;
    std::vector<Step> steps;
    for (const Space &s : kSpaces) {
        a = Concat({a, Block(s, s.a)});
        b = Concat({b, Block(s, s.b)});
    }
    a.push_back(L("PLAYPAL"));
    // B's members without their markers in reverse, then PLAYPAL, then A whole.
    for (std::size_t k = std::size(kSpaces); k-- > 0;)
        steps.push_back({1, {kSpaces[k].b}, ""});
    steps.push_back({0, {"PLAYPAL"}, ""});
    std::vector<std::string> all;
    for (const Lump &l : a)
        if (l.name != "PLAYPAL")
            all.push_back(l.name);
    steps.push_back({0, all, ""});

    std::vector<Lump> expected;
    std::string said;
    for (std::size_t k = std::size(kSpaces); k-- > 0;) {
        const Space &s = kSpaces[k];
        expected = Concat({expected, {M(s.start), b[3 * k + 1], a[3 * k + 1], M(s.end)}});
    }
    expected.push_back(a.back());
    for (const Space &s : kSpaces)
        said += (said.empty() ? "" : ", ") + Moved(s, 2);
    Built built = BuildPlan({a, b}, steps);
    ExpectBuilt(built, expected, said);
    ASSERT_EQ(built.boxes.size(), 1u);
    EXPECT_EQ(built.boxes[0], "Moved inside their namespace's markers, where ports look for them: " + said + ".");
}

// A member named like map data is listed, and is never taken as a map's
// data: a map without REJECT stays without it.
TEST(Namespaces, MembersNamedLikeMapData)
{
    Lump flat{"REJECT", std::string(4096, 'r')}, sprite{"SEGSA0", "a sprite named like SEGS"};
    std::vector<Lump> map = Concat({{M("E1M1")}, MapLumps("E1M1", false)});
    std::vector<Lump> wad = Concat({map, {M("F_START"), flat, M("F_END"), M("S_START"), sprite, M("S_END")}});
    TempDir dir;
    WriteFileBytes(dir.File("a.wad"), MakeWad(wad));
    TestDriver d;
    RunProgram(d, [&] {
        ListWad(dir.File("a.wad"));
        EXPECT_EQ(ListLines(IDC_INPUT_LIST),
                  (std::vector<std::string>{"E1M1", "F_START", "REJECT", "F_END", "S_START", "SEGSA0", "S_END"}));
    });
    // F_START, followed by a flat named REJECT, begins no map: no warning
    // that it was built without map data.
    ExpectBuilt(BuildPlan({wad}, {{0, {"SEGSA0"}, ""}, {0, {"E1M1"}, ""}, {0, {"REJECT"}, ""}, {0, {"F_START"}, ""}}),
                Concat({{M("S_START"), sprite, M("S_END")}, map, {M("F_START"), flat, M("F_END")}}),
                "1 sprite (S_START to S_END), 1 flat (F_START to F_END)");
}

// The input list tags each member with its namespace, beside the line:
// the line's text stays the entry's name.
TEST(Namespaces, InputListTagsMembers)
{
    std::vector<Lump> wad = {L("PLAYPAL"), M("SS_START"), L("TROOA1"), M("S_END"), M("F_START"), M("F1_START"),
                             L("FLOOR1"), M("F1_END"), M("F_END"), M("HI_START"), L("BIGDOOR"), M("HI_END"),
                             M("A_START"), L("MYLIB"), M("A_END"), L("ENDOOM"), M("TX_START"), L("WALL")};
    TempDir dir;
    WriteFileBytes(dir.File("a.wad"), MakeWad(wad));
    TestDriver d;
    RunProgram(d, [&] {
        ListWad(dir.File("a.wad"));
        std::vector<std::string> names(wad.size()), tags(wad.size());
        std::transform(wad.begin(), wad.end(), names.begin(), [](const Lump &l) { return l.name; });
        EXPECT_EQ(ListLines(IDC_INPUT_LIST), names);
        for (std::size_t i = 0; i < wad.size(); ++i)
            SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETTAG, i, reinterpret_cast<LPARAM>(&tags[i]));
        // A block never closed runs to the end.
        EXPECT_EQ(tags, (std::vector<std::string>{"", "", "sprite", "", "", "", "flat", "", "", "", "hi-res", "", "",
                                                  "acs", "", "", "", "texture"}));
        // Opening another WAD leaves no tag behind.
        WriteFileBytes(dir.File("b.wad"), MakeWad({L("PLAYPAL"), L("FLOOR1")}));
        ListWad(dir.File("b.wad"));
        std::string tag = "x";
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETTAG, 1, reinterpret_cast<LPARAM>(&tag));
        EXPECT_EQ(tag, "");
    });
}

// Plans without namespaces, and whole WADs that are already in order, build
// exactly as before and say nothing.
TEST(Namespaces, WholeWadsBuildAsTheyAre)
{
    std::vector<Lump> wad = Concat({{L("PLAYPAL")}, Block(kSpaces[0], "TROOA1"), {M("F_START"), M("F1_START"), L("FLOOR1"),
                                    M("F1_END"), M("F_END"), L("ENDOOM")}});
    std::vector<std::string> names(wad.size());
    std::transform(wad.begin(), wad.end(), names.begin(), [](const Lump &l) { return l.name; });
    ExpectBuilt(BuildPlan({wad}, {{0, names, ""}}), wad, "");
}

// Each record's namespace in its source, asked for in the directory's
// order, backwards, and every other one: the lookup that follows the
// directory's order answers as a search does, past runs of members and of
// entries outside every block longer than its few steps.
TEST(Namespaces, SourceNamespacesAnswerInAnyOrder)
{
    std::vector<Lump> lumps = {M("F_START")};
    std::vector<Namespace> expected = {Namespace::None};
    auto add = [&](const std::string &name, Namespace ns) {
        lumps.push_back(L(name));
        expected.push_back(ns);
    };
    for (int i = 0; i < 20; ++i)
        add("FLAT" + std::to_string(i), Namespace::Flats);
    lumps.push_back(M("F_END"));
    expected.push_back(Namespace::None);
    for (int i = 0; i < 12; ++i)
        add("LUMP" + std::to_string(i), Namespace::None);
    lumps.push_back(M("S_START"));
    expected.push_back(Namespace::None);
    for (int i = 0; i < 3; ++i)
        add("SPR" + std::to_string(i) + "A0", Namespace::Sprites);
    lumps.push_back(M("S_END"));
    expected.push_back(Namespace::None);
    add("LAST", Namespace::None);

    TempDir dir;
    std::string path = dir.File("src.wad");
    WriteFileBytes(path, MakeWad(lumps, "PWAD"));
    std::vector<DirEntry> records = ReadDirectory(ReadFileBytes(path));
    ASSERT_EQ(records.size(), expected.size());
    std::vector<std::size_t> forward(records.size()), backward, alternate;
    for (std::size_t i = 0; i < records.size(); ++i)
        forward[i] = i;
    backward.assign(forward.rbegin(), forward.rend());
    for (std::size_t first : {0, 1})
        for (std::size_t i = first; i < records.size(); i += 2)
            alternate.push_back(i);

    TestDriver d;
    RunProgram(d, [&] {
        WadIndex source = AddWadName(path.c_str());
        for (const auto *order : {&forward, &backward, &alternate}) {
            SourceNamespaces namespaces;
            for (std::size_t i : *order) {
                Resource r{records[i].start, records[i].length, {}};
                std::memcpy(r.name, records[i].name.data(), records[i].name.size());
                EXPECT_EQ(namespaces.Of(source, r, records[i].name.c_str()), expected[i]) << records[i].name;
            }
            // A record the source does not hold has none.
            Resource gone{records[5].start, records[5].length + 1, {'F', 'L', 'A', 'T', '4'}};
            EXPECT_EQ(namespaces.Of(source, gone, "FLAT4"), Namespace::None);
        }
    });
}

} // namespace
