// The plan file: the output list saved as text, one entry a line, read back
// by the window (Open Plan) and by `drelko build OUT @PLAN` into the same
// list. It is the command line's plan format with a first line naming
// format and version, which makes each line one output entry exactly:
//
//   # drelko plan 1
//   --output mymod.wad
//   maps/e1.wad:E1M1=MAP01          the entry E1M1, now named MAP01
//   /usr/share/games/doom/freedoom2.wad:PLAYPAL@2   its second PLAYPAL
//
// SOURCE:NAME[@N][=NEW]: NAME is the entry's name in SOURCE, N which of
// the entries of that name the input list shows (1 when left out), NEW its
// name now (all 8 bytes of the field) when it differs. Bytes a name or
// path cannot hold as they are go as %XX. Paths inside the plan's folder
// are relative to it. '#' starts a comment; CRLF and a UTF-8 BOM are fine.
#pragma once

#include "../drelko.h"
#include "../wadkit/outputlist.h"

#include <cstdint>
#include <string>
#include <vector>

enum : int { kPlanFormatVersion = 1 };
// Past these a file is not a plan: lines (over every file a command line
// includes) and bytes in one line.
enum : std::size_t { kMaxPlanLines = 1000000, kMaxPlanLineBytes = 65536 };

struct PlanLine {
    std::string source;           // a full path once read
    std::string name;             // the entry's name in its source (to its first zero byte)
    std::uint32_t occurrence = 1; // the Nth listed entry of that name (same-name test)
    bool renamed = false;
    char current[8] = {};         // the name field now, when renamed
    int lineNumber = 0;           // in the file, for messages
};

struct PlanDocument {
    std::string output; // the output WAD, a full path once read; may be empty
    std::vector<PlanLine> lines;
};

// Whether a file's text begins with the format line (after a BOM).
bool IsVersionedPlan(const std::string &text);

// The reader line by line, shared by the window (ReadPlanText) and the
// command line's plan files: one format, one parser.
// Whether the first line (BOM removed) is the format line, and whether it
// names a version this program reads (false, with the reason).
bool IsPlanFormatLine(const std::string &line);
bool CheckPlanFormatLine(const std::string &line, std::string *why);
struct PlanTextLine {
    enum Kind { Blank, Output, Entry } kind = Blank; // Blank: empty or a comment
    std::string output;                              // Output: a full path
    PlanLine entry;                                  // Entry: its source in full
};
// One line after the first, relative paths resolved against `folder`
// (PlanFolder of the plan's path). False, with the reason.
bool ParsePlanTextLine(const std::string &line, const std::string &folder, PlanTextLine *out, std::string *why);
std::string PlanFolder(const std::string &planPath);
// "PLAN, line N: REASON: LINE", the line shortened and shown safely.
std::string PlanLineError(const std::string &planPath, std::size_t number, const std::string &line,
                          const std::string &reason);
// The text of a plan saved at `planPath`: sources under its folder relative.
std::string WritePlanText(const PlanDocument &plan, const std::string &planPath);
// Parses a versioned plan read from `planPath` (relative paths resolved
// against its folder). False, with the reason (line number included).
bool ReadPlanText(const std::string &text, const std::string &planPath, PlanDocument *plan, std::string *why);

// One entry line alone, with its path in full: for the command line,
// which carries a plan's entries among its arguments.
std::string PlanEntryText(const PlanLine &line);
bool ParsePlanEntry(const std::string &text, PlanLine *line, std::string *why);

// Reads a file whole, at most `limit` bytes. False, with the reason.
bool ReadPlanBytes(const std::string &path, std::string *text, std::string *why);
// Writes under a temporary name beside `path`, flushed to disk, then renamed
// over it: never a partial plan under that name. False, with the reason.
bool SavePlanBytes(const std::string &path, const std::string &text, std::string *why);

// The output list as a plan: each entry found again in its source to name
// it exactly (sources read once each).
PlanDocument PlanFromOutput(const std::string &output);
// What a plan resolves to against its sources: the records of the entries
// found, in order, and one line for each missing WAD and each missing
// entry. Sources are read once each.
struct ResolvedPlan {
    std::vector<std::string> sources; // registry order
    std::vector<OutputRecord> records; // nameoffset indexes `sources`
    std::vector<std::string> problems;
};
ResolvedPlan ResolvePlan(const PlanDocument &plan);
// Appends the resolved records to the output list, their sources
// registered after those there are, no same-name rule: the list as saved.
bool AppendResolvedPlan(const ResolvedPlan &resolved);
// Open Plan: the output list and the registry become the plan's, as one
// step of the undo history. False when memory ran out part way.
bool OpenResolvedPlan(const ResolvedPlan &resolved);

// A path made absolute against the working folder, "." and ".." taken out.
std::string AbsolutePath(const std::string &path);
