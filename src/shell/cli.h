// The command line's plan: what `drelko build` was asked to gather, parsed
// from the arguments and plan files before anything is read.
#pragma once

#include <string>
#include <vector>

struct EntrySpec {
    enum Kind { Whole, One, Range, Renamed } kind = Whole;
    std::string wad;
    std::string first, last; // One and Renamed: first; Range: first and last
    std::string newName;     // Renamed
    std::string text;        // as written, for messages
};

struct BuildPlan {
    std::string output;
    std::vector<EntrySpec> specs;
    bool remap = false;
    std::string remapStart;
};

// Arguments with every @FILE replaced by its lines (blank lines and text
// from '#' on left out). False, with the reason, when a file cannot be read.
bool ExpandPlanFiles(const std::vector<std::string> &args, std::vector<std::string> *out, std::string *why);
// One SPEC. False, with the reason, when it is malformed.
bool ParseEntrySpec(const std::string &text, EntrySpec *spec, std::string *why);
// The build command's arguments (after "build"). False, with the reason,
// on a usage error.
bool ParseBuildArgs(const std::vector<std::string> &args, BuildPlan *plan, std::string *why);
