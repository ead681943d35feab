// The plan file against its sources: naming each output entry exactly by
// its place among its source's listed entries, and finding it again.
#include "planfile.h"

#include "history.h"

#include <cstring>
#include <map>
#include <new>
#include <unordered_map>

namespace {

// The same-name test's view of a name: up to 8 bytes, to the first zero, upper case.
std::string NameKey(const char *name)
{
    // Stops after the eighth byte even with no zero there, so a name filling all 8 bytes gives an
    // 8-byte key; only ASCII a to z are folded, so "e1m1" and "E1M1" share the key "E1M1".
    std::string key;
    for (int i = 0; i < 8 && name[i]; ++i) {
        char c = name[i];
        key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

// One source's listed entries, with those of each name in order.
struct Listing {
    // NoFile is the starting value and stays when OpenSourceWad fails, with `why` holding the
    // reason it reported.
    enum Result { Done, NoFile, NoDirectory, NoMemory } result = NoFile;
    std::string why; // NoFile: the system's reason
    std::vector<Resource> entries;
    // Each key maps to indexes into `entries` in listing order; an index's position in that
    // vector, plus one, is the occurrence a plan line names with @N.
    std::unordered_map<std::string, std::vector<std::uint32_t>> byName;
};

// Each path is opened and listed once per cache, and a path that failed is cached too, so it is
// not tried again; std::map keeps the returned reference valid as later paths are added.
const Listing &ListingOf(std::map<std::string, Listing> &cache, const std::string &path)
{
    auto [it, added] = cache.try_emplace(path);
    Listing &l = it->second;
    if (added) {
        if (std::FILE *file = OpenSourceWad(path.c_str(), &l.why)) {
            // The callback returns false after a failed push_back, which asks ListDirectory to
            // stop listing.
            bool memory = true;
            ListingEnd end = ListDirectory(file, [&](const Resource &r) {
                try {
                    l.entries.push_back(r);
                } catch (const std::bad_alloc &) {
                    memory = false;
                }
                return memory;
            });
            std::fclose(file);
            // Running out of memory is reported ahead of a missing directory.
            l.result = !memory ? Listing::NoMemory : end == ListingEnd::NoDirectory ? Listing::NoDirectory : Listing::Done;
        }
        // The name index is built from whatever entries were collected, so a failed open leaves it
        // empty.
        for (std::size_t i = 0; i < l.entries.size(); ++i)
            l.byName[NameKey(l.entries[i].name)].push_back(static_cast<std::uint32_t>(i));
    }
    return l;
}

} // namespace

PlanDocument PlanFromOutput(const std::string &output)
{
    PlanDocument plan;
    plan.output = output.empty() ? std::string() : AbsolutePath(output);
    std::map<std::string, Listing> cache;
    std::size_t n = OutputCount();
    plan.lines.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        OutputRecord rec = OutputRecordAt(i);
        // Zeroed, so the path stays empty when there is no registry root to look the name up in.
        char path[PATH_BUF] = {};
        if (wroot)
            GetWadNameByIndex(rec.nameoffset, path, sizeof path);
        PlanLine line;
        line.source = AbsolutePath(path);
        line.name = rec.OrigName;
        // The name field as the source holds it: the entry found again, or
        // its first name when the source no longer has it.
        char original[8] = {};
        // Until a listed entry matches, the field is taken as OrigName padded with zeros.
        std::memcpy(original, rec.OrigName, std::strlen(rec.OrigName));
        const Listing &l = ListingOf(cache, line.source);
        auto same = l.byName.find(NameKey(rec.OrigName));
        if (same != l.byName.end()) {
            // The match is the same-key entry with the same start, length and exact name; its
            // place k among those entries gives occurrence k + 1, so the third PLAYPAL listed
            // becomes PLAYPAL@3.
            for (std::size_t k = 0; k < same->second.size(); ++k) {
                const Resource &r = l.entries[same->second[k]];
                char first[10];
                CopyResourceName(first, r.name);
                // The exact compare separates "e1m1" from "E1M1", which share a key but are
                // different entries.
                if (r.start == rec.rsrc.start && r.length == rec.rsrc.length && std::strcmp(first, rec.OrigName) == 0) {
                    line.occurrence = static_cast<std::uint32_t>(k + 1);
                    // All 8 source bytes are taken, including any after the first zero, so the
                    // rename test compares the whole field.
                    std::memcpy(original, r.name, 8);
                    break;
                }
            }
        }
        // Renamed only when the 8-byte field differs: E1M1 now called MAP01 gives renamed with
        // `current` holding MAP01.
        if (std::memcmp(original, rec.rsrc.name, 8) != 0) {
            line.renamed = true;
            std::memcpy(line.current, rec.rsrc.name, 8);
        }
        plan.lines.push_back(std::move(line));
    }
    return plan;
}

ResolvedPlan ResolvePlan(const PlanDocument &plan)
{
    ResolvedPlan out;
    std::map<std::string, Listing> cache;
    // Maps a source to its position in out.sources; only sources with at least one found entry get
    // one.
    std::map<std::string, WadIndex> index;
    // An empty list stands for a WAD that could not be listed; otherwise it holds the names not
    // found, in plan order.
    std::map<std::string, std::vector<std::string>> missingEntries;
    std::vector<std::string> order; // of sources with problems, as met
    out.records.reserve(plan.lines.size());
    for (const PlanLine &line : plan.lines) {
        const Listing &l = ListingOf(cache, line.source);
        if (l.result != Listing::Done) {
            if (!missingEntries.count(line.source))
                order.push_back(line.source);
            // operator[] records the source with an empty list, marking the whole WAD as missing.
            missingEntries[line.source]; // the WAD itself is missing
            continue;
        }
        auto same = l.byName.find(NameKey(line.name.c_str()));
        // A source with one PLAYPAL and a line asking PLAYPAL@2 fails here and is reported as
        // "PLAYPAL (number 2 of that name)".
        if (same == l.byName.end() || same->second.size() < line.occurrence) {
            if (!missingEntries.count(line.source))
                order.push_back(line.source);
            std::string what = line.name;
            if (line.occurrence != 1)
                what += " (number " + std::to_string(line.occurrence) + " of that name)";
            missingEntries[line.source].push_back(what);
            continue;
        }
        // Occurrence counts from 1, so @1 is index 0 of the same-name list.
        const Resource &r = l.entries[same->second[line.occurrence - 1]];
        // Sources are numbered in the order their first found entry appears, so nameoffset indexes
        // out.sources.
        auto [it, added] = index.try_emplace(line.source, static_cast<WadIndex>(out.sources.size()));
        if (added)
            out.sources.push_back(line.source);
        OutputRecord rec{};
        // The record takes the source's resource as listed and its name as OrigName; a rename then
        // overwrites only the 8-byte name field.
        rec.rsrc = r;
        CopyResourceName(rec.OrigName, r.name);
        if (line.renamed)
            std::memcpy(rec.rsrc.name, line.current, 8);
        rec.nameoffset = it->second;
        out.records.push_back(rec);
    }
    // One problem line per source, in the order problems were first met.
    for (const std::string &source : order) {
        // Every source in `order` was added to the cache by ListingOf, so this finds it.
        const Listing &l = cache[source];
        if (l.result != Listing::Done) {
            // A source that failed to list gets only its WAD-level reason; its lines never reached
            // the name check.
            out.problems.push_back(source + (l.result == Listing::NoFile        ? ": cannot be opened (" + l.why + ")"
                                           : l.result == Listing::NoMemory ? ": Out of Memory!"
                                                                           : ": has no WAD directory"));
            continue;
        }
        std::string names;
        for (const std::string &n : missingEntries[source])
            names += (names.empty() ? "" : ", ") + BytesAsText(n.data(), n.size());
        std::string problem = source;
        problem += ": no entry ";
        problem += names;
        out.problems.push_back(problem);
    }
    return out;
}

bool AppendResolvedPlan(const ResolvedPlan &resolved)
{
    // The registry size before adding; resolved source 0 becomes this index.
    auto base = static_cast<WadIndex>(WadNameCount());
    for (const std::string &source : resolved.sources) {
        std::size_t before = WadNameCount();
        AddWadName(source.c_str());
        // An add that leaves the count unchanged stops here, before any record is inserted.
        if (WadNameCount() == before)
            return false;
    }
    std::vector<std::uint32_t> lines;
    std::vector<OutputRecord> records = resolved.records;
    auto first = static_cast<std::uint32_t>(OutputCount());
    lines.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // With 3 names already registered, a record naming resolved source 1 ends up pointing at
        // registry name 4.
        records[i].nameoffset += base;
        lines.push_back(first + static_cast<std::uint32_t>(i));
    }
    return InsertOutputRecords(lines, records);
}

bool OpenResolvedPlan(const ResolvedPlan &resolved)
{
    // Everything up to EndPlanStep, the clear and the inserts, becomes one undo step.
    BeginPlanStep();
    ClearOutput();
    // The count after clearing, where the appended records begin.
    std::size_t first = OutputCount();
    bool ok = AppendResolvedPlan(resolved);
    if (ok && !resolved.records.empty()) {
        // The undo operation holds each inserted line and its record as now stored, with
        // nameoffset already shifted into the registry.
        PlanOp op{PlanOp::Insert, {}, {}, {}, {}};
        for (std::size_t i = 0; i < resolved.records.size(); ++i) {
            op.lines.push_back(static_cast<std::uint32_t>(first + i));
            op.after.push_back(OutputRecordAt(first + i));
        }
        RecordPlanOp(std::move(op));
    }
    // Called even when appending failed, so the step begun above is always closed.
    EndPlanStep();
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, FALSE, LBRange(0, static_cast<int>(OutputCount())));
    return ok;
}
