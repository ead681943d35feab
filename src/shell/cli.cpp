// The command line: `drelko list`, `extract` and `build` on the headless
// back end. The window's texts go to standard error, prefixed "drelko: ",
// with the file and the system's reason after them where they have one;
// standard output carries only what was asked for.
#include "../drelko.h"
#include "../wadkit/mapgroups.h"
#include "cli.h"
#include "cli_show.h"
#include "status.h"
#include "../plan/history.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: drelko list [-l] WAD\n"
    "       drelko build [-n] [--remap N] OUT.wad SPEC...\n"
    "       drelko build [-n] [OUT.wad] @SAVED.plan\n"
    "       drelko extract WAD:NAME [OUT]\n"
    "       drelko show WAD:NAME [OUT.png]\n"
    "       drelko --help | --version\n"
    "With no arguments, drelko opens its window.\n"
    "\n"
    "list prints the WAD's entries, one name per line, map data hidden.\n"
    "  -l                  every directory record, one per line, tab-separated:\n"
    "                      index, offset, size, name, and the name of the map\n"
    "                      whose group holds it (empty for an entry the plain\n"
    "                      list shows)\n"
    "extract writes the bytes of the first entry named NAME (any letter case)\n"
    "to OUT, or to standard output when OUT is - or left out.\n"
    "show prints what the entry holds, or writes the picture the preview\n"
    "shows (picture, flat, screen, PNG, palette, colormap, map) to OUT.png.\n"
    "build gathers entries as the window's Transfer does, in order (an entry\n"
    "named like an earlier one replaces it in place), and writes OUT.wad as\n"
    "the window's Build does: each map brings its map data along, and the\n"
    "file is written under a temporary name and renamed into place (a\n"
    "symbolic link is followed, and the file it points at replaced).\n"
    "A map's data are written only while its name is a map name (MAPxx, or\n"
    "ExMy in capitals; a UDMF map keeps its data under any name): an entry\n"
    "renamed away from one is written alone, and build says so.\n"
    "\n"
    "SPEC is one of:\n"
    "  WAD                 every entry of WAD\n"
    "  WAD:NAME            the entry NAME (any letter case)\n"
    "  WAD:FIRST..LAST     the entries from FIRST to LAST\n"
    "  WAD:NAME=NEW        the entry NAME, renamed NEW (at most 8 characters,\n"
    "                      no spaces or control characters)\n"
    "  @FILE               further SPECs and options from FILE, one per line;\n"
    "                      '#' starts a comment; @- reads standard input.\n"
    "                      A plan saved by the window (first line\n"
    "                      \"# drelko plan 1\") gives its entries exactly as\n"
    "                      the window's list held them, and its --output\n"
    "                      stands for OUT.wad when OUT.wad is left out\n"
    "The WAD part ends at the last colon after the last slash. After --,\n"
    "arguments are SPECs even when they begin with - or @.\n"
    "\n"
    "  -n, --dry-run       print the entries the file would hold, in order,\n"
    "                      tab-separated: name, size, source WAD, the source\n"
    "                      entry's name and offset; write nothing\n"
    "  --remap N           renumber every map of the plan (an entry followed\n"
    "                      by its map data in its source) MAP01, MAP02, ...\n"
    "                      from N, in plan order; each keeps its own map data.\n"
    "                      Every new name must lie in MAP01 to MAP99.\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing written), 2 usage error;\n"
    "ended by SIGINT, SIGTERM or SIGHUP: 130, 143 or 129, nothing written.\n";

CommandLineUi ui;

// The progress line on a terminal, for builds longer than half a second,
// at most ten times a second.
struct ProgressLine {
    // Checked once, when the program starts: the bar is drawn only when standard error is a
    // terminal, so a redirected log never gets the escape sequences.
    bool terminal = isatty(STDERR_FILENO) != 0;
    // `shown` says whether a bar is on the line now; `stopped` is set once a message is said, and
    // from then on this run draws no more bars.
    bool shown = false, stopped = false;
    // `start` is set by BeginProgress. `lastDraw` starts at the clock's epoch, so the first draw
    // is held back only by the half-second wait.
    std::chrono::steady_clock::time_point start, lastDraw;

    // "\r\033[K" goes back to the line's start and erases it, and only when a bar was drawn. This
    // keeps a later message from landing after a half-drawn bar.
    void Clear()
    {
        if (shown)
            std::fputs("\r\033[K", stderr);
        shown = false;
    }
    void Draw()
    {
        if (!terminal || stopped)
            return;
        auto now = std::chrono::steady_clock::now();
        // Throttle: at 300 ms after start nothing is drawn; at 600 ms it draws; the next draw
        // waits until 700 ms at the earliest.
        if (now - start < std::chrono::milliseconds(500) || now - lastDraw < std::chrono::milliseconds(100))
            return;
        lastDraw = now;
        shown = true;
        BuildProgress p = GetBuildProgress();
        const int width = 24;
        // The bar follows bytes when the total is known, else entries. Example: 3 MB of 12 MB
        // gives 3*24/12 = 6 '#', padded to 24 with 18 '.'.
        int filled = p.totalBytes ? static_cast<int>(p.bytes * width / p.totalBytes)
                                  : (p.totalEntries ? static_cast<int>(p.entries * width / p.totalEntries) : 0);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r[%s] %u/%u entries, %.1f/%.1f MB\033[K", bar.c_str(), p.entries, p.totalEntries,
                     static_cast<double>(p.bytes) / 1e6, static_cast<double>(p.totalBytes) / 1e6);
        std::fflush(stderr);
    }
};

// Shared by the driver's callbacks and by Begin/EndProgress; it holds state for one build per run.
ProgressLine progress;

// Installed by StartHeadless, so every box, dialog and text change of the window layer comes here
// in place of a screen.
struct CommandLineDriver : UiDriver {
    // The low four bits of the flags select the buttons. An OK/Cancel question is confirmed
    // without counting it. Every other box counts as a message, and callers test for failure by
    // comparing `ui.messages` before and after a call.
    int MessageBox(HWND, const char *text, const char *, UINT flags) override
    {
        // The one question is ReMap's confirmation, asked for by --remap.
        if ((flags & 0x000Fu) == MB_OKCANCEL)
            return IDOK;
        ++ui.messages;
        // A message never shares the progress line, and ends it.
        progress.Clear();
        progress.stopped = true;
        std::string said = text ? text : "";
        // The detail set by AbortMsgAboutFile, such as "a.wad: No such file or directory", is
        // added in parentheses after the fixed text.
        if (!MessageDetail().empty())
            said += " (" + MessageDetail() + ")";
        Say(said);
        return IDOK;
    }
    // Prompts are answered in queue order. With the queue empty the dialog is cancelled, so the
    // prompt reports no input and the command fails its check.
    void Dialog(HWND dlg, const char *) override
    {
        if (ui.answers.empty()) {
            PressDialogButton(dlg, IDCANCEL);
            return;
        }
        // Only the first field is filled from the queue.
        SetDlgItemText(dlg, IDC_PROMPT_DATA, ui.answers.front().c_str());
        ui.answers.pop_front();
        PressDialogButton(dlg, IDOK);
    }
    // No file chooser can be answered here: every request reports that nothing was chosen.
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
    void TextChanged(HWND, const char *) override
    {
        // Text changes outside a build draw nothing; during one they pace the bar through Draw's
        // throttle.
        if (ui.building)
            progress.Draw();
    }
};

CommandLineDriver driver;


// The scan stops at "--", so a "--help" after it is a SPEC, not a request for help.
bool WantsHelp(const std::vector<std::string> &args)
{
    for (const std::string &a : args) {
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

int Help()
{
    // Help that cannot be written is a failure like any other output.
    return WriteOut(kUsage) ? 0 : 1;
}

} // namespace

// ---- shared by the commands ------------------------------------------------------------

CommandLineUi &Ui() { return ui; }

// The length comes from the lead byte: under 0x80 is one byte, 0xC2 to 0xDF two, 0xE0 up three,
// 0xF0 to 0xF4 four. Any other lead, or a sequence cut off or with a bad continuation byte, is
// shown one byte at a time through BytesAsText.
std::string TerminalSafe(const std::string &text, bool keepNewlines)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // Example: "é" (C3 A9) gives len 2, its continuation byte passes the check, and both bytes
        // are copied. ESC (0x1B) gives len 1, fails the printable test and is escaped.
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool valid = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // C1 controls in UTF-8 (U+0080 to U+009F) drive some terminals too.
        bool c1 = valid && len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // Printable ASCII only: tab, DEL and every other control byte fall to the escape branch.
        if (valid && len == 1 && (c >= 0x20 && c != 0x7F)) {
            out += text[i];
        } else if (valid && len == 1 && c == '\n' && keepNewlines) {
            out += '\n';
        } else if (valid && len > 1 && !c1) {
            out.append(text, i, len);
        } else {
            // For a C1 control such as C2 85, the byte shown is 0x85, and both bytes are consumed.
            if (c1)
                c = static_cast<unsigned char>(text[i + 1]);
            out += BytesAsText(reinterpret_cast<const char *>(&c), 1);
            i += c1 ? 2 : 1;
            continue;
        }
        i += len;
    }
    return out;
}

// Every line gets its own prefix, trailing empty line included: "a\n" becomes "drelko: a\ndrelko:
// \n". The whole text goes out in one fputs.
void Say(const std::string &text)
{
    std::string safe = TerminalSafe(text, true);
    std::string lines;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = safe.find('\n', at);
        lines += "drelko: " + safe.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
}

// Exit status 2 is the usage error in the help text.
int UsageError(const std::string &why)
{
    Say(why);
    std::fputs("Try 'drelko --help'.\n", stderr);
    return 2;
}

bool WriteOut(const std::string &text)
{
    // The flush is checked too, so an error held back by stdout's buffer still fails here. errno
    // is the one left by the call that failed.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        Say(std::string("cannot write to standard output: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool StartHeadless()
{
    // The driver must be set before the program starts, so that a message raised while starting
    // goes to standard error too.
    SetUiDriver(&driver);
    SizeOutputInStatus(false); // no status bar shows it: no second expansion after the build
    if (StartProgramWithoutLoop(ProgramInstance(), false) != 0) {
        Say("cannot start");
        return false;
    }
    DetachPlanHistory(); // nothing to undo here: no step kept
    return true;
}

bool ListWad(const std::string &wad)
{
    // The reader reports failure only by a message box, so success means no new message was
    // counted.
    int before = ui.messages;
    ReadInputResourceFile(wad.c_str());
    return ui.messages == before;
}

void BeginProgress()
{
    // The half-second wait is counted from here, not from the program's start.
    progress.start = std::chrono::steady_clock::now();
    ui.building = true;
}

void EndProgress()
{
    // Building is cleared before the line is erased, so no late text change can draw the bar again
    // after Clear.
    ui.building = false;
    progress.Clear();
}

// ---- list and extract ----------------------------------------------------------------------

namespace {

// A directory record's name as `list` shows it.
std::string ShownName(const char *name)
{
    // A directory name is 8 bytes and need not end in a NUL. "MAP01" padded with NULs shows as 5
    // characters; a full 8-byte name is read no further.
    std::size_t len = 0;
    while (len < 8 && name[len])
        ++len;
    return BytesAsText(name, len);
}

// Every directory record with the map whose group holds it, streamed: a
// record is written once the group scanner holds nothing back.
int ListLong(const std::string &wad)
{
    std::string why;
    std::FILE *file = OpenSourceWad(wad.c_str(), &why);
    if (!file) {
        Say("Unable to open input file! (" + wad + ": " + why + ")");
        return 1;
    }
    if (!SeekToDirectory(file)) {
        std::fclose(file);
        Say("Can't find WAD Directory! (" + wad + ")");
        return 1;
    }
    struct Record {
        Resource r;
        std::string map; // the map whose group holds it; "-" for other hidden ones
    };
    struct Owners : MapGroupScanner::Listener {
        std::deque<Record> held; // records not yet written, from record `first`
        std::uint64_t first = 0;
        std::uint64_t marker = 0;
        std::string map; // the name of the map whose group is under way
        Record *At(std::uint64_t index)
        {
            // Maps a directory index to its place in `held`. It is null for records already
            // written or not yet read.
            return index >= first && index - first < held.size() ? &held[index - first] : nullptr;
        }
        void Begins(std::uint64_t at) override
        {
            // The marker is the record the group begins at; its name labels every member that
            // follows.
            marker = at;
            if (Record *m = At(at))
                map = ShownName(m->r.name);
        }
        void Member(std::uint64_t, std::uint64_t at, const Resource &, GroupMember) override
        {
            if (Record *m = At(at))
                m->map = map;
        }
        void Unterminated(std::uint64_t) override {}
    } owners;
    MapGroupScanner scanner(fileno(file), &owners);
    std::deque<Resource> shown;
    std::string out;
    bool ok = true;
    // With `all` false, records are written only while the scanner holds back no group. Output
    // goes out in 64 KiB pieces, or whole at the end.
    auto write = [&](bool all) {
        // The last record stays: the next may make it a map's marker.
        while (!owners.held.empty() && (all || (scanner.Idle() && owners.held.size() > 1))) {
            const Record &rec = owners.held.front();
            out += std::to_string(owners.first) + "\t" + std::to_string(rec.r.start) + "\t" +
                   std::to_string(rec.r.length) + "\t" + ShownName(rec.r.name) + "\t" + rec.map + "\n";
            owners.held.pop_front();
            ++owners.first;
        }
        if (out.size() >= (1u << 16) || all) {
            // Once a write fails, `ok` stays false and the reading loop below stops.
            ok = ok && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
            out.clear();
        }
    };
    Resource r;
    std::uint64_t index = 0;
    while (ok && ReadResource(file, &r)) {
        owners.held.push_back(Record{r, std::string()});
        scanner.Feed(r, &shown);
        shown.clear();
        // The list hides every map-data name but the directory's first.
        Record &rec = owners.held.back();
        // A map-data name that no group claimed is marked "-", so it is still told apart from the
        // entries the plain list shows.
        if (index > 0 && IsMapData(r.name) && rec.map.empty())
            rec.map = scanner.InMapData() ? owners.map : "-";
        ++index;
        write(false);
    }
    scanner.Finish(&shown);
    write(true);
    std::fclose(file);
    if (!ok || std::fflush(stdout) != 0) {
        Say(std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

int List(const std::vector<std::string> &args)
{
    bool longForm = false;
    std::vector<std::string> operands;
    // The first "--" ends options. A lone "-" counts as an operand, because only words longer than
    // one character are taken as options.
    bool options = true;
    for (const std::string &a : args) {
        if (options && a == "--")
            options = false;
        else if (options && a == "-l")
            longForm = true;
        else if (options && a.size() > 1 && a[0] == '-')
            return UsageError("unknown option " + a);
        else
            operands.push_back(a);
    }
    if (operands.size() != 1)
        return UsageError(operands.empty() ? "list needs a WAD" : "list takes one WAD");
    if (longForm)
        return ListLong(operands[0]);
    // The input list's lines as the reader makes them, written as they
    // come: a huge directory costs no memory.
    const std::string &wad = operands[0];
    std::string why;
    std::FILE *file = OpenSourceWad(wad.c_str(), &why);
    if (!file) {
        Say("Unable to open input file! (" + wad + ": " + why + ")");
        return 1;
    }
    std::string out;
    bool written = true;
    // The callback returns false after a failed write, which stops the listing early. WriteOut has
    // already said why.
    ListingEnd end = ListDirectory(file, [&](const Resource &r) {
        out += ShownName(r.name);
        out += '\n';
        if (out.size() >= (1u << 16)) {
            written = WriteOut(out);
            out.clear();
        }
        return written;
    });
    std::fclose(file);
    if (end == ListingEnd::NoDirectory) {
        Say("Can't find WAD Directory! (" + wad + ")");
        return 1;
    }
    // The rest of the buffer is written last; after an earlier failure it is skipped and the
    // status is 1.
    return written && WriteOut(out) ? 0 : 1;
}

// Writes `bytes` bytes of `in` from `at` to `out`. False with errno (0 for
// a source shorter than its directory says).
bool CopyBytes(int in, std::int64_t at, std::int64_t bytes, int out, bool *readSide)
{
    // The buffer is 128 KiB. pread takes the offset explicitly, so the FILE's own position does
    // not matter.
    std::vector<char> buf(1u << 17);
    while (bytes > 0) {
        ssize_t got = pread(in, buf.data(), static_cast<std::size_t>(std::min<std::int64_t>(bytes, static_cast<std::int64_t>(buf.size()))), at);
        // An interrupted read is retried and counts for nothing.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            *readSide = true;
            // A read of 0 bytes before the count is met means the source is shorter than its
            // directory; errno 0 lets the caller say that in place of a system reason.
            if (got == 0)
                errno = 0;
            return false;
        }
        // write may take less than asked, so the rest of each chunk is written again from where it
        // stopped.
        for (ssize_t done = 0; done < got;) {
            ssize_t n = write(out, buf.data() + done, static_cast<std::size_t>(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *readSide = false;
                // A write that takes nothing is reported as a full device, so the caller always
                // has a reason to show.
                if (n == 0)
                    errno = ENOSPC;
                return false;
            }
            done += n;
        }
        at += got;
        bytes -= got;
    }
    return true;
}

int Extract(const std::vector<std::string> &args)
{
    std::vector<std::string> operands;
    bool options = true;
    for (const std::string &a : args) {
        if (options && a == "--")
            options = false;
        else if (options && a.size() > 1 && a[0] == '-')
            return UsageError("unknown option " + a);
        else
            operands.push_back(a);
    }
    if (operands.empty() || operands.size() > 2)
        return UsageError("extract takes WAD:NAME and at most one OUT");
    EntrySpec spec;
    std::string why;
    if (!ParseEntrySpec(operands[0], &spec, &why))
        return UsageError(why);
    if (spec.kind != EntrySpec::One)
        return UsageError("extract needs WAD:NAME, not \"" + operands[0] + "\"");
    std::FILE *file = OpenSourceWad(spec.wad.c_str(), &why);
    if (!file) {
        Say("Unable to open input file! (" + spec.wad + ": " + why + ")");
        return 1;
    }
    Resource r{};
    bool found = false;
    if (!SeekToDirectory(file)) {
        std::fclose(file);
        Say("Can't find WAD Directory! (" + spec.wad + ")");
        return 1;
    }
    while (!found && ReadResource(file, &r))
        found = SameName(spec.first.c_str(), r.name) != 0;
    if (!found) {
        std::fclose(file);
        Say("Entry Not Found! (" + spec.first + " in " + spec.wad + ")");
        return 1;
    }
    // Negative values are refused before any byte is copied.
    if (r.start < 0 || r.length < 0) {
        std::fclose(file);
        Say("Entry \"" + ShownName(r.name) + "\" has a negative offset or size in its source WAD!");
        return 1;
    }
    // An entry at offset 0 is written as empty, whatever size its record gives.
    std::int64_t bytes = r.start == 0 ? 0 : r.length;
    bool toStdout = operands.size() < 2 || operands[1] == "-";
    if (toStdout) {
        bool readSide = false;
        bool ok = CopyBytes(fileno(file), r.start, bytes, STDOUT_FILENO, &readSide);
        // errno is saved before fclose, which may change it.
        int err = errno;
        std::fclose(file);
        if (!ok) {
            Say(readSide ? "Unable to read input file (" + spec.wad + ": " +
                               (err ? std::strerror(err) : "the file is shorter than its directory says") + ")"
                         : std::string("cannot write to standard output: ") + std::strerror(err));
            return 1;
        }
        return 0;
    }
    // A file of the user's is written whole under a temporary name first.
    const std::string &target = operands[1];
    std::string temp = target + ".XXXXXX";
    // The temporary file sits beside the target, so the rename below replaces it within one file
    // system.
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        int err = errno;
        std::fclose(file);
        Say(std::string("cannot write ") + target + ": " + std::strerror(err));
        return 1;
    }
    // mkostemp creates the file private to its owner. This gives it the mode a new file would get:
    // with umask 022, 0644. The umask can only be read by setting it, so it is set to 0 and put
    // back.
    fchmod(out, 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }());
    bool readSide = false;
    bool ok = CopyBytes(fileno(file), r.start, bytes, out, &readSide);
    int err = errno;
    std::fclose(file);
    // The data are forced to disk before the rename, so the target is never replaced by a file
    // that is not fully written.
    if (ok && fsync(out) != 0) {
        ok = false;
        err = errno;
    }
    // A close error counts only when nothing failed before it, so the first error is the one
    // reported.
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // On any failure the temporary file is removed, and the target keeps its old contents.
        unlink(temp.c_str());
        Say(readSide ? "Unable to read input file (" + spec.wad + ": " +
                           (err ? std::strerror(err) : "the file is shorter than its directory says") + ")"
                     : std::string("cannot write ") + target + ": " + std::strerror(err));
        return 1;
    }
    return 0;
}

} // namespace

int RunCommandLine(int argc, char **argv)
{
    // Needs at least one argument after the program name, because args[0] is read without a check.
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h")
        return Help();
    if (command == "--version")
        return WriteOut(std::string("drelko ") + DRELKO_VERSION + "\n") ? 0 : 1;
    // A help request anywhere before "--" wins over the command's own parsing: "drelko build
    // --help x" prints the usage.
    if ((command == "list" || command == "extract" || command == "build" || command == "show") && WantsHelp(args))
        return Help();
    if (command == "list")
        return List(args);
    if (command == "extract")
        return Extract(args);
    if (command == "build")
        return BuildCommand(args);
    if (command == "show")
        return ShowEntry(args);
    // Unknown commands are usage errors, so the exit status is 2.
    return UsageError("unknown command \"" + command + "\"");
}
