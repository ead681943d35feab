// The builder's copy phase: each entry's data from its source to the
// output, and the progress window that shows it. See copy.h.
#include "../drelko.h"
#include "copy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>

// ---- progress --------------------------------------------------------------------

static std::chrono::steady_clock::time_point lastPaint;
static std::int64_t BytesWritten();

// The build never gives the message loop a turn, so the progress window is
// painted here, and takes the user's Cancel, often enough to look alive and
// answer at once, and seldom enough to cost nothing.
static void ShowProgress(bool now)
{
    if (!BWHandle)
        return;
    auto t = std::chrono::steady_clock::now();
    if (now || t - lastPaint >= std::chrono::milliseconds(33)) {
        lastPaint = t;
        std::uint64_t total = Progress().totalBytes;
        auto done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, BytesWritten()));
        WPARAM permille = total ? static_cast<WPARAM>(std::min<std::uint64_t>(done, total) * 1000 / total) : 0;
        SendDlgItemMessage(BWHandle, IDC_PROGRESS_BAR, PBM_SETPOS, permille, 0);
        UpdateWindow(BWHandle);
        AnswerProgressWindow();
    }
}

// Between pieces of a long copy: the window kept alive, and whether the
// user has asked the build to stop.
static bool GoOn()
{
    ShowProgress(false);
    return !BuildHalted();
}

BuildProgress &Progress()
{
    static BuildProgress progress{};
    return progress;
}

BuildProgress GetBuildProgress() { return Progress(); }

void SetPhase(const char *caption)
{
    if (BWHandle)
        SetWindowText(BWHandle, caption);
    ShowProgress(true);
}

// Copy-phase state. Entries that follow one another in their source are
// gathered into one run (runFrom, from runStart, runLength bytes). The
// output is written from Block in blocks that end on multiples of kBlock in
// the output: outPos is where the block starts in the output, outPending
// bytes (the header first) wait in it. A short run is read straight into
// the block. Of a long run, the block takes the bytes up to a page boundary
// of the output, and the whole pages from there go from file to file
// without passing through this process, spliced through a pipe of 1 MiB.
// On file systems that share blocks between files or copy on the server
// (kernelShares), pages that sit at the same place in their pages in the
// source as in the output are copied by the kernel (copy_file_range)
// instead; elsewhere (ext4, tmpfs) the kernel's copy is a splice through a
// smaller pipe, and measured slower than ours, in step or not.
static constexpr std::size_t kBlock = 256 * 1024;
alignas(4096) static unsigned char Block[kBlock];
static std::FILE *runFrom = nullptr;
static std::int64_t runStart = 0;
static std::int64_t runLength = 0;
static std::int64_t outPos = 0;
static std::size_t outPending = 0;
static std::string outputName; // the target, for messages
static bool kernelCopies = true; // false once the kernel lacks copy_file_range
static bool kernelShares = false; // the output's file system shares blocks or copies on the server
static bool splices = true;      // false once the kernel refuses to splice
// The pipe long runs are spliced through: made for one build and closed
// with it, so that no bytes a failed build left in it reach another.
static int pipeFds[2] = {-1, -1};

static const std::int64_t kPage = [] {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::int64_t>(page) : std::int64_t{4096};
}();
// Runs at least this long go from file to file; shorter ones through the block.
static const std::int64_t kLongRun = 64 * 1024;
// The pipe's size: the most moved by one splice.
static const std::int64_t kPipeSize = 1024 * 1024;
// The most the kernel copies at once, so that a Cancel is seen within a few
// milliseconds even in a run of a gigabyte.
static std::int64_t kernelCopyMax = kKernelCopyPiece;

// Entry data in the output so far (the header not counted).
static std::int64_t BytesWritten()
{
    return outPos + static_cast<std::int64_t>(outPending) - static_cast<std::int64_t>(WAD_HEAD_SIZE);
}

void SetKernelCopyPiece(std::int64_t bytes) { kernelCopyMax = bytes; }

// A build that replaces a file flushes it to disk before the rename: its
// data is then sent on its way to the disk a few megabytes at a time while
// the copy goes on, so that the flush finds little left to write.
static bool writeBack = false;
static std::int64_t writtenBack = 0; // the output before this is on its way
static const std::int64_t kWriteBackStep = 8 * 1024 * 1024;

void WriteBackAsCopied(bool on) { writeBack = on; }

static void WriteBackSome(std::FILE *out)
{
    if (!writeBack || outPos - writtenBack < kWriteBackStep)
        return;
    // Only a start: a failure shows in the flush that ends the build.
    sync_file_range(fileno(out), writtenBack, outPos - writtenBack, SYNC_FILE_RANGE_WRITE);
    writtenBack = outPos;
}

static void ClosePipe()
{
    for (int &fd : pipeFds)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

void ResetCopyState()
{
    runFrom = nullptr;
    runStart = runLength = outPos = writtenBack = 0;
    outPending = 0;
    ClosePipe();
}

// The room left in the block: up to the next multiple of kBlock in the output.
static std::size_t BlockRoom()
{
    return kBlock - static_cast<std::size_t>(outPos % static_cast<std::int64_t>(kBlock)) - outPending;
}

// A write to the output that failed (err), or wrote nothing.
static bool WriteFailed(int err)
{
    ResetCopyState();
    AbortMsgAboutFile("Error writing output WAD file!", outputName.c_str(), err ? err : ENOSPC);
    return false;
}

// Writes the block waiting in Block.
static bool FlushBlock(std::FILE *out)
{
    std::size_t done = 0;
    while (done < outPending) {
        ssize_t n = write(fileno(out), Block + done, outPending - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return WriteFailed(n < 0 ? errno : 0); // a write of nothing: no room left
        done += static_cast<std::size_t>(n);
    }
    outPos += static_cast<std::int64_t>(outPending);
    outPending = 0;
    WriteBackSome(out);
    return true;
}

// The path a source stream was opened on, for messages.
static std::string SourcePathOf(const std::FILE *from)
{
    for (const WadNameSet *w = wroot; w; w = w->next)
        if (w->fo == from)
            return w->name;
    return std::string();
}

// A read that failed (err), or found the source shorter than its
// directory says (err 0).
static bool ReadFailed(const std::FILE *from, int err)
{
    std::string why = SourcePathOf(from) + ": " + (err ? std::strerror(err) : "the file is shorter than its directory says");
    ResetCopyState();
    AbortMsgAbout("Unable to read input file", why);
    return false;
}

void NameOutputForMessages(const char *path) { outputName = path; }

// Bytes [at, at + left) of `from` read straight into the block, which is
// written whenever it is full.
static bool CopyBuffered(std::FILE *out, std::FILE *from, std::int64_t at, std::int64_t left)
{
    while (left > 0) {
        std::size_t take = std::min(static_cast<std::size_t>(left), BlockRoom());
        ssize_t got = pread(fileno(from), Block + outPending, take, at);
        if (got < 0 && errno == EINTR)
            continue;
        // A short source fails the build: no stale bytes are ever written.
        if (got <= 0)
            return ReadFailed(from, got < 0 ? errno : 0);
        outPending += static_cast<std::size_t>(got);
        at += got;
        left -= got;
        if (BlockRoom() == 0 && (!FlushBlock(out) || !GoOn()))
            return false;
    }
    return true;
}

// Whole pages, [*at, *at + *left) of `from`, copied by the kernel to the
// end of the output, which is on a page boundary. Stops early, leaving the
// rest in *at and *left, when the kernel cannot copy between these files;
// false after the message.
static bool CopyByKernel(std::FILE *out, std::FILE *from, std::int64_t *at, std::int64_t *left)
{
    while (*left > 0) {
        if (!GoOn())
            return false;
        off_t offset = *at;
        auto piece = static_cast<std::size_t>(std::min(*left, kernelCopyMax));
        ssize_t n = copy_file_range(fileno(from), &offset, fileno(out), nullptr, piece, 0);
        if (n > 0) {
            *at += n;
            *left -= n;
            outPos += n;
            WriteBackSome(out);
            continue;
        }
        if (n == 0)
            return ReadFailed(from, 0);
        if (errno == EINTR)
            continue;
        // Refused (another file system, no support) or failed: the block
        // takes the rest, and says which side failed if one did.
        if (errno == ENOSYS)
            kernelCopies = false;
        break;
    }
    return true;
}

// As CopyByKernel, spliced through the pipe.
static bool CopyBySplice(std::FILE *out, std::FILE *from, std::int64_t *at, std::int64_t *left)
{
    if (pipeFds[0] < 0) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            pipeFds[0] = pipeFds[1] = -1;
            return true; // the block takes it all
        }
        fcntl(pipeFds[1], F_SETPIPE_SZ, static_cast<int>(kPipeSize)); // a smaller pipe only means more splices
    }
    while (*left > 0) {
        if (!GoOn())
            return false;
        loff_t offset = *at;
        auto piece = static_cast<std::size_t>(std::min({*left, kPipeSize, kernelCopyMax}));
        ssize_t got = splice(fileno(from), &offset, pipeFds[1], nullptr, piece, 0);
        if (got == 0)
            return ReadFailed(from, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Refused, or failed: the block takes the rest, and says which
            // side failed if one did.
            if (errno == EINVAL || errno == ENOSYS)
                splices = false;
            return true;
        }
        *at += got;
        *left -= got;
        // Everything read into the pipe goes out before anything else.
        while (got > 0) {
            ssize_t put = splice(pipeFds[0], nullptr, fileno(out), nullptr, static_cast<std::size_t>(got), 0);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return WriteFailed(put < 0 ? errno : 0);
            got -= put;
            outPos += put;
        }
        WriteBackSome(out);
    }
    return true;
}

// Copies the gathered run to the end of the output.
static bool CopyRun(std::FILE *out)
{
    if (!runFrom || runLength == 0)
        return true;
    std::FILE *from = runFrom;
    std::int64_t at = runStart;
    std::int64_t left = runLength;
    runFrom = nullptr;
    runLength = 0;
    std::int64_t end = outPos + static_cast<std::int64_t>(outPending);
    bool inStep = (at - end) % kPage == 0;
    if (left >= kLongRun && ((inStep && kernelCopies && kernelShares) || splices)) {
        // The block takes the bytes up to a page boundary of the output
        // and is written; whole pages go from file to file from there.
        std::int64_t head = (kPage - end % kPage) % kPage;
        if (!CopyBuffered(out, from, at, head) || !FlushBlock(out))
            return false;
        at += head;
        left -= head;
        std::int64_t pages = left / kPage * kPage;
        left -= pages;
        bool ok = inStep && kernelCopies && kernelShares ? CopyByKernel(out, from, &at, &pages) : CopyBySplice(out, from, &at, &pages);
        if (!ok)
            return false;
        left += pages;
    }
    return CopyBuffered(out, from, at, left);
}

// The progress window's two texts, looked up once a build, and the path of
// the source last shown: thousands of entries cost little besides their data.
static HWND sourceText = nullptr;
static HWND entryText = nullptr;
static WadIndex pathOf = 0;
static bool havePath = false;
static char sourcePath[PATH_BUF];

// Appends n in decimal, padded on the right with spaces to `width`.
static char *PutNumber(char *p, std::uint32_t n, int width)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    for (int i = count; i > 0; --i)
        *p++ = digits[i - 1];
    for (; count < width; ++count)
        *p++ = ' ';
    return p;
}

// "Resource #INDEX of TOTAL    "NAME"", the name right-aligned in 8
// characters and shown as the lists show it.
static void ShowEntryText(std::uint32_t index, std::uint32_t total, const char *name)
{
    char text[64];
    char *p = text;
    std::memcpy(p, "Resource #", 10);
    p = PutNumber(p + 10, index, 4);
    std::memcpy(p, " of ", 4);
    p = PutNumber(p + 4, total, 4);
    std::memcpy(p, "    \"", 5);
    p += 5;
    std::size_t len = std::strlen(name);
    bool plain = true;
    for (std::size_t i = 0; i < len; ++i)
        plain = plain && name[i] >= 0x20 && name[i] < 0x7F;
    if (!plain) {
        std::string shown = std::string(text, p) + std::string(8 - len, ' ') + BytesAsText(name, len) + "\"";
        SetWindowText(entryText, shown.c_str());
        return;
    }
    for (std::size_t i = len; i < 8; ++i)
        *p++ = ' ';
    std::memcpy(p, name, len);
    p += len;
    *p++ = '"';
    *p = 0;
    SetWindowText(entryText, text);
}

std::int32_t CopyOutResource(std::FILE *out, OutputResource *node, std::uint32_t index, std::uint32_t total)
{
    if (!havePath || node->nameoffset != pathOf) {
        sourcePath[0] = 0; // stays empty if the registry has no such WAD
        GetWadNameByIndex(node->nameoffset, sourcePath, sizeof sourcePath);
        pathOf = node->nameoffset;
        havePath = true;
    }
    const char *path = sourcePath;
    if (sourceText)
        SetWindowText(sourceText, path);
    if (entryText) {
        char name[9];
        CopyResourceName(name, node->rsrc.name);
        if (!IsMapData(name))
            ShowEntryText(index, total, name);
    }
    ShowProgress(false);

    if (node->rsrc.start == 0 || node->rsrc.length == 0)
        return 0;

    std::FILE *in = GetWadFileHandle(node->nameoffset);
    if (!in) {
        std::string why;
        in = OpenSourceWad(path, &why);
        if (!in) {
            AbortMsgAbout("Unable to open input file", std::string(path) + ": " + why);
            return -1;
        }
        SetWadFileHandle(node->nameoffset, in);
    }
    // The entry joins the run when it follows the run in the same source,
    // up to a few megabytes, so that the entry shown is the one being copied.
    if (in == runFrom && runStart + runLength == node->rsrc.start && runLength < kernelCopyMax) {
        runLength += node->rsrc.length;
        return node->rsrc.length;
    }
    if (!CopyRun(out))
        return -1;
    runFrom = in;
    runStart = node->rsrc.start;
    runLength = node->rsrc.length;
    return node->rsrc.length;
}


void ShowDirectoryPhase(std::uint32_t total)
{
    if (!BWHandle)
        return;
    SendDlgItemMessage(BWHandle, IDC_PROGRESS_BAR, PBM_SETPOS, 1000, 0);
    SetDlgItemText(BWHandle, IDC_PROGRESS_SOURCE, "");
    std::string text = "Writing the directory of " + std::to_string(total) + (total == 1 ? " entry" : " entries");
    SetDlgItemText(BWHandle, IDC_PROGRESS_ENTRY, text.c_str());
    ShowProgress(true);
}

// Whether the kernel's copy to `out` may share blocks with the source or
// copy on a server, rather than copy pages as a splice does.
static bool SharesBlocks(std::FILE *out)
{
    struct statfs fs {};
    if (fstatfs(fileno(out), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

void BeginCopy(std::FILE *out, const WadHead &head)
{
    kernelShares = SharesBlocks(out);
    // The file's whole size reserved at once, as space past its end, so
    // that its blocks are found in one go (where the file system can).
    fallocate(fileno(out), FALLOC_FL_KEEP_SIZE, 0,
              static_cast<off_t>(WadFileSize(Progress().totalEntries, Progress().totalBytes)));
    sourceText = BWHandle ? GetDlgItem(BWHandle, IDC_PROGRESS_SOURCE) : nullptr;
    entryText = BWHandle ? GetDlgItem(BWHandle, IDC_PROGRESS_ENTRY) : nullptr;
    havePath = false;
    if (BWHandle)
        SendDlgItemMessage(BWHandle, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 1000);
    // The placeholder header starts the first block.
    ResetCopyState();
    EncodeWadHead(Block, &head);
    outPending = WAD_HEAD_SIZE;
}

bool FinishCopy(std::FILE *out)
{
    if (!CopyRun(out) || !FlushBlock(out))
        return false;
    ResetCopyState();
    return true;
}
