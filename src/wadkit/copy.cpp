// The builder's copy phase: each entry's data from its source to the
// output, and the progress window that shows it. See copy.h.
#include "../drelko.h"
#include "copy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// ---- progress --------------------------------------------------------------------

static std::chrono::steady_clock::time_point lastPaint;

// The build never gives the message loop a turn, so the progress window is
// painted here, often enough to look alive and seldom enough to cost nothing.
static void ShowProgress(bool now)
{
    if (!BWHandle)
        return;
    auto t = std::chrono::steady_clock::now();
    if (now || t - lastPaint >= std::chrono::milliseconds(33)) {
        lastPaint = t;
        UpdateWindow(BWHandle);
    }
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
// gathered into one run (runFrom, from runStart, runLength bytes). Short
// runs are read straight into Block, which is written each time it reaches
// a multiple of its size in the output: few writes, all of whole aligned
// blocks. A long run is moved by the kernel from the next page boundary of
// the output on: by copy_file_range when its bytes sit at the same place in
// a page of the source as in the output (the file system may then share or
// copy whole pages), otherwise spliced through a pipe, because the kernel's
// copy of a range out of step with the page grid is slower than a plain
// copy. outPos is where Block (outPending bytes, the header first) starts
// in the output. The 16 KiB CopyBuf stays the directory's buffer.
static const std::size_t kBlockSize = 256 * 1024;
static unsigned char Block[kBlockSize];
static std::FILE *runFrom = nullptr;
static std::int64_t runStart = 0;
static std::int64_t runLength = 0;
static std::int64_t outPos = 0;
static std::size_t outPending = 0;
static std::string outputName; // the target, for messages
static bool kernelCopies = true; // false once the kernel lacks copy_file_range
static int pipeEnds[2] = {-1, -1};
static std::size_t pipeSize = 0;

// Runs shorter than this go through Block.
static const std::int64_t kKernelCopyMin = 64 * 1024;
static const std::int64_t kPage = 4096;
// What the pipe may hold: a long run moves in few splices.
static const int kPipeSize = 1024 * 1024;

static void ClosePipe()
{
    for (int &end : pipeEnds)
        if (end >= 0) {
            close(end);
            end = -1;
        }
}

void ResetCopyState()
{
    runFrom = nullptr;
    runStart = runLength = outPos = 0;
    outPending = 0;
    ClosePipe(); // and whatever a failed splice left in it
}

// The room left in Block: up to the next multiple of its size in the output.
static std::size_t BlockRoom() { return kBlockSize - static_cast<std::size_t>(outPos % kBlockSize) - outPending; }

// Writes what waits in Block.
static bool FlushBlock(std::FILE *out)
{
    std::size_t done = 0;
    while (done < outPending) {
        ssize_t n = write(fileno(out), Block + done, outPending - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC; // a write of nothing: no room left
            ResetCopyState();
            AbortMsgAboutFile("Error writing output WAD file!", outputName.c_str(), err);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    outPos += static_cast<std::int64_t>(outPending);
    outPending = 0;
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

// Bytes [at, at + left) of `from` to the output through Block.
static bool CopyBuffered(std::FILE *out, std::FILE *from, std::int64_t at, std::int64_t left)
{
    while (left > 0) {
        std::size_t take = std::min(static_cast<std::size_t>(left), BlockRoom());
        ssize_t got = pread(fileno(from), Block + outPending, take, at);
        if (got < 0 && errno == EINTR)
            continue;
        // A short source must fail the build, never leave stale bytes.
        if (got <= 0)
            return ReadFailed(from, got < 0 ? errno : 0);
        outPending += static_cast<std::size_t>(got);
        at += got;
        left -= got;
        if (BlockRoom() == 0 && !FlushBlock(out))
            return false;
    }
    return true;
}

// The kernel's copy of up to `left` bytes from `at` to the output's end:
// the bytes it moved. It stops where the source ends or a call is refused
// or fails, and the caller's buffers take the rest and report what failed.
static std::int64_t CopiedByKernel(int in, std::int64_t at, int out, std::int64_t left)
{
    std::int64_t done = 0;
    while (done < left) {
        off_t from = at + done;
        ssize_t n = copy_file_range(in, &from, out, nullptr, static_cast<std::size_t>(left - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOSYS)
            kernelCopies = false;
        break;
    }
    return done;
}

// As CopiedByKernel, through the pipe: the source's pages go in, and are
// copied into the output as they come out.
static std::int64_t Spliced(int in, std::int64_t at, int out, std::int64_t left)
{
    if (pipeEnds[0] < 0) {
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            return 0;
        // Fewer, larger moves; a refused size keeps the default.
        fcntl(pipeEnds[1], F_SETPIPE_SZ, kPipeSize);
        int size = fcntl(pipeEnds[1], F_GETPIPE_SZ);
        pipeSize = size > 0 ? static_cast<std::size_t>(size) : kPage;
    }
    std::int64_t done = 0;
    while (done < left) {
        loff_t from = at + done;
        ssize_t got = splice(in, &from, pipeEnds[1], nullptr, std::min(static_cast<std::size_t>(left - done), pipeSize), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        while (got > 0) {
            ssize_t put = splice(pipeEnds[0], nullptr, out, nullptr, static_cast<std::size_t>(got), 0);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ClosePipe(); // what it still holds is read again by the buffers
                return done;
            }
            got -= put;
            done += put;
        }
    }
    return done;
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
    if (left >= kKernelCopyMin) {
        // Block takes the bytes up to a page boundary of the output and is
        // written; the kernel moves whole pages from there; Block takes
        // the tail.
        std::int64_t end = outPos + static_cast<std::int64_t>(outPending);
        std::int64_t head = (kPage - end % kPage) % kPage;
        if (!CopyBuffered(out, from, at, head) || (outPending > 0 && !FlushBlock(out)))
            return false;
        at += head;
        left -= head;
        std::int64_t pages = left / kPage * kPage;
        std::int64_t moved = 0;
        if (kernelCopies && at % kPage == 0)
            moved = CopiedByKernel(fileno(from), at, fileno(out), pages);
        if (moved < pages)
            moved += Spliced(fileno(from), at + moved, fileno(out), pages - moved);
        outPos += moved;
        at += moved;
        left -= moved;
    }
    return CopyBuffered(out, from, at, left);
}

// What the progress window shows, kept for the build: its two texts'
// controls, and the path of the source named last, so that an entry costs
// no search for either.
static HWND sourceText = nullptr;
static HWND entryText = nullptr;
static WadIndex shownSource = 0;
static std::string shownPath;
static bool pathKnown = false;

// The entry's line, as "Resource #%-4u of %-4u    \"%8s\"" prints it,
// formatted by hand: every entry has one.
static void ShowEntry(std::uint32_t index, std::uint32_t total, const char *name)
{
    char text[64];
    char *p = text;
    auto number = [&p](std::uint32_t v) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = 0; i < n; ++i)
            p[i] = digits[n - 1 - i];
        for (int i = n; i < 4; ++i)
            p[i] = ' ';
        p += std::max(n, 4);
    };
    std::memcpy(p, "Resource #", 10);
    p += 10;
    number(index);
    std::memcpy(p, " of ", 4);
    p += 4;
    number(total);
    std::memcpy(p, "    \"", 5);
    p += 5;
    std::size_t len = std::strlen(name);
    for (std::size_t i = len; i < 8; ++i)
        *p++ = ' ';
    bool plain = true; // bytes that are their own characters need no conversion
    for (std::size_t i = 0; i < len; ++i)
        plain = plain && static_cast<unsigned char>(name[i]) >= 0x20 && static_cast<unsigned char>(name[i]) < 0x7F;
    if (plain) {
        std::memcpy(p, name, len);
        p += len;
        *p++ = '"';
        *p = 0;
        SetWindowText(entryText, text);
        return;
    }
    *p = 0;
    std::string shown = text + BytesAsText(name, len) + "\"";
    SetWindowText(entryText, shown.c_str());
}

std::int32_t CopyOutResource(std::FILE *out, OutputResource *node, std::uint32_t index, std::uint32_t total)
{
    if (!pathKnown || node->nameoffset != shownSource) {
        char path[PATH_BUF];
        path[0] = 0; // stays empty if the registry has no such WAD
        GetWadNameByIndex(node->nameoffset, path, sizeof path);
        shownPath = path;
        shownSource = node->nameoffset;
        pathKnown = true;
    }
    SetWindowText(sourceText, shownPath.c_str());
    char name[9];
    CopyResourceName(name, node->rsrc.name);
    if (!IsMapData(name))
        ShowEntry(index, total, name);
    ShowProgress(false);

    if (node->rsrc.start == 0 || node->rsrc.length == 0)
        return 0;

    std::FILE *in = GetWadFileHandle(node->nameoffset);
    if (!in) {
        std::string why;
        in = OpenSourceWad(shownPath.c_str(), &why);
        if (!in) {
            AbortMsgAbout("Unable to open input file", shownPath + ": " + why);
            return -1;
        }
        SetWadFileHandle(node->nameoffset, in);
    }
    // The entry joins the run when it follows the run in the same source.
    if (in == runFrom && runStart + runLength == node->rsrc.start) {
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


void BeginCopy(const WadHead &head)
{
    // The placeholder header starts the first block.
    ResetCopyState();
    sourceText = BWHandle ? GetDlgItem(BWHandle, IDC_PROGRESS_SOURCE) : nullptr;
    entryText = BWHandle ? GetDlgItem(BWHandle, IDC_PROGRESS_ENTRY) : nullptr;
    pathKnown = false;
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
