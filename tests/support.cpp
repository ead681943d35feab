/*
 * Builds WAD byte images for tests from lists of lumps, both as raw input and as the exact PWAD
 * the builder should write, reads directories back out of such bytes, and manages scratch folders.
 * TestDriver stands in for the user: it records every message box, dialog, file-open request and
 * text change, and answers each one from queues the test fills beforehand (Answer, Answer2,
 * boxAnswers, files), so answers must be queued in the order the program will ask. RunDrelkoWith
 * runs the program as a child with files for stdin, stdout and stderr. The remaining helpers drive
 * the main dialog's list boxes and walk the input and output chains.
 */
#include "support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

const char *const kFreedoom1 = "/usr/share/games/doom/freedoom1.wad";
const char *const kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

std::string Le32(std::int32_t v)
{
    // Le32(12) gives the bytes 0x0C, 0, 0, 0, and a negative value gives its two's-complement
    // bytes.
    auto u = static_cast<std::uint32_t>(v);
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return s;
}

std::string DirRecord(std::int32_t start, std::int32_t length, const std::string &name)
{
    // Names longer than eight characters are cut and shorter ones padded with NULs, so each record
    // is exactly 16 bytes.
    std::string n = name.substr(0, 8);
    n.resize(8, '\0');
    return Le32(start) + Le32(length) + n;
}

std::string Header(const char *sig, std::int32_t count, std::int32_t dir)
{
    return std::string(sig, 4) + Le32(count) + Le32(dir);
}

std::string MakeWad(const std::vector<Lump> &lumps, const char *sig)
{
    std::string data, dir;
    // Data starts right after the 12-byte header and the directory follows the data: lumps of 3
    // and 5 bytes start at 12 and 15, and the directory is at 20. An empty lump gets start 0.
    std::int32_t pos = 12;
    for (const Lump &l : lumps) {
        dir += DirRecord(l.data.empty() ? 0 : pos, static_cast<std::int32_t>(l.data.size()), l.name);
        data += l.data;
        pos += static_cast<std::int32_t>(l.data.size());
    }
    return Header(sig, static_cast<std::int32_t>(lumps.size()), pos) + data + dir;
}

// The PWAD the builder must write for these entries, in this order.
std::string ExpectedPwad(const std::vector<Lump> &lumps)
{
    std::string data, dir;
    // Unlike MakeWad, an empty lump here is given the running offset rather than 0.
    std::uint32_t cp = 12;
    for (const Lump &l : lumps) {
        dir += DirRecord(static_cast<std::int32_t>(cp), static_cast<std::int32_t>(l.data.size()), l.name);
        data += l.data;
        cp += static_cast<std::uint32_t>(l.data.size());
    }
    std::string le = Le32(static_cast<std::int32_t>(cp));
    // The directory is aligned to 4 bytes, and the gap is filled with the leading bytes of the
    // directory offset's own little-endian form. Data ending at 18 takes two bytes from Le32(18),
    // 0x12 and 0x00, and the directory starts at 20.
    if (cp % 4) {
        data += le.substr(0, 4 - cp % 4);
        cp += 4 - cp % 4;
    }
    return Header("PWAD", static_cast<std::int32_t>(lumps.size()), static_cast<std::int32_t>(cp)) + data + dir;
}

std::vector<Lump> MapLumps(const std::string &map, bool withReject)
{
    std::vector<Lump> out;
    for (const char *part : PartNames) {
        if (!withReject && std::strcmp(part, "REJECT") == 0)
            continue;
        // Each part's data is "map:PART" followed by as many '#' as the part name has letters, so
        // every lump is distinct. With withReject false, REJECT is left out.
        out.push_back({part, map + ":" + part + std::string(static_cast<std::size_t>(std::strlen(part)), '#')});
    }
    return out;
}

std::vector<DirEntry> ReadDirectory(const std::string &bytes)
{
    // Reads a little-endian value from the highest byte down. The header and the whole directory
    // must lie inside bytes.
    auto le = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
        return static_cast<std::int32_t>(v);
    };
    std::vector<DirEntry> out;
    std::int32_t count = le(4), dir = le(8);
    for (std::int32_t i = 0; i < count; ++i) {
        std::size_t at = static_cast<std::size_t>(dir) + 16u * static_cast<std::size_t>(i);
        std::string name = bytes.substr(at + 8, 8);
        // Names are cut at their first NUL, so "SEGS\0\0\0\0" lists as "SEGS".
        out.push_back({name.substr(0, name.find('\0')), le(at), le(at + 4)});
    }
    return out;
}

std::string EntryData(const std::string &bytes, const DirEntry &e)
{
    // A start or a length of 0 gives empty data, which matches the start of 0 that MakeWad gives
    // empty lumps.
    if (!e.start || !e.length)
        return std::string();
    return bytes.substr(static_cast<std::size_t>(e.start), static_cast<std::size_t>(e.length));
}

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    // The base folder is taken from TMPDIR when it is set and non-empty, otherwise /tmp.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/drelko-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp replaces the XXXXXX in place. A failure only marks the test failed, and construction
    // carries on.
    if (!mkdtemp(buf.data()))
        ADD_FAILURE() << "mkdtemp failed";
    path = buf.data();
}

TempDir::~TempDir()
{
    // The chmod comes first so that folders a test made unreadable can still be removed.
    std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << path;
}

std::vector<std::string> TempDir::List() const { return ListOf(path); }

std::vector<std::string> TempDir::ListOf(const std::string &folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. Names come back sorted, without "." and
    // "..".
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- driver -----------------------------------------------------------------------

int TestDriver::MessageBox(HWND owner, const char *text, const char *caption, UINT flags)
{
    // Every box is recorded. When no answer is queued, the box is treated as answered with IDOK.
    boxes.push_back({owner, text ? text : "", caption ? caption : "", flags});
    if (boxAnswers.empty())
        return IDOK;
    int a = boxAnswers.front();
    boxAnswers.pop_front();
    return a;
}

void TestDriver::Dialog(HWND dlg, const char *name)
{
    dialogNames.push_back(name);
    // A dialog with no queued answer is a test failure, and it is cancelled so the code under test
    // can go on.
    if (dialogs.empty()) {
        ADD_FAILURE() << "unexpected dialog " << name;
        PressDialogButton(dlg, IDCANCEL);
        return;
    }
    auto answer = dialogs.front();
    dialogs.pop_front();
    answer(dlg, name);
}

bool TestDriver::OpenFile(const OPENFILENAME &ofn, std::string *path)
{
    openRecords.push_back(ofn);
    openInitialDirs.push_back(ofn.lpstrInitialDir ? ofn.lpstrInitialDir : "");
    openInitialFiles.push_back(ofn.lpstrFile ? ofn.lpstrFile : "");
    std::string filter;
    // The filter is a run of NUL-terminated strings ended by an empty one, flattened here to
    // "a|b|" so it can be compared as one string.
    for (const char *p = ofn.lpstrFilter; p && *p; p += std::strlen(p) + 1)
        filter += std::string(p) + '|';
    openFilters.push_back(filter);
    openTitles.push_back(ofn.lpstrTitle ? ofn.lpstrTitle : "");
    openDefExts.push_back(ofn.lpstrDefExt ? ofn.lpstrDefExt : "");
    if (files.empty()) {
        ADD_FAILURE() << "unexpected open dialog";
        return false;
    }
    auto f = files.front();
    files.pop_front();
    // A queued empty optional stands for the user cancelling the open dialog.
    if (!f)
        return false;
    *path = *f;
    return true;
}

void TestDriver::TextChanged(HWND hwnd, const char *text) { texts.emplace_back(GetDlgCtrlID(hwnd), text); }

std::vector<std::string> TestDriver::BoxTexts() const
{
    std::vector<std::string> out;
    for (const BoxSeen &b : boxes)
        out.push_back(b.text);
    return out;
}

void TestDriver::Answer(const std::optional<std::string> &text)
{
    // The lambda holds its own copy of text because it runs later, when the dialog opens. An empty
    // optional queues a press of Cancel.
    dialogs.push_back([text](HWND dlg, const char *) {
        if (text) {
            SetDlgItemText(dlg, IDC_PROMPT_DATA, text->c_str());
            PressDialogButton(dlg, IDOK);
        } else {
            PressDialogButton(dlg, IDCANCEL);
        }
    });
}

void TestDriver::Answer2(const std::optional<std::string> &first, const std::string &second)
{
    // Fills both prompt fields before pressing OK. With first empty, the second text is ignored
    // and Cancel is pressed.
    dialogs.push_back([first, second](HWND dlg, const char *) {
        if (first) {
            SetDlgItemText(dlg, IDC_PROMPT_DATA, first->c_str());
            SetDlgItemText(dlg, IDC_PROMPT_DATA1, second.c_str());
            PressDialogButton(dlg, IDOK);
        } else {
            PressDialogButton(dlg, IDCANCEL);
        }
    });
}

CommandResult RunDrelko(const std::vector<std::string> &args, const std::string &cwd)
{
    return RunDrelkoWith(args, cwd, RunOptions{});
}

CommandResult RunDrelkoWith(const std::vector<std::string> &args, const std::string &cwd, const RunOptions &options)
{
    TempDir io;
    std::string inPath = io.File("in"), outPath = io.File("out"), errPath = io.File("err");
    WriteFileBytes(inPath, options.input);
    // With outputFile set, the child's stdout goes there and r.out stays empty.
    if (!options.outputFile.empty())
        outPath = options.outputFile;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0 || !freopen(inPath.c_str(), "r", stdin) ||
            !freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        // Unset so that the child runs with no display configured.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        if (options.fileSizeLimit >= 0) {
            struct rlimit limit {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        }
        // These descriptors are closed in the child only, after the redirections above.
        for (int fd : options.closed)
            close(fd);
        std::vector<char *> argv;
        std::string program = DRELKO_COMMAND;
        argv.push_back(program.data());
        // execv takes non-const char pointers, so the arguments are copied into strings that stay
        // alive until execv runs.
        std::vector<std::string> copies = args;
        for (std::string &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CommandResult r;
    // A child ended by a signal gives -1, and 127 means the setup or execv in the child failed.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = options.outputFile.empty() ? ReadFileBytes(outPath) : std::string();
    r.err = ReadFileBytes(errPath);
    return r;
}

std::vector<std::string> ListLines(int control)
{
    std::vector<std::string> lines;
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, control, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        std::string s;
        SendDlgItemMessage(MCHandle, control, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&s));
        lines.push_back(s);
    }
    return lines;
}

std::vector<int> SelectedLines(int control)
{
    std::vector<int> sel;
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, control, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (SendDlgItemMessage(MCHandle, control, LB_GETSEL, static_cast<WPARAM>(i), 0) == 1)
            sel.push_back(i);
    return sel;
}

void SelectLines(int control, const std::vector<int> &lines)
{
    for (int i : lines)
        SendDlgItemMessage(MCHandle, control, LB_SETSEL, TRUE, i);
}

std::vector<Lump> Concat(std::initializer_list<std::vector<Lump>> parts)
{
    std::vector<Lump> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Lists a WAD and transfers the named lines (first match of each name).
void TransferNames(const std::string &wad, const std::vector<std::string> &names)
{
    ListWad(wad);
    std::vector<std::string> lines = ListLines(IDC_INPUT_LIST);
    for (const std::string &n : names) {
        auto it = std::find(lines.begin(), lines.end(), n);
        // ASSERT_NE returns from this function on a missing name, so nothing is transferred. Each
        // found name adds its first matching line to the selection, and earlier selections stay.
        ASSERT_NE(it, lines.end()) << n;
        SelectLines(IDC_INPUT_LIST, {static_cast<int>(it - lines.begin())});
    }
    Press(IDC_TRANSFER);
}

void Press(int control) { SendMessage(MCHandle, WM_COMMAND, static_cast<WPARAM>(control), 0); }

void ListWad(const std::string &wad)
{
    ReadInputResourceFile(wad.c_str());
    // The copy is cut short to fit LastWad if the path is longer.
    std::snprintf(LastWad, sizeof LastWad, "%s", wad.c_str());
}

void TransferAll(const std::string &wad)
{
    ListWad(wad);
    Press(IDC_SELECT_ALL);
    Press(IDC_TRANSFER);
}

std::vector<std::string> InputNames()
{
    std::vector<std::string> out;
    for (InputResource *p = iroot; p; p = p->next) {
        char n[9];
        CopyResourceName(n, p->rsrc.name);
        out.push_back(n);
    }
    return out;
}

std::vector<OutputResource> OutputNodes()
{
    std::vector<OutputResource> out;
    for (OutputResource *p = oroot; p; p = p->next)
        out.push_back(*p);
    return out;
}

pid_t ForkAlone()
{
    // Up to 10 s for the other threads to end.
    for (int i = 0; i < 1000; ++i) {
        std::size_t threads = 0;
        if (DIR *d = opendir("/proc/self/task")) {
            while (dirent *e = readdir(d))
                threads += e->d_name[0] != '.';
            closedir(d);
        }
        if (threads == 1)
            break;
        // Polls every 10 ms for at most 1000 rounds, and forks anyway if other threads remain.
        usleep(10000);
    }
    return fork();
}
