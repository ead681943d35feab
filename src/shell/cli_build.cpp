// `drelko build`: the plan gathered as Transfer gathers it (the source
// registered once per SPEC, each entry added under the same-name rule),
// renamed by Rename, renumbered by ReMap, and built by the window's Build,
// so the files are the window's to the byte. Each WAD is read once a run.
#include "../drelko.h"
#include "../wadkit/namemap.h"
#include "cli.h"

#include <map>
#include <new>
#include <utility>
#include <string>
#include <vector>

namespace {

int LineCount(int control)
{
    return static_cast<int>(SendDlgItemMessage(MCHandle, control, LB_GETCOUNT, 0, 0));
}

// One WAD as its input list shows it, with each name's first line once a
// SPEC names an entry of it (a whole WAD needs none).
struct Listing {
    std::vector<Resource> lines;
    NameMap<int> firstLine;
    bool indexed = false;
};

std::map<std::string, Listing> listings;

Listing *Listed(const std::string &wad)
{
    auto found = listings.find(wad);
    if (found != listings.end())
        return &found->second;
    // The lines the input list would show, without making them into text.
    Listing l;
    auto take = [&l](const Resource &r) {
        try {
            l.lines.push_back(r);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    };
    if (!ListWadFile(wad.c_str(), take))
        return nullptr;
    try {
        return &(listings[wad] = std::move(l));
    } catch (const std::bad_alloc &) {
        AbortMsg("Out of Memory!");
        return nullptr;
    }
}

// The first line of `name`, -1 if none; -2 out of memory (said).
int FindLine(Listing &l, const std::string &name)
{
    if (!l.indexed) {
        try {
            l.firstLine.Reserve(l.lines.size());
            for (std::size_t i = 0; i < l.lines.size(); ++i)
                l.firstLine.Insert(NameKey(l.lines[i].name), static_cast<int>(i));
        } catch (const std::bad_alloc &) {
            AbortMsg("Out of Memory!");
            return -2;
        }
        l.indexed = true;
    }
    const int *line = l.firstLine.Find(NameKey(name.c_str(), name.size()));
    return line ? *line : -1;
}

// The output line that holds the entry just added under `name`: the last
// line if the list grew, else the first line of that name.
int LandingLine(const char *name, int countBefore)
{
    int n = LineCount(IDC_OUTPUT_LIST);
    if (n > countBefore)
        return n - 1;
    for (int i = 0; i < n; ++i) {
        OutputResource rec{};
        GetOutputResourceData(i, &rec);
        if (SameName(rec.rsrc.name, name))
            return i;
    }
    return -1;
}

// One SPEC into the plan.
bool Gather(const EntrySpec &spec)
{
    Listing *l = Listed(spec.wad);
    if (!l)
        return false;
    int first = 0, last = static_cast<int>(l->lines.size()) - 1;
    if (spec.kind != EntrySpec::Whole) {
        first = FindLine(*l, spec.first);
        if (first == -2)
            return false;
        if (first < 0) {
            Say(std::string(spec.kind == EntrySpec::Range ? "Start Entry not found!" : "Entry Not Found!") + " (" +
                spec.first + " in " + spec.wad + ")");
            return false;
        }
        last = first;
        if (spec.kind == EntrySpec::Range) {
            last = FindLine(*l, spec.last);
            if (last < 0) { // indexed by now: only not found
                Say("End Entry not found! (" + spec.last + " in " + spec.wad + ")");
                return false;
            }
        }
    }
    if (last < first)
        std::swap(first, last); // as the list's range selection takes them
    WadIndex wadindex = AddWadName(spec.wad.c_str());
    int countBefore = LineCount(IDC_OUTPUT_LIST);
    ReserveOutputLines(static_cast<std::size_t>(last) - static_cast<std::size_t>(first) + 1, wadindex);
    for (int i = first; i <= last; ++i)
        if (!AddOutputResource(l->lines[static_cast<std::size_t>(i)], wadindex)) {
            AbortMsg("Out of Memory!");
            return false;
        }
    if (spec.kind != EntrySpec::Renamed)
        return true;
    int landing = LandingLine(l->lines[static_cast<std::size_t>(first)].name, countBefore);
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, TRUE, landing);
    int before = Ui().messages;
    Ui().answers.push_back(spec.newName);
    RenameOutput(); // the renamed line is no longer selected
    return Ui().messages == before;
}

// A saved plan's run of entries, appended as the window's list held them
// (no same-name rule between them). Every missing source and entry is
// named, and nothing is built.
bool GatherSaved(const PlanDocument &saved)
{
    ResolvedPlan resolved = ResolvePlan(saved);
    if (!resolved.problems.empty()) {
        std::string text = "the plan's sources have changed:";
        for (const std::string &p : resolved.problems)
            text += "\n  " + p;
        Say(text);
        return false;
    }
    if (!AppendResolvedPlan(resolved)) {
        Say("Out of Memory!");
        return false;
    }
    return true;
}

// The plan's maps: entries whose source holds a map's group after them.
std::vector<int> MapLines()
{
    int n = LineCount(IDC_OUTPUT_LIST);
    MapDataIndex index = MapDataIndex::OfOutputList(n);
    std::vector<int> maps;
    MapGroup group;
    for (int i = 0; i < n; ++i) {
        index.Group(static_cast<std::size_t>(i), &group);
        if (group.map)
            maps.push_back(i);
    }
    return maps;
}

// Every map of the plan renumbered from `start`, as ReMap does. 0 done,
// else the exit status after the message.
int Remap(int start)
{
    std::vector<int> maps = MapLines();
    if (maps.empty())
        return 0;
    auto lastNumber = static_cast<long>(start) + static_cast<long>(maps.size()) - 1;
    if (lastNumber > 99)
        return UsageError("--remap " + std::to_string(start) + ": the plan's " + std::to_string(maps.size()) +
                          " maps would be named up to MAP" + std::to_string(lastNumber) +
                          "; map names go from MAP01 to MAP99");
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, FALSE, LBRange(0, LineCount(IDC_OUTPUT_LIST)));
    for (int line : maps)
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, TRUE, line);
    int before = Ui().messages;
    Ui().answers.push_back(std::to_string(start));
    RemapOutput();
    return Ui().messages == before ? 0 : 1;
}

// What the file would hold, one entry a line; nothing is written.
int DryRun()
{
    std::vector<PlannedEntry> entries;
    if (!PlanBuild(&entries))
        return 1;
    std::string out;
    for (const PlannedEntry &e : entries) {
        out += TerminalSafe(BytesAsText(e.name.data(), e.name.size()), false) + "\t" + std::to_string(e.length) + "\t" +
               TerminalSafe(e.source, false) + "\t" +
               TerminalSafe(BytesAsText(e.sourceName.data(), e.sourceName.size()), false) + "\t" +
               std::to_string(e.start) + "\n";
        if (out.size() >= (1u << 16)) {
            if (!WriteOut(out))
                return 1;
            out.clear();
        }
    }
    return WriteOut(out) ? 0 : 1;
}

} // namespace

int BuildCommand(const std::vector<std::string> &args)
{
    BuildPlan plan;
    std::string why;
    if (!ParseBuildArgs(args, &plan, &why))
        return UsageError(why);
    if (!StartHeadless())
        return 1;
    for (std::size_t i = 0; i < plan.specs.size();) {
        if (plan.specs[i].kind != EntrySpec::Exact) {
            if (!Gather(plan.specs[i++]))
                return 1;
            continue;
        }
        PlanDocument saved;
        for (; i < plan.specs.size() && plan.specs[i].kind == EntrySpec::Exact; ++i)
            saved.lines.push_back(plan.specs[i].exact);
        if (!GatherSaved(saved))
            return 1;
    }
    if (plan.remap)
        if (int status = Remap(plan.remapStart); status != 0)
            return status;
    if (plan.dryRun)
        return DryRun();
    SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, plan.output.c_str());
    BeginProgress();
    SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);
    EndProgress();
    // A message may only be a warning: what counts is whether the file was made.
    return GetBuildProgress().committed ? 0 : 1;
}
