// Parsing the command line's plan: plan files, SPECs and options.
#include "cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::string Trim(const std::string &s)
{
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool Expand(const std::vector<std::string> &args, std::vector<std::string> *out, std::string *why, int depth)
{
    for (const std::string &a : args) {
        if (a.size() < 2 || a[0] != '@') {
            out->push_back(a);
            continue;
        }
        std::string path = a.substr(1);
        if (depth >= 8) {
            *why = "plan files nested too deeply at " + path;
            return false;
        }
        std::ifstream in(path);
        if (!in) {
            *why = "cannot read plan file " + path + ": " + std::strerror(errno);
            return false;
        }
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            std::size_t hash = line.find('#');
            if (hash != std::string::npos)
                line.erase(hash);
            line = Trim(line);
            if (line.empty())
                continue;
            // An option takes its value on the same line; a SPEC is the
            // whole line, spaces in its path included.
            std::size_t space = line.find_first_of(" \t");
            if (line[0] == '-' && space != std::string::npos) {
                lines.push_back(line.substr(0, space));
                lines.push_back(Trim(line.substr(space)));
            } else {
                lines.push_back(line);
            }
        }
        if (in.bad()) {
            *why = "cannot read plan file " + path;
            return false;
        }
        if (!Expand(lines, out, why, depth + 1))
            return false;
    }
    return true;
}

// A start number ReMap can count from: a decimal in 16 bits.
bool ValidStartNumber(const std::string &text)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == 0 && v >= -32768 && v <= 32767 && text.find_first_of(" \t") == std::string::npos;
}

} // namespace

bool ExpandPlanFiles(const std::vector<std::string> &args, std::vector<std::string> *out, std::string *why)
{
    return Expand(args, out, why, 0);
}

bool ParseEntrySpec(const std::string &text, EntrySpec *spec, std::string *why)
{
    *spec = EntrySpec{};
    spec->text = text;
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
    for (const std::string *name : {&spec->first, &spec->last})
        if (name->size() > 8) {
            *why = "\"" + text + "\": an entry name has at most 8 characters";
            return false;
        }
    return true;
}

bool ParseBuildArgs(const std::vector<std::string> &args, BuildPlan *plan, std::string *why)
{
    std::vector<std::string> expanded;
    if (!ExpandPlanFiles(args, &expanded, why))
        return false;
    std::vector<std::string> operands;
    bool options = true;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        const std::string &a = expanded[i];
        if (options && a == "--") {
            options = false;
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
            if (!ValidStartNumber(value)) {
                *why = "--remap needs a whole number from -32768 to 32767, not \"" + value + "\"";
                return false;
            }
            plan->remap = true;
            plan->remapStart = value;
        } else if (options && a.size() > 1 && a[0] == '-') {
            *why = "unknown option " + a;
            return false;
        } else {
            operands.push_back(a);
        }
    }
    if (operands.empty()) {
        *why = "build needs an output WAD and at least one SPEC";
        return false;
    }
    plan->output = operands[0];
    if (operands.size() < 2) {
        *why = "build needs at least one SPEC after " + plan->output;
        return false;
    }
    for (std::size_t i = 1; i < operands.size(); ++i) {
        EntrySpec spec;
        if (!ParseEntrySpec(operands[i], &spec, why))
            return false;
        plan->specs.push_back(spec);
    }
    return true;
}
