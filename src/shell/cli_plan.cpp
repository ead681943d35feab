// Parsing the command line's plan: plan files, SPECs and options.
#include "cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

namespace {

// A saved plan's entries and output travel among the arguments marked so,
// their paths in full; an argument that begins with the mark otherwise is
// refused.
const char kSavedMark = '\x1F';
// Arguments that begin with the entry mark carry a saved plan line's entry text, and those with
// the output mark carry its --output path. ParseEntrySpec and ParseBuildArgs recognise them by
// these prefixes, so saved entries pass through the expanded argument list without the plan file
// being parsed again.
const char kSavedEntry[] = "\x1F" "entry:";
const char kSavedOutput[] = "\x1F" "output:";

// True only when text starts with prefix, because rfind from position 0 can match nowhere else.
bool Begins(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// Strips spaces, tabs, CR and LF from both ends. An all-blank string returns empty, so substr is
// never given a reversed range.
std::string Trim(const std::string &s)
{
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// State shared by one whole expansion. out and why belong to the caller, and every nested Expand,
// ExpandFile and Emit call adds to them.
struct Expansion {
    std::vector<std::string> *out;
    std::string *why;
    // A key is in open only while that file's lines are being expanded. Meeting it again there
    // means a cycle, but the same file included twice one after the other is allowed.
    std::set<std::string> open; // plan files on the path of inclusion
    // Never cleared, so once "--" is seen, every later "@..." argument is kept as it stands,
    // including those in plan files read afterwards.
    bool literal = false;       // after "--"
    bool stdinRead = false;
    // Lines of a kept file are counted again each time it is included, so including one file many
    // times still reaches kMaxPlanArguments.
    std::size_t linesRead = 0; // over every file, however often included
    std::map<std::string, std::vector<std::string>> read; // each file's lines, by its real path
    std::map<std::string, std::string> realPaths;          // each path as written, resolved
    std::set<std::string> saved;                           // real paths of saved plans (lines marked)
};

const char kTooMany[] = "the plan files expand to more than ";
// Declared ahead because Expand, ExpandFile and Emit call one another recursively.
bool Expand(const std::vector<std::string> &args, Expansion &x, int depth);

// A file's lines as arguments: a saved plan's as they are, any other's
// expanded in turn.
bool Emit(const std::string &key, Expansion &x, int depth)
{
    // A reference into x.read that stays valid while Expand adds other keys, because std::map
    // never moves its elements.
    const std::vector<std::string> &lines = x.read[key];
    // An ordinary plan's lines may hold @ includes and options, so they go through Expand one
    // level deeper, with the key in open for the cycle check. A saved plan's lines begin with the
    // mark, which Expand refuses, so they are appended directly.
    if (!x.saved.count(key)) {
        x.open.insert(key);
        bool ok = Expand(lines, x, depth + 1);
        x.open.erase(key);
        return ok;
    }
    // A saved plan's lines are added in one block, so the limit is checked for the whole block:
    // for example, 10 arguments already out plus 5 lines gives 15.
    if (x.out->size() + lines.size() > kMaxPlanArguments) {
        *x.why = kTooMany + std::to_string(kMaxPlanArguments) + " arguments";
        return false;
    }
    x.out->insert(x.out->end(), lines.begin(), lines.end());
    return true;
}

// One plan file's lines, then expanded in turn.
bool ExpandFile(const std::string &path, Expansion &x, int depth)
{
    // Depth 0 is the command line's own @ arguments. Nesting is capped here, separately from the
    // cycle check.
    if (depth >= 8) {
        *x.why = "plan files nested too deeply at " + path;
        return false;
    }
    // "@-" reads standard input. It has no real path, so it skips resolution and the cycle check,
    // and it may be read only once.
    bool fromStdin = path == "-";
    if (fromStdin && x.stdinRead) {
        *x.why = "@- may be given once: standard input is read once";
        return false;
    }
    // A file that includes itself, directly or not, would never end.
    std::string key = path;
    // Resolving with realpath lets two spellings of one file share a key, and the result is cached
    // per written path. If realpath fails, the written path stays the key and the open below
    // reports the error.
    if (!fromStdin) {
        auto known = x.realPaths.find(path);
        if (known != x.realPaths.end()) {
            key = known->second;
        } else if (char *real = realpath(path.c_str(), nullptr)) {
            key = real;
            std::free(real);
            x.realPaths[path] = key;
        }
        if (x.open.count(key)) {
            *x.why = "plan file " + path + " includes itself";
            return false;
        }
    }
    // A file included again is read once: its lines are kept.
    auto kept = x.read.find(key);
    // A kept file's lines count toward linesRead again, as if the file were read anew, before they
    // are emitted.
    if (kept != x.read.end()) {
        x.linesRead += kept->second.size();
        if (x.linesRead > kMaxPlanArguments) {
            *x.why = kTooMany + std::to_string(kMaxPlanArguments) + " arguments";
            return false;
        }
        return Emit(key, x, depth);
    }
    std::ifstream file;
    if (!fromStdin) {
        file.open(path, std::ios::binary);
        if (!file) {
            *x.why = "cannot read plan file " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    // Marked as used before reading starts, so a nested "@-" inside standard input's own lines is
    // refused.
    x.stdinRead = x.stdinRead || fromStdin;
    std::istream &in = fromStdin ? std::cin : file;
    const std::string shownPath = fromStdin ? "standard input" : path;
    std::vector<std::string> lines;
    std::string line;
    std::size_t number = 0;
    // A saved plan (the format line first): each line one entry exactly,
    // read by the plan file's own line parser.
    bool saved = false;
    bool sawOutput = false;
    // Standard input passes "-" to PlanFolder. The folder is handed to ParsePlanTextLine for each
    // line of a saved plan.
    const std::string folder = PlanFolder(fromStdin ? std::string("-") : path);
    while (std::getline(in, line)) {
        ++number;
        // Counted before the length check and before comments are stripped, so blank and comment
        // lines count too.
        if (++x.linesRead > kMaxPlanArguments) {
            *x.why = kTooMany + std::to_string(kMaxPlanArguments) + " arguments";
            return false;
        }
        if (line.size() > kMaxPlanLine) {
            *x.why = "line " + std::to_string(number) + " of plan file " + shownPath + " is too long";
            return false;
        }
        // A UTF-8 byte order mark may start the file.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        // Only the first line can make a file a saved plan. A format line anywhere else is treated
        // as an ordinary line.
        if (number == 1 && IsPlanFormatLine(line)) {
            std::string reason;
            if (!CheckPlanFormatLine(line, &reason)) {
                *x.why = PlanLineError(shownPath, number, line, reason);
                return false;
            }
            saved = true;
            continue;
        }
        // Lines of a saved plan are neither cut at '#' nor trimmed; ParsePlanTextLine alone
        // decides each line's kind.
        if (saved) {
            PlanTextLine parsed;
            std::string reason;
            if (!ParsePlanTextLine(line, folder, &parsed, &reason)) {
                *x.why = PlanLineError(shownPath, number, line, reason);
                return false;
            }
            if (parsed.kind == PlanTextLine::Blank)
                continue;
            if (parsed.kind == PlanTextLine::Output && sawOutput) {
                *x.why = PlanLineError(shownPath, number, line, "a second --output");
                return false;
            }
            sawOutput = sawOutput || parsed.kind == PlanTextLine::Output;
            // Checked against the arguments already out plus the lines gathered so far from this
            // file, since those are emitted together.
            if (x.out->size() + lines.size() >= kMaxPlanArguments) {
                *x.why = kTooMany + std::to_string(kMaxPlanArguments) + " arguments";
                return false;
            }
            // Stored with their marks; ParseBuildArgs and ParseEntrySpec remove the marks when
            // they use these lines.
            lines.push_back(parsed.kind == PlanTextLine::Output ? kSavedOutput + parsed.output
                                                                : kSavedEntry + PlanEntryText(parsed.entry));
            continue;
        }
        // In an ordinary plan file, everything from the first '#' is a comment, even inside a
        // path.
        std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            continue;
        if (x.out->size() + lines.size() >= kMaxPlanArguments) {
            *x.why = kTooMany + std::to_string(kMaxPlanArguments) + " arguments";
            return false;
        }
        // An option takes its value on the same line; a SPEC is the
        // whole line, spaces in its path included.
        std::size_t space = line.find_first_of(" \t");
        // Splits only at the first space or tab. "--remap 5" becomes "--remap" and "5", while "my
        // maps/a.wad:MAP01" stays one argument, and "-n" alone stays whole.
        if (line[0] == '-' && space != std::string::npos) {
            lines.push_back(line.substr(0, space));
            lines.push_back(Trim(line.substr(space)));
        } else {
            lines.push_back(line);
        }
    }
    // getline stopping at the end of the file sets eof and fail but not bad, so only bad means a
    // read error.
    if (in.bad()) {
        *x.why = "cannot read plan file " + shownPath;
        return false;
    }
    // Kept under the key before Emit, so a later inclusion reuses these lines without reading the
    // file again.
    x.read[key] = std::move(lines);
    if (saved)
        x.saved.insert(key);
    return Emit(key, x, depth);
}

// Walks the arguments in order. Each "@path" is replaced in place by its file's arguments, and
// every other argument is copied.
bool Expand(const std::vector<std::string> &args, Expansion &x, int depth)
{
    for (const std::string &a : args) {
        // Needs at least one character after '@', so a lone "@" is kept as an ordinary argument.
        if (!x.literal && a.size() >= 2 && a[0] == '@') {
            if (!ExpandFile(a.substr(1), x, depth))
                return false;
            continue;
        }
        // "--" is itself still copied to out, so the option parser also sees where the options
        // end.
        if (a == "--")
            x.literal = true;
        // Only ExpandFile adds marks, for saved plans. A marked argument typed on the command line
        // or in an ordinary plan file is refused, so it cannot pass as a saved entry.
        if (!a.empty() && a[0] == kSavedMark) {
            *x.why = "an argument may not begin with a control character";
            return false;
        }
        if (x.out->size() >= kMaxPlanArguments) {
            *x.why = kTooMany + std::to_string(kMaxPlanArguments) + " arguments";
            return false;
        }
        x.out->push_back(a);
    }
    return true;
}

// A start number for --remap: a map number, MAP01 to MAP99.
bool ValidStartNumber(const std::string &text, int *value)
{
    // Allows one or two decimal digits, so atoi cannot overflow. "0" and "00" give 0 and are
    // refused, and "07" gives 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 2)
        return false;
    *value = std::atoi(text.c_str());
    return *value >= 1 && *value <= 99;
}

// A new name the builder can write as typed: 1 to 8 bytes, no space or
// control byte.
bool ValidNewName(const std::string &name)
{
    if (name.empty() || name.size() > 8)
        return false;
    // Bytes are compared unsigned, so bytes from 0x80 up pass. Space, the lower control bytes and
    // DEL are refused.
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

} // namespace

// Each call starts a fresh Expansion, so the "--" state, the use of standard input and kept file
// lines never carry over between calls.
bool ExpandPlanFiles(const std::vector<std::string> &args, std::vector<std::string> *out, std::string *why)
{
    Expansion x;
    x.out = out;
    x.why = why;
    return Expand(args, x, 0);
}

// The spec is reset so that nothing from an earlier use remains. text keeps the argument as given
// unless it was marked.
bool ParseEntrySpec(const std::string &text, EntrySpec *spec, std::string *why)
{
    *spec = EntrySpec{};
    spec->text = text;
    // A marked entry comes from a saved plan. With the mark removed, ParsePlanEntry reads it
    // whole, and the entry's source names the WAD.
    if (Begins(text, kSavedEntry)) {
        spec->kind = EntrySpec::Exact;
        // sizeof includes the array's closing NUL, hence the minus one.
        spec->text = text.substr(sizeof kSavedEntry - 1);
        if (!ParsePlanEntry(spec->text, &spec->exact, why))
            return false;
        spec->wad = spec->exact.source;
        return true;
    }
    // The WAD ends at the last colon after the last slash, so folder names
    // may hold colons.
    std::size_t slash = text.rfind('/');
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || (slash != std::string::npos && colon < slash)) {
        spec->wad = text;
        spec->kind = EntrySpec::Whole;
        return true;
    }
    spec->wad = text.substr(0, colon);
    std::string sel = text.substr(colon + 1);
    if (spec->wad.empty() || sel.empty()) {
        *why = "\"" + text + "\" names no WAD or no entry";
        return false;
    }
    // '=' is tested before "..", so "A..B=C" renames an entry named "A..B" to "C".
    std::size_t eq = sel.find('=');
    std::size_t dots = sel.find("..");
    if (eq != std::string::npos) {
        spec->kind = EntrySpec::Renamed;
        spec->first = sel.substr(0, eq);
        spec->newName = sel.substr(eq + 1);
        if (spec->first.empty() || spec->newName.empty()) {
            *why = "\"" + text + "\": NAME=NEW needs both names";
            return false;
        }
        if (!ValidNewName(spec->newName)) {
            *why = "\"" + text + "\": a new name has 1 to 8 characters, without spaces or control characters";
            return false;
        }
    } else if (dots != std::string::npos) {
        spec->kind = EntrySpec::Range;
        spec->first = sel.substr(0, dots);
        spec->last = sel.substr(dots + 2);
        if (spec->first.empty() || spec->last.empty()) {
            *why = "\"" + text + "\": FIRST..LAST needs both names";
            return false;
        }
    } else {
        spec->kind = EntrySpec::One;
        spec->first = sel;
    }
    // last is empty unless the spec is a range; newName has its own check above.
    for (const std::string *name : {&spec->first, &spec->last})
        if (name->size() > 8) {
            *why = "\"" + text + "\": an entry name has at most 8 characters";
            return false;
        }
    return true;
}

// Plan files are expanded first. Options are read until "--", and every other argument becomes an
// operand.
bool ParseBuildArgs(const std::vector<std::string> &args, BuildPlan *plan, std::string *why)
{
    std::vector<std::string> expanded;
    if (!ExpandPlanFiles(args, &expanded, why))
        return false;
    std::vector<std::string> operands;
    std::string savedOutput;
    bool options = true;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const std::string &a = expanded[i];
        // A saved output is recognised even after "--", and only the first one is kept.
        if (Begins(a, kSavedOutput)) {
            if (savedOutput.empty())
                savedOutput = a.substr(sizeof kSavedOutput - 1);
        } else if (options && a == "--") {
            options = false;
        } else if (options && (a == "-n" || a == "--dry-run")) {
            plan->dryRun = true;
        } else if (options && (a == "--remap" || a.rfind("--remap=", 0) == 0)) {
            std::string value;
            if (a == "--remap") {
                if (i + 1 >= expanded.size()) {
                    *why = "--remap needs a start number";
                    return false;
                }
                value = expanded[++i];
            } else {
                value = a.substr(8);
            }
            if (!ValidStartNumber(value, &plan->remapStart)) {
                *why = "--remap needs a map number from 1 to 99, not \"" + value + "\"";
                return false;
            }
            plan->remap = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            *why = "unknown option " + a;
            return false;
        } else {
            operands.push_back(a);
        }
    }
    // OUT is the first operand, unless a saved plan comes first: then its
    // --output, when it has one.
    if (!savedOutput.empty() && (operands.empty() || Begins(operands[0], kSavedEntry)))
        operands.insert(operands.begin(), savedOutput);
    if (operands.empty()) {
        *why = "build needs an output WAD and at least one SPEC";
        return false;
    }
    // Neither OUT nor a saved --output was given, so the first operand is still an entry.
    if (Begins(operands[0], kSavedEntry)) {
        *why = "build needs an output WAD: give OUT before the plan, or --output in it";
        return false;
    }
    plan->output = operands[0];
    if (operands.size() < 2) {
        *why = "build needs at least one SPEC after " + plan->output;
        return false;
    }
    // Each remaining operand is a SPEC, parsed in order, and the first bad one stops parsing with
    // its reason.
    for (std::size_t i = 1; i < operands.size(); ++i) {
        EntrySpec spec;
        if (!ParseEntrySpec(operands[i], &spec, why))
            return false;
        plan->specs.push_back(spec);
    }
    return true;
}
