// The WAD builder: turns the output list into a PWAD. The file is written
// whole under a free name and only then takes the place of an existing one.
#include "../drelko.h"
#include "copy.h"
#include "expand.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

static OutputResource *oroot1 = nullptr;
static OutputResource *buildTail = nullptr;
// The build list's nodes, made a block at a time and freed together: a
// build lists every entry of a WAD of thousands, and frees them all at once.
static std::vector<std::unique_ptr<OutputResource[]>> buildBlocks;
static std::size_t buildBlockUsed = 0;
static constexpr std::size_t kBuildBlock = 256;
// What the expansion moved into namespaces' markers, said once the file is built.
static std::string namespaceNote;

// The largest file the format can describe: offsets and sizes are signed 32-bit.
static const std::int64_t kWadLimit = 0x7FFFFFFF;

int AddOutputResource1(const Resource &r, WadIndex wadindex)
{
    if (buildBlocks.empty() || buildBlockUsed == kBuildBlock) {
        try {
            auto block = std::make_unique<OutputResource[]>(kBuildBlock); // every node zeroed
            buildBlocks.push_back(std::move(block));
        } catch (const std::bad_alloc &) {
            return 0;
        }
        buildBlockUsed = 0;
    }
    OutputResource *node = &buildBlocks.back()[buildBlockUsed++];
    node->rsrc = r;
    node->nameoffset = wadindex;
    CopyResourceName(node->OrigName, r.name);
    if (buildTail)
        buildTail->next = node;
    else
        oroot1 = node;
    buildTail = node;
    return 1;
}

void ClearOutputRoot1()
{
    oroot1 = nullptr;
    buildTail = nullptr;
    buildBlocks.clear();
    buildBlockUsed = 0;
}

int FileExists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 ? 1 : 0;
}

// The first of NAME.WA0 to NAME.WA8 that is free and is not the target
// itself, beside the target in its folder with its base name, so that the
// final rename stays on one file system. Empty when all are taken.
static std::string FreeTemporaryName(const std::string &name)
{
    std::size_t slash = name.rfind('/');
    std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = name.rfind('.');
    std::string stem = (dot != std::string::npos && dot > baseStart) ? name.substr(0, dot) : name;
    for (int k = 0; k <= 8; ++k) {
        std::string c = stem + ".WA" + std::to_string(k);
        if (c != name && !FileExists(c.c_str()))
            return c;
    }
    return std::string();
}

// The file a target names: a symbolic link is followed to the file it
// points at, even one that does not exist yet, so that the link stays and
// its target is replaced, as editors that save atomically do.
static std::string FollowLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t len = readlink(path.c_str(), link.data(), link.size());
        if (len <= 0 || static_cast<std::size_t>(len) >= link.size())
            return path;
        link.resize(static_cast<std::size_t>(len));
        std::size_t slash = path.rfind('/');
        if (link[0] == '/' || slash == std::string::npos)
            path = link;
        else
            path.replace(slash + 1, std::string::npos, link);
    }
    return path; // a loop: opening it reports the error
}

// ---- the unfinished file, for a signal that ends the program ------------------------------

// The temporary file a build is writing, in a form a signal handler may
// read: set and cleared only while the signals that end a build are held.
static char unfinishedOutput[PATH_BUF];
static volatile sig_atomic_t haveUnfinishedOutput = 0;

void RemoveUnfinishedOutput()
{
    if (haveUnfinishedOutput)
        unlink(unfinishedOutput);
}

namespace {

// Holds SIGINT, SIGTERM and SIGHUP while a file is created or renamed and
// the record of it changes, so that no signal finds the two apart.
class EndSignalsHeld {
public:
    EndSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &held, &saved_);
    }
    ~EndSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    EndSignalsHeld(const EndSignalsHeld &) = delete;
    EndSignalsHeld &operator=(const EndSignalsHeld &) = delete;

private:
    sigset_t saved_;
};

void RecordUnfinished(const std::string &path)
{
    std::snprintf(unfinishedOutput, sizeof unfinishedOutput, "%s", path.c_str());
    haveUnfinishedOutput = 1;
}

void ForgetUnfinished() { haveUnfinishedOutput = 0; }

} // namespace

// ---- the build -------------------------------------------------------------------------

namespace {

// Creates the output file. It must be new: the name was free a moment ago.
// Recorded as unfinished from the moment it exists.
std::FILE *CreateOutput(const char *path, const struct stat *replaced)
{
    int fd;
    {
        EndSignalsHeld held;
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            RecordUnfinished(path);
    }
    if (fd < 0)
        return nullptr;
    if (replaced)
        fchmod(fd, replaced->st_mode & 07777); // the new file keeps the old one's permissions
    std::FILE *f = fdopen(fd, "wb");
    if (!f) {
        int err = errno;
        close(fd);
        EndSignalsHeld held;
        std::remove(path);
        ForgetUnfinished();
        errno = err;
        return nullptr;
    }
    // Whole blocks go straight to the file, one write each.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

bool SyncParentFolder(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Gives a finished file a name that was free, never taking it from a file
// that appeared there meanwhile.
bool LinkAsNewName(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without the no-replace rename: a hard link fails the same way.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

// A message naming an entry, its name shown as the lists show it.
void ShowEntryMessage(const char *format, const char *name)
{
    std::string shown = BytesAsText(name, std::strlen(name));
    std::vector<char> text(std::strlen(format) + shown.size() + 1);
    std::snprintf(text.data(), text.size(), format, shown.c_str());
    AbortMsg(text.data());
}

// Closes a descriptor on a thread of its own (inline if none can start).
void CloseInTheBackground(int fd)
{
    try {
        std::thread([fd] { close(fd); }).detach();
    } catch (const std::system_error &) {
        close(fd);
    }
}

// The new file of one build. It is always written under a temporary name
// beside the target and takes the target's name only when whole, so a
// build stopped at any moment, killed included, never leaves a partial file
// under the name the user chose. Unless the build commits, the temporary
// file goes and the sources' streams are closed.
class OutputWad {
public:
    OutputWad() = default;
    OutputWad(const OutputWad &) = delete;
    OutputWad &operator=(const OutputWad &) = delete;
    ~OutputWad()
    {
        if (!done_)
            Abandon();
    }

    // Picks the temporary name and creates the file, or says why not.
    bool Create(const std::string &target)
    {
        named_ = target;
        target_ = FollowLinks(target);
        replacing_ = FileExists(target_.c_str()) != 0;
        temp_ = FreeTemporaryName(target_);
        if (temp_.empty()) {
            AbortMsgAbout("Unable to get a safe file name!", named_ + ": .WA0 to .WA8 beside it are all taken");
            return false;
        }
        // Only a regular file may be replaced: never a folder or a device.
        if (replacing_) {
            if (stat(target_.c_str(), &targetStat_) != 0) {
                AbortMsgAboutFile("Unable to open output WAD file!", named_.c_str(), errno);
                return false;
            }
            if (!S_ISREG(targetStat_.st_mode)) {
                AbortMsgAbout("Unable to open output WAD file!",
                              named_ + ": " + (S_ISDIR(targetStat_.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
                return false;
            }
        }
        file_ = CreateOutput(temp_.c_str(), replacing_ ? &targetStat_ : nullptr);
        if (!file_) {
            int err = errno;
            temp_.clear(); // not ours to remove
            AbortMsgAboutFile("Unable to open output WAD file!", named_.c_str(), err);
            return false;
        }
        NameOutputForMessages(named_.c_str());
        WriteBackAsCopied(replacing_);
        return true;
    }

    std::FILE *File() const { return file_; }

    // Flushes and closes the finished file; false (after the message) if it
    // could not be written whole.
    bool Finish(bool written)
    {
        // Whole and on stable storage before it may take an old file's
        // place. A new name has nothing to lose, and is saved as any file is.
        int err = written ? 0 : errno;
        bool ok = written && std::fflush(file_) == 0 && (!replacing_ || fsync(fileno(file_)) == 0);
        if (ok || err == 0)
            err = errno;
        int closed = std::fclose(file_);
        if (ok && closed != 0)
            err = errno;
        file_ = nullptr;
        if (!ok || closed != 0) {
            AbortMsgAboutFile("Error writing Directory", named_.c_str(), err);
            return false;
        }
        return true;
    }

    // The finished file takes the target's name.
    bool Commit()
    {
        if (!replacing_) {
            bool linked;
            int err;
            {
                EndSignalsHeld held;
                linked = LinkAsNewName(temp_, target_);
                err = errno;
                if (linked)
                    ForgetUnfinished();
            }
            if (!linked) {
                AbortMsgAboutFile("Unable to open output WAD file!", named_.c_str(), err);
                return false;
            }
            done_ = true;
            return true;
        }
        int renamed, err;
        {
            EndSignalsHeld held;
            renamed = std::rename(temp_.c_str(), target_.c_str());
            err = errno;
            ForgetUnfinished(); // whole either way: never removed from here on
        }
        if (renamed != 0) {
            std::string text = "Unable to replace " + named_ + " with the new WAD file! " + named_ +
                               " is unchanged; the new WAD file is " + temp_ + ".";
            AbortMsgAbout(text.c_str(), named_ + ": " + std::strerror(err));
            done_ = true; // the whole new file stays under its temporary name
            return false;
        }
        SyncParentFolder(target_); // and the rename itself is on disk
        done_ = true;
        return true;
    }

private:
    void Abandon()
    {
        ResetCopyState();
        // Freeing a large file's blocks and cached pages takes tens of
        // milliseconds, paid where its last name and descriptor go: the
        // name goes now, a descriptor kept open lets the file's space be
        // freed by another thread, so that a cancelled build returns at once.
        int keep = file_ ? dup(fileno(file_)) : -1;
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        if (!temp_.empty()) {
            EndSignalsHeld held;
            std::remove(temp_.c_str());
            ForgetUnfinished();
        }
        if (keep >= 0)
            CloseInTheBackground(keep);
        if (wroot)
            CloseWadFiles();
    }

    std::string named_;  // as the user named it, for messages
    std::string target_; // the file it names, links followed
    std::string temp_;
    std::FILE *file_ = nullptr;
    bool replacing_ = false;
    struct stat targetStat_ {};
    bool done_ = false;
};

// The wait cursor from here to the end of the build, whichever way it ends.
class WaitCursorScope {
public:
    WaitCursorScope() { WaitCursor(); }
    ~WaitCursorScope() { NormCursor(); }
    WaitCursorScope(const WaitCursorScope &) = delete;
    WaitCursorScope &operator=(const WaitCursorScope &) = delete;
};

// Entries whose map was left behind because their name is not a map
// name: each entry's name and its map's first name.
using LeftBehind = std::vector<std::pair<std::string, std::string>>;

// One warning for them all, after the build.
void ShowMapsLeftBehind(const LeftBehind &left)
{
    if (left.empty())
        return;
    const std::size_t shownAtMost = 20;
    std::string text;
    for (std::size_t i = 0; i < left.size() && i < shownAtMost; ++i) {
        if (i)
            text += "\n";
        text += "\"" + BytesAsText(left[i].first.data(), left[i].first.size()) + "\" was built without the map data of " +
                BytesAsText(left[i].second.data(), left[i].second.size()) + ": its name is not a map name.";
    }
    if (left.size() > shownAtMost)
        text += "\n... and " + std::to_string(left.size() - shownAtMost) + " more.";
    AbortMsg(text.c_str());
}

// Expansion into the build list: the output list's n entries, each map
// marker followed by its map data. The total entry count, or -1 after the
// message.
std::int64_t ExpandPlan(int n, LeftBehind *left, std::vector<PlannedEntry> *planned)
{
    ClearOutputRoot1();
    // `from`: the entry's name in its source, when it is not r's own.
    auto take = [planned](const Resource &r, WadIndex w, const char *from, bool added) {
        if (planned && added) {
            // A marker the build adds comes from no source.
            char name[9];
            CopyResourceName(name, r.name);
            planned->push_back(PlannedEntry{name, 0, 0, "", name});
        } else if (planned) {
            char path[PATH_BUF];
            path[0] = 0;
            GetWadNameByIndex(w, path, sizeof path);
            char name[9], source[9];
            CopyResourceName(name, r.name);
            CopyResourceName(source, from ? from : r.name);
            planned->push_back(PlannedEntry{name, r.start, r.length, path, source});
        }
        if (!AddOutputResource1(r, w)) {
            AbortMsg("Out of Memory!");
            return false;
        }
        return true;
    };
    Expansion x;
    bool expanded = ExpandOutputList(n, take, &x);
    namespaceNote = x.namespaceNote;
    if (!expanded) {
        if (x.fault == Expansion::Fault::NegativeEntry)
            ShowEntryMessage("Entry \"%s\" has a negative offset or size in its source WAD!", x.faultName.c_str());
        else if (x.fault == Expansion::Fault::UnterminatedMap)
            ShowEntryMessage("Map \"%s\" has a TEXTMAP but no ENDMAP in its source WAD!", x.faultName.c_str());
        return -1;
    }
    left->swap(x.leftBehind);
    if (!x.glLeftOut.empty())
        ShowEntryMessage("The GL nodes of map \"%s\" (and of any other map named longer than 5 characters) were "
                         "left out: a GL_ marker holds at most 5 characters of a map's name.",
                         x.glLeftOut.c_str());
    Progress() = BuildProgress{0, x.entries, 0, x.dataBytes, false, false};
    if (WadFileSize(x.entries, x.dataBytes) > static_cast<std::uint64_t>(kWadLimit)) {
        AbortMsg("The output WAD would be larger than a WAD file can be (2 GB)!");
        return -1;
    }
    return x.entries;
}

// The placeholder header and every entry's data. The end of the data, or
// 0 after the message.
std::uint32_t CopyEntries(std::FILE *out, const WadHead &head, std::uint32_t total)
{
    BeginCopy(out, head);
    std::uint32_t cp = WAD_HEAD_SIZE;
    std::uint32_t k = 0;
    for (OutputResource *node = oroot1; node; node = node->next, ++k) {
        node->newstart = cp;
        std::int32_t v = BuildHalted() ? -1 : CopyOutResource(out, node, k, total);
        if (v < 0)
            return 0;
        cp += static_cast<std::uint32_t>(v);
        Progress().entries = k + 1;
        Progress().bytes += static_cast<std::uint32_t>(v);
    }
    if (!FinishCopy(out))
        return 0;
    CloseWadFiles();
    return cp;
}

// The pad to a multiple of four, the directory through the copy buffer, and
// the header in its place. False when a write failed.
bool WriteDirectory(std::FILE *out, WadHead *head, std::uint32_t total, std::uint32_t cp)
{
    head->NumEntries = static_cast<std::int32_t>(total);
    bool ok = true;
    if (cp % 4) {
        unsigned char pad[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                                static_cast<unsigned char>(cp >> 16), static_cast<unsigned char>(cp >> 24)};
        std::size_t count = 4 - cp % 4;
        ok = std::fwrite(pad, 1, count, out) == count;
        cp += static_cast<std::uint32_t>(count);
    }
    head->FirstEntry = static_cast<std::int32_t>(cp);
    std::size_t used = 0;
    for (OutputResource *node = oroot1; ok && node; node = node->next) {
        node->rsrc.start = static_cast<std::int32_t>(node->newstart);
        EncodeResource(CopyBuf + used, &node->rsrc);
        used += RESOURCE_SIZE;
        if (used == COPY_BUF_SIZE || !node->next) {
            ok = std::fwrite(CopyBuf, 1, used, out) == used;
            used = 0;
        }
    }
    return ok && SeekTo(out, 0) && WriteWadHead(out, head);
}

} // namespace

bool PlanBuild(std::vector<PlannedEntry> *entries)
{
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0));
    if (n == 0) {
        AbortMsg("No entries specified");
        return false;
    }
    LeftBehind left;
    bool ok = ExpandPlan(n, &left, entries) >= 0;
    ClearOutputRoot1();
    if (ok)
        ShowMapsLeftBehind(left);
    if (ok && !namespaceNote.empty())
        AbortMsg(namespaceNote.c_str());
    return ok;
}

bool CheckBuildRequest()
{
    Progress() = BuildProgress{0, 0, 0, 0, false, false};
    if (GetDlgItemString(MCHandle, IDC_OUTPUT_NAME).size() < 4) {
        AbortMsg("Invalid output WAD name.");
        return false;
    }
    if (SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0) == 0) {
        AbortMsg("No entries specified");
        return false;
    }
    return true;
}

void BuildWad()
{
    SetBuildHalt(false);
    namespaceNote.clear();
    WadHead head{};
    std::memcpy(head.sig, "PWAD", 4);
    if (!CheckBuildRequest())
        return;
    std::string target = GetDlgItemString(MCHandle, IDC_OUTPUT_NAME);
    OutputWad output;
    if (!output.Create(target))
        return;
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0));

    SetPhase("Building Preliminary WAD structure");
    WaitCursorScope cursor;
    LeftBehind left;
    std::int64_t total = ExpandPlan(n, &left, nullptr);
    if (total < 0)
        return;
    SetPhase("Writing Output WAD");
    std::uint32_t cp = CopyEntries(output.File(), head, static_cast<std::uint32_t>(total));
    if (cp == 0 || BuildHalted()) {
        Progress().cancelled = BuildHalted(); // the temporary file goes; the target stays as it was
        return;
    }
    SetPhase("Constructing New WAD Directory");
    ShowDirectoryPhase(static_cast<std::uint32_t>(total));
    if (!output.Finish(WriteDirectory(output.File(), &head, static_cast<std::uint32_t>(total), cp)))
        return;
    Progress().committed = output.Commit();
    if (Progress().committed)
        ShowMapsLeftBehind(left);
    if (Progress().committed && !namespaceNote.empty())
        AbortMsg(namespaceNote.c_str());
}
