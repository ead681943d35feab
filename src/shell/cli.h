// The command line: what `drelko build` was asked to gather, parsed from
// the arguments and plan files before anything is read, and what its
// commands share (messages, the stand-in for the person at the window).
#pragma once

#include "../drelko.h"
#include "../plan/planfile.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct EntrySpec {
    // Exact: one entry of a saved plan, added as the list held it (no
    // same-name rule), its path in full.
    enum Kind { Whole, One, Range, Renamed, Exact } kind = Whole;
    std::string wad;
    std::string first, last; // One and Renamed: first; Range: first and last
    std::string newName;     // Renamed
    std::string text;        // as written, for messages
    PlanLine exact;          // Exact
};

struct BuildPlan {
    std::string output;
    std::vector<EntrySpec> specs;
    bool remap = false;
    int remapStart = 1;
    bool dryRun = false;
};

// Plan files may nest, but their whole expansion is bounded.
enum : std::size_t { kMaxPlanArguments = kMaxPlanLines, kMaxPlanLine = kMaxPlanLineBytes };

// Arguments with every @FILE replaced by its lines (blank lines and text
// from '#' on left out; @- is standard input). After "--", @ is literal.
// A saved plan (its first line the format line) gives its entries as Exact
// SPECs, their paths resolved against its folder, and its --output.
// False, with the reason, when a file cannot be read or the expansion is
// too large or circular.
bool ExpandPlanFiles(const std::vector<std::string> &args, std::vector<std::string> *out, std::string *why);
// One SPEC. False, with the reason, when it is malformed.
bool ParseEntrySpec(const std::string &text, EntrySpec *spec, std::string *why);
// The build command's arguments (after "build"). False, with the reason,
// on a usage error.
bool ParseBuildArgs(const std::vector<std::string> &args, BuildPlan *plan, std::string *why);

// ---- shared by the commands ----------------------------------------------------------

// Text for a terminal: every control byte, and every byte that is not
// UTF-8, shown as the lists show it, so nothing printed can drive the
// terminal. Newlines stay when `keepNewlines`.
std::string TerminalSafe(const std::string &text, bool keepNewlines);
// "drelko: TEXT" on standard error, each line of it, made terminal-safe.
void Say(const std::string &text);
// A usage error: the reason and the pointer to --help. Returns 2.
int UsageError(const std::string &why);
// Writes all of `text` to standard output. False, after the message, when
// it cannot.
bool WriteOut(const std::string &text);

// Stands in for the person at the window: shows every message on standard
// error, confirms what the command line asked for, answers prompts from a
// queue, and draws the progress line.
struct CommandLineUi {
    int messages = 0;
    std::deque<std::string> answers;
    bool building = false;
};
CommandLineUi &Ui();
// Starts the program's windows on the headless back end. False after the
// message.
bool StartHeadless();
// Lists a WAD as the Open command does. False after the window's message.
bool ListWad(const std::string &wad);
// The build's progress line: drawn while building, cleared when done.
void BeginProgress();
void EndProgress();

int BuildCommand(const std::vector<std::string> &args);
