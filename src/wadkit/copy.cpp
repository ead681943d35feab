// The builder's copy phase: each entry's data from its source to the
// output, and the progress window that shows it. See copy.h.
#include "../drelko.h"
#include "copy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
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
// gathered into one run (runFrom, from runStart, runLength bytes). A long
// run is copied by the kernel (copy_file_range). Shorter ones are read a
// whole block at a time into a window of one source (winFrom, from
// winStart, winLength bytes of ReadBuf), so entries a few bytes apart cost
// no further read, and gathered in CopyBuf into blocks that end on 16 KiB
// boundaries of the output: whole, aligned writes are what the kernel
// copies fastest. outPos is where the block in CopyBuf (outPending bytes,
// the header first) starts in the output.
static unsigned char ReadBuf[COPY_BUF_SIZE];
static std::FILE *runFrom = nullptr;
static std::int64_t runStart = 0;
static std::int64_t runLength = 0;
static std::FILE *winFrom = nullptr;
static std::int64_t winStart = 0;
static std::size_t winLength = 0;
static std::int64_t outPos = 0;
static std::size_t outPending = 0;
static std::string outputName; // the target, for messages
static bool kernelCopies = true; // false once the kernel lacks copy_file_range

// Runs shorter than this go through the buffers.
static const std::int64_t kKernelCopyMin = 32 * 1024;
// The most the kernel copies at once, so that a Cancel is seen within a few
// milliseconds even in a run of a gigabyte.
static std::int64_t kernelCopyMax = kKernelCopyPiece;

// Entry data in the output so far (the header not counted).
static std::int64_t BytesWritten()
{
    return outPos + static_cast<std::int64_t>(outPending) - static_cast<std::int64_t>(WAD_HEAD_SIZE);
}

void SetKernelCopyPiece(std::int64_t bytes) { kernelCopyMax = bytes; }

void ResetCopyState()
{
    runFrom = winFrom = nullptr;
    runStart = runLength = winStart = outPos = 0;
    winLength = outPending = 0;
}

// The room left in the block: up to the next 16 KiB boundary of the output.
static std::size_t BlockRoom() { return COPY_BUF_SIZE - static_cast<std::size_t>(outPos % COPY_BUF_SIZE) - outPending; }

// Writes the block waiting in CopyBuf.
static bool FlushCopyBuf(std::FILE *out)
{
    std::size_t done = 0;
    while (done < outPending) {
        ssize_t n = write(fileno(out), CopyBuf + done, outPending - done);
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

// Bytes [at, at + left) of `from` to the output through the buffers.
static bool CopyBuffered(std::FILE *out, std::FILE *from, std::int64_t at, std::int64_t left)
{
    while (left > 0) {
        if (from != winFrom || at < winStart || at >= winStart + static_cast<std::int64_t>(winLength)) {
            winFrom = nullptr;
            // From the page the bytes start in: whole pages read fastest.
            std::int64_t page = at & ~std::int64_t{4095};
            ssize_t got = pread(fileno(from), ReadBuf, COPY_BUF_SIZE, page);
            if (got < 0 && errno == EINTR)
                continue;
            // A short source must fail the build, never leave stale buffer bytes.
            if (got <= at - page)
                return ReadFailed(from, got < 0 ? errno : 0);
            winFrom = from;
            winStart = page;
            winLength = static_cast<std::size_t>(got);
        }
        auto offset = static_cast<std::size_t>(at - winStart);
        std::size_t take = std::min({static_cast<std::size_t>(left), winLength - offset, BlockRoom()});
        std::memcpy(CopyBuf + outPending, ReadBuf + offset, take);
        outPending += take;
        at += static_cast<std::int64_t>(take);
        left -= static_cast<std::int64_t>(take);
        if (BlockRoom() == 0 && (!FlushCopyBuf(out) || !GoOn()))
            return false;
    }
    return true;
}

// Copies the gathered run to the end of the output.
static bool CopyRun(std::FILE *out)
{
    if (!runFrom || runLength == 0)
        return true;
    std::FILE *from = runFrom;
    off_t at = runStart;
    std::int64_t left = runLength;
    runFrom = nullptr;
    runLength = 0;
    if (kernelCopies && left >= kKernelCopyMin) {
        // The buffers fill the block up to a 16 KiB boundary, the kernel
        // copies whole blocks from there, the buffers take the tail: every
        // write stays aligned.
        std::int64_t head = static_cast<std::int64_t>(BlockRoom());
        if (!CopyBuffered(out, from, at, head))
            return false;
        at += head;
        left -= head;
        std::int64_t whole = left / COPY_BUF_SIZE * COPY_BUF_SIZE;
        left -= whole;
        while (whole > 0) {
            if (!GoOn())
                return false;
            auto piece = static_cast<std::size_t>(std::min(whole, kernelCopyMax));
            ssize_t n = copy_file_range(fileno(from), &at, fileno(out), nullptr, piece, 0);
            if (n > 0) {
                whole -= n;
                outPos += n;
                continue;
            }
            if (n == 0)
                return ReadFailed(from, 0);
            if (errno == EINTR)
                continue;
            // Refused (another file system, no support) or failed: the
            // buffers take the rest, and say which side failed if one did.
            if (errno == ENOSYS)
                kernelCopies = false;
            break;
        }
        left += whole;
    }
    return CopyBuffered(out, from, at, left);
}

std::int32_t CopyOutResource(std::FILE *out, OutputResource *node, std::uint32_t index, std::uint32_t total)
{
    char path[PATH_BUF];
    path[0] = 0; // stays empty if the registry has no such WAD
    GetWadNameByIndex(node->nameoffset, path, sizeof path);
    SetDlgItemText(BWHandle, IDC_PROGRESS_SOURCE, path);
    char name[9];
    CopyResourceName(name, node->rsrc.name);
    if (!IsMapData(name)) {
        char text[64];
        std::size_t len = std::strlen(name);
        std::snprintf(text, sizeof text, "Resource #%-4u of %-4u    \"%*s", index, total, static_cast<int>(8 - len), "");
        std::string shown = text + BytesAsText(name, len) + "\"";
        SetDlgItemText(BWHandle, IDC_PROGRESS_ENTRY, shown.c_str());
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

void BeginCopy(const WadHead &head)
{
    if (BWHandle)
        SendDlgItemMessage(BWHandle, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 1000);
    // The placeholder header starts the first block.
    ResetCopyState();
    EncodeWadHead(CopyBuf, &head);
    outPending = WAD_HEAD_SIZE;
}

bool FinishCopy(std::FILE *out)
{
    if (!CopyRun(out) || !FlushCopyBuf(out))
        return false;
    ResetCopyState();
    return true;
}
