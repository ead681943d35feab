// The command line: `drelko list` and `drelko build` on the headless back
// end. The plan is gathered by the window's own routines on the panel's
// lists (open, select, Transfer, Rename, ReMap) and built by its Build, so
// the files are the window's to the byte. The window's texts go to standard
// error, prefixed "drelko: "; standard output carries only what was asked for.
#include "../drelko.h"
#include "cli.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: drelko list WAD\n"
    "       drelko build [--remap N] OUT.wad SPEC...\n"
    "       drelko --help | --version\n"
    "With no arguments, drelko opens its window.\n"
    "\n"
    "list prints the WAD's entries, one name per line, map data hidden.\n"
    "build gathers entries as the window's Transfer does, in order (an entry\n"
    "named like an earlier one replaces it in place), and writes OUT.wad as\n"
    "the window's Build does: each map brings its map data along, and the\n"
    "file is written under a temporary name and renamed into place.\n"
    "\n"
    "SPEC is one of:\n"
    "  WAD                 every entry of WAD\n"
    "  WAD:NAME            the entry NAME (any letter case)\n"
    "  WAD:FIRST..LAST     the entries from FIRST to LAST\n"
    "  WAD:NAME=NEW        the entry NAME, renamed NEW (at most 8 characters)\n"
    "  @FILE               further SPECs and options from FILE, one per line;\n"
    "                      '#' starts a comment\n"
    "The WAD part ends at the last colon after the last slash.\n"
    "\n"
    "  --remap N           renumber every map in the plan MAP01, MAP02, ...\n"
    "                      from N, in plan order; each keeps its own map data\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing written), 2 usage error.\n";

int UsageError(const std::string &why)
{
    std::fprintf(stderr, "drelko: %s\nTry 'drelko --help'.\n", why.c_str());
    return 2;
}

void Say(const std::string &text) { std::fprintf(stderr, "drelko: %s\n", text.c_str()); }

// Stands in for the person at the window: shows every message on standard
// error, confirms what the command line asked for, answers prompts from a
// queue, and draws the progress line.
struct CommandLineDriver : UiDriver {
    int messages = 0;
    std::deque<std::string> answers;
    bool progressShown = false;
    std::chrono::steady_clock::time_point buildStart, lastDraw;
    bool building = false;
    bool terminal = isatty(STDERR_FILENO) != 0;

    int MessageBox(HWND, const char *text, const char *, UINT flags) override
    {
        // The one question is ReMap's confirmation, asked for by --remap.
        if ((flags & 0x000Fu) == MB_OKCANCEL)
            return IDOK;
        ++messages;
        Say(text ? text : "");
        return IDOK;
    }
    void Dialog(HWND dlg, const char *) override
    {
        if (answers.empty()) {
            PressDialogButton(dlg, IDCANCEL);
            return;
        }
        SetDlgItemText(dlg, IDC_PROMPT_DATA, answers.front().c_str());
        answers.pop_front();
        PressDialogButton(dlg, IDOK);
    }
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
    void TextChanged(HWND, const char *) override
    {
        if (building)
            DrawProgress(false);
    }

    // A one-line progress on a terminal, for builds longer than half a
    // second, at most ten times a second.
    void DrawProgress(bool last)
    {
        if (!terminal)
            return;
        auto now = std::chrono::steady_clock::now();
        if (!last && (now - buildStart < std::chrono::milliseconds(500) || now - lastDraw < std::chrono::milliseconds(100)))
            return;
        if (last && !progressShown)
            return;
        lastDraw = now;
        progressShown = true;
        BuildProgress p = GetBuildProgress();
        const int width = 24;
        int filled = p.totalBytes ? static_cast<int>(p.bytes * width / p.totalBytes)
                                  : (p.totalEntries ? static_cast<int>(p.entries * width / p.totalEntries) : 0);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r[%s] %u/%u entries, %.1f/%.1f MB\033[K", bar.c_str(), p.entries, p.totalEntries,
                     static_cast<double>(p.bytes) / 1e6, static_cast<double>(p.totalBytes) / 1e6);
        if (last)
            std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
};

CommandLineDriver driver;

int LineCount(int control)
{
    return static_cast<int>(SendDlgItemMessage(MCHandle, control, LB_GETCOUNT, 0, 0));
}

// The first input line whose name is `name`, ignoring case, or -1.
int FindInputLine(const std::string &name)
{
    const std::string text = name.substr(0, 8);
    int n = LineCount(IDC_INPUT_LIST);
    for (int i = 0; i < n; ++i) {
        Resource r{};
        GetInputResourceData(i, &r);
        if (SameName(text.c_str(), r.name))
            return i;
    }
    return -1;
}

// Lists a WAD as the Open command does. False after the window's message.
bool ListWad(const std::string &wad)
{
    int before = driver.messages;
    ReadInputResourceFile(wad.c_str());
    return driver.messages == before;
}

void SelectOnly(int control, int first, int last)
{
    SendDlgItemMessage(MCHandle, control, LB_SELITEMRANGE, FALSE, LBRange(0, LineCount(control)));
    SendDlgItemMessage(MCHandle, control, LB_SELITEMRANGE, TRUE, LBRange(first, last));
}

// The output line a Transfer of this entry lands on: the first of the same
// name, or a new last line.
int LandingLine(const Resource &entry)
{
    int n = LineCount(IDC_OUTPUT_LIST);
    for (int i = 0; i < n; ++i) {
        OutputResource rec{};
        GetOutputResourceData(i, &rec);
        if (SameName(rec.rsrc.name, entry.name))
            return i;
    }
    return n;
}

// One SPEC into the plan, as Open, a selection and Transfer would.
bool Gather(const EntrySpec &spec)
{
    if (!ListWad(spec.wad))
        return false;
    int first = 0, last = LineCount(IDC_INPUT_LIST);
    if (spec.kind != EntrySpec::Whole) {
        first = FindInputLine(spec.first);
        if (first < 0) {
            Say(std::string(spec.kind == EntrySpec::Range ? "Start Entry not found!" : "Entry Not Found!") + " (" +
                spec.first + " in " + spec.wad + ")");
            return false;
        }
        last = first;
        if (spec.kind == EntrySpec::Range) {
            last = FindInputLine(spec.last);
            if (last < 0) {
                Say("End Entry not found! (" + spec.last + " in " + spec.wad + ")");
                return false;
            }
        }
    }
    SelectOnly(IDC_INPUT_LIST, first, last);
    Resource entry{};
    GetInputResourceData(first, &entry);
    int landing = LandingLine(entry);
    int before = driver.messages;
    std::snprintf(LastWad, sizeof LastWad, "%s", spec.wad.c_str());
    TransferToOutput(LastWad);
    if (driver.messages != before)
        return false;
    if (spec.kind == EntrySpec::Renamed) {
        SelectOnly(IDC_OUTPUT_LIST, landing, landing);
        driver.answers.push_back(spec.newName);
        RenameOutput();
        if (driver.messages != before)
            return false;
    }
    return true;
}

// Every map marker of the plan renumbered from `start`, as ReMap does.
bool Remap(const std::string &start)
{
    int n = LineCount(IDC_OUTPUT_LIST);
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, FALSE, LBRange(0, n));
    int markers = 0;
    for (int i = 0; i < n; ++i) {
        OutputResource rec{};
        GetOutputResourceData(i, &rec);
        if (IsMapMarker(rec.rsrc.name)) {
            SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, TRUE, i);
            ++markers;
        }
    }
    if (markers == 0)
        return true; // no map to renumber
    int before = driver.messages;
    driver.answers.push_back(start);
    RemapOutput();
    return driver.messages == before;
}

bool StartHeadless()
{
    SetUiDriver(&driver);
    if (StartProgramWithoutLoop(ProgramInstance(), false) != 0) {
        Say("cannot start");
        return false;
    }
    return true;
}

int List(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return UsageError(args.empty() ? "list needs a WAD" : "list takes one WAD");
    if (!StartHeadless() || !ListWad(args[0]))
        return 1;
    int n = LineCount(IDC_INPUT_LIST);
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string line;
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&line));
        out += line;
        out += '\n';
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        Say(std::string("cannot write the list: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

int Build(const std::vector<std::string> &args)
{
    BuildPlan plan;
    std::string why;
    if (!ParseBuildArgs(args, &plan, &why))
        return UsageError(why);
    if (!StartHeadless())
        return 1;
    for (const EntrySpec &spec : plan.specs)
        if (!Gather(spec))
            return 1;
    if (plan.remap && !Remap(plan.remapStart))
        return 1;
    SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, plan.output.c_str());
    driver.buildStart = std::chrono::steady_clock::now();
    driver.building = true;
    SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);
    driver.building = false;
    driver.DrawProgress(true);
    // A message may only be a warning: what counts is whether the file was made.
    return GetBuildProgress().committed ? 0 : 1;
}

} // namespace

int RunCommandLine(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("drelko %s\n", DRELKO_VERSION);
        return 0;
    }
    if (command == "list")
        return List(args);
    if (command == "build")
        return Build(args);
    return UsageError("unknown command \"" + command + "\"");
}
