// Fuzz target: a source WAD's bytes and a small plan (which listed entries,
// renamed how, replacing what) in; a build into a scratch folder out. The
// built file is read back and compared with what an independent reading of
// the source says it must hold; a failed build must leave the folder as it was.
//
// Input: 16 bytes of plan, then the WAD.
//   [0] flags: 1 target exists, 2 target is the source, 4 select all,
//              8 rename, 16 source shrinks to half after listing
//   [1..4] selected lines 0..31 (bit mask), unless "select all"
//   [5] line to rename; [6..13] its new name field
#include "harness.h"

#include <algorithm>
#include <cstring>

namespace {

std::int32_t Le32(const std::string &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

std::string Le32Bytes(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

bool Prefix(const char *text, const char *name8)
{
    std::size_t n = std::strlen(text);
    if (n > 8)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!name8[i])
            return false;
        auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        if (up(name8[i]) != up(text[i]))
            return false;
    }
    return true;
}

bool Marker(const char *n)
{
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return (up(n[0]) == 'M' && up(n[1]) == 'A' && up(n[2]) == 'P') || (n[0] == 'E' && n[2] == 'M');
}

struct Rec {
    std::int32_t start, length;
    char name[8];
};

// The records from the directory offset to the end of the file, as the
// lookup reads them (it is not bounded by the count).
bool RecordsFromDirectory(const std::string &src, std::vector<Rec> *out)
{
    if (src.size() < 12)
        return false;
    std::int32_t dir = Le32(src, 8);
    if (dir < 0)
        return false;
    for (std::size_t at = static_cast<std::size_t>(dir); at + 16 <= src.size(); at += 16) {
        Rec r{Le32(src, at), Le32(src, at + 4), {}};
        std::memcpy(r.name, src.data() + at + 8, 8);
        out->push_back(r);
    }
    return true;
}

struct Planned {
    char name[8];
    std::int32_t start, length;
};

const char *const kParts[10] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"};

std::string Name(const char *n8)
{
    std::string s;
    for (int i = 0; i < 8 && n8[i]; ++i)
        s += (n8[i] >= 'a' && n8[i] <= 'z') ? static_cast<char>(n8[i] - 32) : n8[i];
    return s;
}

bool MapData(const char *n8)
{
    for (const char *p : kParts)
        if (Prefix(p, n8))
            return true;
    return false;
}

// Each record's group, worked out over the whole directory at once: what a
// map owns beyond its ten entries, by the conventions the builder follows.
struct Groups {
    enum Kind { None, Hexen, Udmf, GlMarker, GlEntry };
    std::vector<int> owner; // the marker's record, or -1
    std::vector<Kind> kind;
    std::vector<bool> udmfMarker, unterminated;
};

bool GlLevelNames(const std::string &src, const Rec &r, const std::string &map)
{
    if (r.start <= 0 || r.length <= 0 || static_cast<std::size_t>(r.start) >= src.size())
        return false;
    std::string text = src.substr(static_cast<std::size_t>(r.start),
                                  std::min<std::size_t>(4096, static_cast<std::size_t>(r.length)));
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string up;
        for (char c : line)
            up += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        if (up == "LEVEL=" + map)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

Groups FindGroups(const std::vector<Rec> &recs, const std::string &src)
{
    Groups g;
    std::size_t n = recs.size();
    g.owner.assign(n, -1);
    g.kind.assign(n, Groups::None);
    g.udmfMarker.assign(n, false);
    g.unterminated.assign(n, false);
    int lastPlain = -1;
    std::size_t i = 0;
    auto plain = [&](std::size_t at) { lastPlain = static_cast<int>(at); };
    while (i < n) {
        const char *name = recs[i].name;
        int marker = -1;
        bool afterGroup = false;
        if (lastPlain == static_cast<int>(i) - 1 && lastPlain >= 0 && Name(name) == "TEXTMAP") {
            marker = lastPlain;
            std::size_t j = i + 1;
            while (j < n && Name(recs[j].name) != "ENDMAP" && Name(recs[j].name) != "TEXTMAP")
                ++j;
            if (j == n || Name(recs[j].name) == "TEXTMAP") {
                // No ENDMAP before the next TEXTMAP or the end: refused at
                // build; its TEXTMAP is listed as it is and what follows is
                // read as if this map were not there.
                g.udmfMarker[static_cast<std::size_t>(marker)] = true;
                g.unterminated[static_cast<std::size_t>(marker)] = true;
                plain(i);
                ++i;
                continue;
            }
            g.udmfMarker[static_cast<std::size_t>(marker)] = true;
            for (; i <= j; ++i) {
                g.owner[i] = marker;
                g.kind[i] = Groups::Udmf;
            }
            afterGroup = true;
        } else if (MapData(name) && lastPlain == static_cast<int>(i) - 1 && lastPlain >= 0) {
            marker = lastPlain;
            while (i < n && MapData(recs[i].name)) {
                plain(i);
                ++i;
                // A TEXTMAP straight after a map-data entry makes that entry a UDMF marker.
                if (i < n && Name(recs[i].name) == "TEXTMAP")
                    break;
            }
            if (i < n && Name(recs[i].name) == "TEXTMAP")
                continue;
            if (i < n && Name(recs[i].name) == "BEHAVIOR") {
                g.owner[i] = marker;
                g.kind[i++] = Groups::Hexen;
                if (i < n && Name(recs[i].name) == "SCRIPTS") {
                    g.owner[i] = marker;
                    g.kind[i++] = Groups::Hexen;
                }
            }
            afterGroup = true;
        } else {
            plain(i);
            ++i;
            continue;
        }
        if (!afterGroup || i >= n)
            continue;
        std::string map = Name(recs[static_cast<std::size_t>(marker)].name);
        std::string gl = Name(recs[i].name);
        bool isGl = map.size() <= 5 ? gl == "GL_" + map : (gl == "GL_LEVEL" && GlLevelNames(src, recs[i], map));
        if (!isGl)
            continue;
        g.owner[i] = marker;
        g.kind[i++] = Groups::GlMarker;
        while (i < n) {
            std::string e = Name(recs[i].name);
            if (e != "GL_VERT" && e != "GL_SEGS" && e != "GL_SSECT" && e != "GL_NODES" && e != "GL_PVS")
                break;
            g.owner[i] = marker;
            g.kind[i++] = Groups::GlEntry;
        }
    }
    return g;
}

// ---- namespaces, as ports read a directory ----------------------------------------------

struct SpaceMarkers {
    const char *start, *end, *start2, *end2;
};
const SpaceMarkers kSpaces[] = {
    {"S_START", "S_END", "SS_START", "SS_END"}, {"F_START", "F_END", "FF_START", "FF_END"},
    {"P_START", "P_END", "PP_START", "PP_END"}, {"C_START", "C_END", "", ""},
    {"TX_START", "TX_END", "", ""},             {"HI_START", "HI_END", "", ""},
    {"A_START", "A_END", "", ""},               {"VX_START", "VX_END", "", ""},
};

// A name as a marker: *space is 1 + the namespace's index (0: none), *role
// 1 for a start, 2 for an end, 3 for a sub-block marker (F1_START …).
void MarkerOf(const char *n8, int *space, int *role)
{
    std::string n = Name(n8);
    *space = *role = 0;
    for (int k = 0; k < 8; ++k) {
        const SpaceMarkers &m = kSpaces[k];
        // A namespace without second markers has "" there, which an entry
        // with an empty name must not match.
        if (n == m.start || (*m.start2 && n == m.start2))
            *role = 1;
        else if (n == m.end || (*m.end2 && n == m.end2))
            *role = 2;
        else
            continue;
        *space = k + 1;
        return;
    }
    for (char c : {'1', '2', '3'})
        for (char ns : {'F', 'P'})
            if (n == std::string{ns, c, '_', 'S', 'T', 'A', 'R', 'T'} || n == std::string{ns, c, '_', 'E', 'N', 'D'}) {
                *space = ns == 'F' ? 2 : 3;
                *role = 3;
            }
}

// Each record's namespace (1 + index), 0 outside every block and for markers.
std::vector<int> SpacesOf(const std::vector<Rec> &recs)
{
    std::vector<int> spaces;
    int open = 0;
    for (const Rec &r : recs) {
        int space = 0, role = 0;
        MarkerOf(r.name, &space, &role);
        if (role == 1)
            open = space;
        else if (role == 2 && open == space)
            open = 0;
        spaces.push_back(role ? 0 : open);
    }
    return spaces;
}

std::string Raw(const char *n8) { return std::string(n8, strnlen(n8, 8)); }

// The order the plan is written in: each namespace's members and sub-block
// markers inside one pair of its markers (the first start and end the plan
// holds, or new ones), the block where the namespace first appears; other
// entries in their order; further markers, and those of a namespace without
// members, left out. -1 - k stands for a new start (k even) or end marker
// of namespace k / 2.
std::vector<int> Arranged(const std::vector<OutputResource> &plan, const std::vector<Rec> &recs)
{
    std::vector<int> spaces = SpacesOf(recs);
    std::size_t n = plan.size();
    std::vector<int> space(n, 0), role(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        MarkerOf(plan[i].rsrc.name, &space[i], &role[i]);
        if (role[i])
            continue;
        for (std::size_t j = 0; j < recs.size(); ++j)
            if (spaces[j] && recs[j].start == plan[i].rsrc.start && recs[j].length == plan[i].rsrc.length &&
                Raw(recs[j].name) == Raw(plan[i].OrigName)) {
                space[i] = spaces[j];
                break;
            }
    }
    std::vector<int> order;
    bool placed[9] = {};
    for (std::size_t i = 0; i < n; ++i) {
        int k = space[i];
        if (!k) {
            order.push_back(static_cast<int>(i));
            continue;
        }
        if (placed[k])
            continue;
        std::vector<int> items;
        int start = -1, end = -1, members = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (space[j] != k)
                continue;
            if (role[j] == 1 && start < 0)
                start = static_cast<int>(j);
            if (role[j] == 2 && end < 0)
                end = static_cast<int>(j);
            if (role[j] == 0 || role[j] == 3)
                items.push_back(static_cast<int>(j));
            members += role[j] == 0;
        }
        if (!members)
            continue;
        placed[k] = true;
        order.push_back(start >= 0 ? start : -1 - 2 * (k - 1));
        order.insert(order.end(), items.begin(), items.end());
        order.push_back(end >= 0 ? end : -2 - 2 * (k - 1));
    }
    return order;
}

// The build list, or why the build must stop: *refused for a UDMF map
// without ENDMAP, *glLeftOut for GL nodes that cannot be named; *arranged
// when namespaces changed the plan's order.
// `mayLeaveMap`: some entry renamed to a name that is not a map name has
// map data after it in its source, so the build may warn that it left
// them behind (whether it must depends on namespaces the model leaves out).
std::vector<Planned> Expand(const std::vector<OutputResource> &plan, const std::string &src, bool *refused,
                            bool *glLeftOut, bool *arranged, bool *mayLeaveMap)
{
    std::vector<Rec> recs;
    bool haveDir = RecordsFromDirectory(src, &recs);
    Groups groups = FindGroups(recs, src);
    std::vector<int> spaces = SpacesOf(recs);
    std::vector<int> order = Arranged(plan, recs);
    *arranged = order.size() != plan.size();
    for (std::size_t i = 0; i < order.size() && !*arranged; ++i)
        *arranged = order[i] != static_cast<int>(i);
    std::vector<Planned> out;
    *refused = *glLeftOut = *mayLeaveMap = false;
    auto add = [&](const Rec &r, const char *name) {
        Planned m{};
        std::memcpy(m.name, name, 8);
        m.start = r.start;
        m.length = r.length;
        out.push_back(m);
    };
    for (int slot : order) {
        if (slot < 0) {
            const SpaceMarkers &m = kSpaces[(-1 - slot) / 2];
            Planned e{};
            std::strncpy(e.name, (-1 - slot) % 2 ? m.end : m.start, 8);
            out.push_back(e);
            continue;
        }
        const OutputResource &p = plan[static_cast<std::size_t>(slot)];
        Planned e{};
        std::memcpy(e.name, p.rsrc.name, 8);
        e.start = p.rsrc.start;
        e.length = p.rsrc.length;
        out.push_back(e);
        if (!haveDir)
            continue;
        char orig[9];
        std::memcpy(orig, p.OrigName, 8);
        orig[8] = 0;
        std::size_t at = 0;
        while (at < recs.size() && !Prefix(orig, recs[at].name))
            ++at;
        bool udmf = at < recs.size() && groups.udmfMarker[at];
        if (!udmf && !Marker(p.rsrc.name)) {
            if (at + 1 < recs.size() && MapData(recs[at + 1].name))
                *mayLeaveMap = true;
            continue;
        }
        if (at == recs.size())
            continue;
        if (udmf && groups.unterminated[at]) {
            *refused = true;
            return out;
        }
        if (!udmf) {
            for (const char *part : kParts)
                for (std::size_t j = at + 1; j < recs.size(); ++j) {
                    if (spaces[j])
                        continue; // a namespace's member is never map data
                    if (Prefix(part, recs[j].name)) {
                        Planned m{};
                        std::memcpy(m.name, recs[j].name, 8);
                        m.start = recs[j].start;
                        m.length = recs[j].length;
                        out.push_back(m);
                        break;
                    }
                    if (Marker(recs[j].name))
                        break;
                }
        }
        char current[9] = {};
        std::memcpy(current, p.rsrc.name, 8);
        for (std::size_t j = at + 1; j < recs.size(); ++j) {
            if (groups.owner[j] != static_cast<int>(at))
                continue;
            bool gl = groups.kind[j] == Groups::GlMarker || groups.kind[j] == Groups::GlEntry;
            if (gl && std::strlen(current) > 5) {
                *glLeftOut = true;
            } else if (groups.kind[j] == Groups::GlMarker) {
                std::string renamed = "GL_" + std::string(current);
                renamed.resize(8, '\0');
                add(recs[j], renamed.data());
            } else {
                add(recs[j], recs[j].name);
            }
        }
    }
    return out;
}

// The file a successful build must have written, or "" when it must fail.
std::string ExpectedFile(const std::vector<Planned> &entries, const std::string &src)
{
    std::string data, dir;
    std::uint32_t cp = 12;
    for (const Planned &e : entries) {
        if (e.start < 0 || e.length < 0)
            return "";
        std::string bytes;
        if (e.start != 0 && e.length != 0) {
            if (static_cast<std::uint64_t>(e.start) + static_cast<std::uint64_t>(e.length) > src.size())
                return "";
            bytes = src.substr(static_cast<std::size_t>(e.start), static_cast<std::size_t>(e.length));
        }
        dir += Le32Bytes(cp) + Le32Bytes(static_cast<std::uint32_t>(e.length)) + std::string(e.name, 8);
        data += bytes;
        cp += static_cast<std::uint32_t>(bytes.size());
    }
    if (cp % 4) {
        data += Le32Bytes(cp).substr(0, 4 - cp % 4);
        cp += 4 - cp % 4;
    }
    return "PWAD" + Le32Bytes(static_cast<std::uint32_t>(entries.size())) + Le32Bytes(cp) + data + dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 16)
        return 0;
    FuzzHarness &h = FuzzHarness::Get();
    const std::uint8_t flags = data[0];
    std::string src = h.dir + "/src.wad";
    WriteWholeFile(src, data + 16, size - 16);

    ReadInputResourceFile(src.c_str());
    std::snprintf(LastWad, sizeof LastWad, "%s", src.c_str());
    auto lines = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETCOUNT, 0, 0));
    if (flags & 4) {
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SELITEMRANGE, TRUE, LBRange(0, lines));
    } else {
        std::uint32_t mask = static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
                             static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24;
        for (int i = 0; i < 32 && i < lines; ++i)
            if (mask & (1u << i))
                SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETSEL, TRUE, i);
    }
    SendMessage(MCHandle, WM_COMMAND, IDC_TRANSFER, 0);
    int outLines = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0));
    if ((flags & 8) && outLines > 0) {
        OutputResource rec{};
        GetOutputResourceData(data[5] % outLines, &rec);
        std::memcpy(rec.rsrc.name, data + 6, 8);
        RenameOutputResource(rec, data[5] % outLines);
    }
    if (flags & 16) {
        std::string bytes = ReadWholeFile(src);
        WriteWholeFile(src, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size() / 2);
    }
    std::string sourceAtBuild = ReadWholeFile(src);

    std::vector<OutputResource> plan;
    for (OutputResource *p = oroot; p; p = p->next)
        plan.push_back(*p);

    std::string target = (flags & 2) ? src : h.dir + "/out.wad";
    const std::string old = "old contents of the target";
    if ((flags & 1) && !(flags & 2))
        WriteWholeFile(target, reinterpret_cast<const std::uint8_t *>(old.data()), old.size());
    std::vector<std::string> before = ListFolder(h.dir);
    std::string targetBefore = ReadWholeFile(target);

    h.messages.clear();
    SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, target.c_str());
    SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);

    bool refused = false, glLeftOut = false, arranged = false, mayLeaveMap = false;
    std::vector<Planned> entries = Expand(plan, sourceAtBuild, &refused, &glLeftOut, &arranged, &mayLeaveMap);
    std::string expected = plan.empty() || refused ? "" : ExpectedFile(entries, sourceAtBuild);
    // GL nodes left out are said once, and the build goes on.
    if (glLeftOut && !h.messages.empty() && h.messages[0].find("GL nodes") != std::string::npos)
        h.messages.erase(h.messages.begin());
    // What namespaces moved is said once, after a build that wrote its file.
    if (arranged && !expected.empty()) {
        bool said = !h.messages.empty() && (h.messages.back().rfind("Moved", 0) == 0 ||
                                            h.messages.back().rfind("Added", 0) == 0 ||
                                            h.messages.back().rfind("Left out", 0) == 0);
        if (said)
            h.messages.pop_back();
        else if (h.messages.empty())
            FuzzFail("namespaces arranged without a word");
    }
    // Map data left behind by a rename are said once (before the namespaces'
    // word), after a build that wrote its file, and only where the source
    // has map data to leave.
    if (!h.messages.empty() && h.messages.back().find("was built without the map data of") != std::string::npos) {
        if (!mayLeaveMap || expected.empty())
            FuzzFail("map data said to be left behind without cause", h.messages.back());
        h.messages.pop_back();
    }
    bool exists = false;
    std::string built = ReadWholeFile(target, &exists);
    std::vector<std::string> after = ListFolder(h.dir);
    if (h.messages.empty()) {
        if (expected.empty())
            FuzzFail("a build succeeded that should have failed");
        if (built != expected)
            FuzzFail("built file differs from the expected bytes");
        std::vector<std::string> want = before;
        if (std::find(want.begin(), want.end(), "out.wad") == want.end() && !(flags & 2))
            want.push_back("out.wad");
        std::sort(want.begin(), want.end());
        if (after != want)
            FuzzFail("stray files after a successful build");
    } else {
        if (h.messages.size() != 1)
            FuzzFail("more than one message", h.messages[0] + " / " + h.messages[1]);
        if (!expected.empty() && h.messages[0].find("larger than a WAD") == std::string::npos)
            FuzzFail("a build failed that should have succeeded", h.messages[0]);
        if (after != before)
            FuzzFail("a failed build changed the folder", h.messages[0]);
        if (built != targetBefore)
            FuzzFail("a failed build changed the target", h.messages[0]);
    }
    for (WadNameSet *w = wroot; w; w = w->next)
        if (w->fo)
            FuzzFail("a source stream left open");

    SendMessage(MCHandle, WM_COMMAND, IDC_CLEAR, 0);
    ClearInputRoot();
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_RESETCONTENT, 0, 0);
    EmptyFolder(h.dir);
    return 0;
}
