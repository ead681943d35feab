// Maps in the shapes modders make them: Doom format, Hexen format (with
// BEHAVIOR and SCRIPTS), UDMF (TEXTMAP … ENDMAP) and GL nodes. What is
// hidden from the input list, what a build writes and in which order, byte
// for byte against files built here, and real GL nodes from glbsp.
#include "support.h"

#include <algorithm>

namespace {

std::vector<Lump> Doom(const std::string &marker) { return Concat({{{marker, ""}}, MapLumps(marker)}); }

std::vector<Lump> HexenExtra(const std::string &map)
{
    return {{"BEHAVIOR", map + ":compiled scripts"}, {"SCRIPTS", map + ":script source"}};
}
std::vector<Lump> Hexen(const std::string &marker) { return Concat({Doom(marker), HexenExtra(marker)}); }

std::vector<Lump> UdmfGroup(const std::string &map, bool withEnd = true)
{
    std::vector<Lump> g = {{"TEXTMAP", "namespace = \"zdoom\";\nthing { x = 0; y = 0; type = 1; } // " + map + "\n"},
                           {"ZNODES", map + ":nodes"},
                           {"REJECT", map + ":reject"},
                           {"BLOCKMAP", map + ":blockmap"},
                           {"BEHAVIOR", map + ":behavior"}};
    if (withEnd)
        g.push_back({"ENDMAP", ""});
    return g;
}
std::vector<Lump> Udmf(const std::string &marker, bool withEnd = true)
{
    return Concat({{{marker, ""}}, UdmfGroup(marker, withEnd)});
}

std::vector<Lump> GlGroup(const std::string &map, const std::string &markerName)
{
    std::vector<Lump> g = {{markerName, markerName == "GL_LEVEL" ? "LEVEL=" + map + "\nBUILDER=test\n" : ""}};
    for (const char *n : {"GL_VERT", "GL_SEGS", "GL_SSECT", "GL_NODES", "GL_PVS"})
        g.push_back({n, map + ":" + n});
    return g;
}
std::vector<Lump> WithGl(const std::string &marker) { return Concat({Doom(marker), GlGroup(marker, "GL_" + marker)}); }

// Renames the marker lump (the first) of a group built for another name.
std::vector<Lump> As(std::vector<Lump> lumps, const std::string &name)
{
    lumps[0].name = name;
    return lumps;
}

TEST(MapFormats, ListingHidesEachGroup)
{
    struct Case {
        const char *what;
        std::vector<Lump> wad;
        std::vector<std::string> listed;
    } cases[] = {
        {"Doom format", Concat({Doom("E1M1"), {{"PLAYPAL", "p"}}}), {"E1M1", "PLAYPAL"}},
        {"Hexen format", Concat({Hexen("MAP01"), Hexen("MAP02")}), {"MAP01", "MAP02"}},
        {"UDMF, any marker name", Concat({Udmf("MYMAP"), Udmf("map02"), {{"PLAYPAL", "p"}}}),
         {"MYMAP", "map02", "PLAYPAL"}},
        {"GL nodes", Concat({WithGl("E1M1"), WithGl("E1M2")}), {"E1M1", "E1M2"}},
        {"GL nodes of a long name", Concat({Udmf("LONGNAME"), GlGroup("LONGNAME", "GL_LEVEL")}), {"LONGNAME"}},
        {"a GL marker of another map stays", Concat({Doom("E1M1"), GlGroup("E1M2", "GL_E1M2")}),
         {"E1M1", "GL_E1M2", "GL_VERT", "GL_SEGS", "GL_SSECT", "GL_NODES", "GL_PVS"}},
        // Its entries are grouped as if it were not there: here ZNODES, a
        // plain entry followed by map data, is taken for a map's marker.
        {"UDMF without ENDMAP is listed as if it were not there", Concat({Udmf("MYMAP", false), {{"PLAYPAL", "p"}}}),
         {"MYMAP", "TEXTMAP", "ZNODES", "PLAYPAL"}},
        {"a map after a UDMF map without ENDMAP keeps its group",
         Concat({{{"MAP01", ""}, {"TEXTMAP", "t"}}, Hexen("MAP02"), WithGl("MAP03")}),
         {"MAP01", "TEXTMAP", "MAP02", "MAP03"}},
        {"a UDMF map without ENDMAP ends at the next TEXTMAP's marker",
         Concat({Udmf("MAP01", false), Udmf("MAP02"), {{"PLAYPAL", "p"}}}),
         {"MAP01", "TEXTMAP", "ZNODES", "MAP02", "PLAYPAL"}},
        {"mixed", Concat({Doom("E1M1"), Hexen("MAP01"), Udmf("MYMAP"), WithGl("E1M2"), {{"PLAYPAL", "p"}}}),
         {"E1M1", "MAP01", "MYMAP", "E1M2", "PLAYPAL"}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir.File("a.wad"), MakeWad(c.wad));
        TestDriver d;
        RunProgram(d, [&] {
            d.boxes.clear();
            ListWad(dir.File("a.wad"));
            EXPECT_EQ(ListLines(IDC_INPUT_LIST), c.listed);
        });
        EXPECT_TRUE(d.boxes.empty());
    }
}

// Two maps of each format, from one WAD and from two: no entry of one map
// replaces the other's, and each map is written with its own group.
TEST(MapFormats, TwoMapsOfAFormatBuildWhole)
{
    struct Case {
        const char *what;
        std::vector<Lump> first, second; // each map as its source holds it
        std::vector<Lump> expected;
    } cases[] = {
        {"Doom format", Doom("E1M1"), Doom("E1M2"), Concat({Doom("E1M1"), Doom("E1M2")})},
        {"Hexen format", Hexen("MAP01"), Hexen("MAP02"), Concat({Hexen("MAP01"), Hexen("MAP02")})},
        {"UDMF", Udmf("MYMAP"), Udmf("OTHER"), Concat({Udmf("MYMAP"), Udmf("OTHER")})},
        {"GL nodes", WithGl("E1M1"), WithGl("E1M2"), Concat({WithGl("E1M1"), WithGl("E1M2")})},
    };
    for (const Case &c : cases)
        for (bool twoWads : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (twoWads ? ", from two WADs" : ", from one WAD"));
            TempDir dir;
            std::string a = dir.File("a.wad"), b = dir.File("b.wad"), out = dir.File("out.wad");
            if (twoWads) {
                WriteFileBytes(a, MakeWad(c.first));
                WriteFileBytes(b, MakeWad(c.second));
            } else {
                WriteFileBytes(a, MakeWad(Concat({c.first, c.second})));
            }
            TestDriver d;
            std::uint32_t measuredEntries = 0;
            std::uint64_t measuredBytes = 0;
            RunProgram(d, [&] {
                d.boxes.clear();
                TransferNames(a, {c.first[0].name});
                TransferNames(twoWads ? b : a, {c.second[0].name});
                EXPECT_EQ(OutputNodes().size(), 2u);
                ASSERT_TRUE(MeasureBuild(&measuredEntries, &measuredBytes));
                SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
                Press(IDC_BUILD);
            });
            EXPECT_TRUE(d.boxes.empty()) << d.boxes[0].text;
            EXPECT_EQ(ReadFileBytes(out), ExpectedPwad(c.expected));
            // What the status bar said the build would write.
            EXPECT_EQ(measuredEntries, c.expected.size());
            EXPECT_EQ(measuredBytes, ExpectedPwad(c.expected).size());
        }
}

// ReMap renames a map; its group follows it, the GL marker under the new name.
TEST(MapFormats, RemappedMapsKeepTheirGroups)
{
    struct Case {
        const char *what;
        std::vector<Lump> source;
        std::string marker;
        std::vector<Lump> expected; // as MAP07
    } cases[] = {
        {"GL nodes", WithGl("E1M1"), "E1M1", Concat({As(Doom("E1M1"), "MAP07"), GlGroup("E1M1", "GL_MAP07")})},
        {"Hexen format", Hexen("E2M2"), "E2M2", As(Hexen("E2M2"), "MAP07")},
        {"UDMF", Udmf("MYMAP"), "MYMAP", As(Udmf("MYMAP"), "MAP07")},
        // ReMap writes MAP07 and a zero over LONGNAME, and keeps the last two bytes.
        {"UDMF with GL_LEVEL", Concat({Udmf("LONGNAME"), GlGroup("LONGNAME", "GL_LEVEL")}), "LONGNAME",
         Concat({As(Udmf("LONGNAME"), std::string("MAP07\0ME", 8)), As(GlGroup("LONGNAME", "GL_LEVEL"), "GL_MAP07")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string src = dir.File("src.wad"), out = dir.File("out.wad");
        WriteFileBytes(src, MakeWad(c.source));
        TestDriver d;
        d.Answer("7");
        std::uint32_t measuredEntries = 0;
        std::uint64_t measuredBytes = 0;
        RunProgram(d, [&] {
            d.boxes.clear();
            TransferNames(src, {c.marker});
            SelectLines(IDC_OUTPUT_LIST, {0});
            Press(IDC_REMAP);
            ASSERT_TRUE(MeasureBuild(&measuredEntries, &measuredBytes));
            SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
            Press(IDC_BUILD);
        });
        ASSERT_EQ(d.boxes.size(), 1u); // the confirmation
        EXPECT_EQ(ReadFileBytes(out), ExpectedPwad(c.expected));
        EXPECT_EQ(measuredEntries, c.expected.size());
        EXPECT_EQ(measuredBytes, ExpectedPwad(c.expected).size());
    }
}

// The cases a build refuses or warns of, and the lower-case markers.
TEST(MapFormats, RefusalsWarningsAndLowerCase)
{
    struct Case {
        const char *what;
        std::vector<Lump> source;
        std::string marker;
        std::vector<std::string> messages;
        std::vector<Lump> expected; // none: no file
    } cases[] = {
        {"UDMF without ENDMAP is refused", Concat({Udmf("MYMAP", false), {{"PLAYPAL", "p"}}}), "MYMAP",
         {"Map \"MYMAP\" has a TEXTMAP but no ENDMAP in its source WAD!"}, {}},
        {"GL nodes of a name too long are left out, once",
         Concat({Udmf("LONGNAME"), GlGroup("LONGNAME", "GL_LEVEL")}), "LONGNAME",
         {"The GL nodes of map \"LONGNAME\" (and of any other map named longer than 5 characters) were left out: "
          "a GL_ marker holds at most 5 characters of a map's name."},
         Udmf("LONGNAME")},
        {"a lower-case UDMF marker keeps its group", Udmf("map01"), "map01", {}, Udmf("map01")},
        {"a lower-case Doom marker is written alone, and the build says so", Doom("e1m1"), "e1m1",
         {"\"e1m1\" was built without the map data of e1m1: its name is not a map name."}, {{"e1m1", ""}}},
        // An unterminated UDMF map changes nothing for the maps after it.
        {"the Hexen map after a UDMF map without ENDMAP keeps its scripts",
         Concat({{{"MAP01", ""}, {"TEXTMAP", "t"}}, Hexen("MAP02")}), "MAP02", {}, Hexen("MAP02")},
        {"the GL nodes after a UDMF map without ENDMAP stay with their map",
         Concat({{{"MAP01", ""}, {"TEXTMAP", "t"}}, WithGl("MAP02")}), "MAP02", {}, WithGl("MAP02")},
        {"a UDMF map without ENDMAP never takes the next map", Concat({Udmf("MAP01", false), Udmf("MAP02")}),
         "MAP01", {"Map \"MAP01\" has a TEXTMAP but no ENDMAP in its source WAD!"}, {}},
        {"and the next map builds whole", Concat({Udmf("MAP01", false), Udmf("MAP02")}), "MAP02", {}, Udmf("MAP02")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string src = dir.File("src.wad"), out = dir.File("out.wad");
        WriteFileBytes(src, MakeWad(c.source));
        TestDriver d;
        std::uint32_t measuredEntries = 0;
        std::uint64_t measuredBytes = 0;
        bool measured = false;
        RunProgram(d, [&] {
            d.boxes.clear();
            TransferNames(src, {c.marker});
            // The status bar's measure: the build's own expansion, saying nothing.
            measured = MeasureBuild(&measuredEntries, &measuredBytes);
            SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
            Press(IDC_BUILD);
        });
        EXPECT_EQ(d.BoxTexts(), c.messages);
        EXPECT_EQ(measured, !c.expected.empty());
        if (c.expected.empty()) {
            EXPECT_EQ(dir.List(), std::vector<std::string>{"src.wad"});
        } else {
            EXPECT_EQ(ReadFileBytes(out), ExpectedPwad(c.expected));
            EXPECT_EQ(measuredEntries, c.expected.size());
            EXPECT_EQ(measuredBytes, ExpectedPwad(c.expected).size());
        }
    }
}

// freedoom1.wad with GL nodes from glbsp, its 27 maps remapped to MAP01 …
// MAP27 and built: each map's GL marker names it, and every GL entry holds
// the source's bytes.
TEST(MapFormats, Freedoom1WithGlbspNodes)
{
    TempDir dir;
    std::string gl = dir.File("freedoom1-gl.wad"), out = dir.File("out.wad");
    std::string cmd = "glbsp '" + std::string(kFreedoom1) + "' -o '" + gl + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "glbsp (scripts/deps installs it)";
    CommandResult r = RunDrelko({"build", "--remap", "1", "out.wad", gl + ":E1M1..E3M9"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string src = ReadFileBytes(gl), built = ReadFileBytes(out);
    std::vector<DirEntry> srcDir = ReadDirectory(src), outDir = ReadDirectory(built);
    // The source's maps in order, each with its entries up to the next map.
    std::vector<Lump> expected;
    int map = 0;
    std::string current;
    for (const DirEntry &e : srcDir) {
        bool marker = e.name.size() == 4 && e.name[0] == 'E' && e.name[1] <= '3' && e.name[2] == 'M';
        if (marker) {
            char name[8];
            std::snprintf(name, sizeof name, "MAP%02d", ++map);
            current = name;
            expected.push_back({current, EntryData(src, e)});
        } else if (!current.empty() && (IsMapData(e.name.c_str()) || e.name.rfind("GL_", 0) == 0)) {
            expected.push_back({e.name.rfind("GL_E", 0) == 0 ? "GL_" + current : e.name, EntryData(src, e)});
        } else {
            current.clear();
        }
    }
    ASSERT_EQ(map, 27);
    EXPECT_EQ(built, ExpectedPwad(expected));
    int glMarkers = 0;
    for (const DirEntry &e : outDir)
        glMarkers += e.name.rfind("GL_MAP", 0) == 0;
    EXPECT_EQ(glMarkers, 27);
}

} // namespace
