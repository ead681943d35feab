// The builder's copy phase: each entry's data from its source to the
// output. See copy.h.
#include "../drelko.h"
#include "copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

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
// Entries a few bytes apart in their source (an IWAD may pad each to a
// multiple of four bytes) are gathered too, up to a few megabytes: their
// pieces, when the run has more than one, are written to the output
// straight from the source mapped into memory, one writev for many entries
// and one copy of each byte, skipping the gaps. Entries long enough that a
// call per entry costs little (KeptApart) are never pieces.
struct Piece {
    std::int64_t start, length;
};
static std::vector<Piece> pieces; // the run's pieces when gapped; empty when whole
static bool gathers = false;      // room for the pieces was found
static bool runHoldsApart = false; // the run holds an entry that is never a piece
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
// Entries at least this long are never pieces of a gathered run (KeptApart).
static const std::int64_t kLongestPiece = 256 * 1024;
// The widest gap between two short entries of one source that still
// gathers them into one run, and the most pieces a run holds.
static const std::int64_t kWidestGap = 4096;
static const std::size_t kMostPieces = 4096;
// The pipe's size: the most moved by one splice.
static const std::int64_t kPipeSize = 1024 * 1024;
// The most the kernel copies at once, so that a Cancel is seen within a few
// milliseconds even in a run of a gigabyte.
static std::int64_t kernelCopyMax = kKernelCopyPiece;

// Entry data in the output so far (the header not counted).
std::int64_t BytesWritten()
{
    return outPos + static_cast<std::int64_t>(outPending) - static_cast<std::int64_t>(WAD_HEAD_SIZE);
}

void SetKernelCopyPiece(std::int64_t bytes) { kernelCopyMax = bytes; }

static void (*afterMapping)() = nullptr;
void SetAfterMappingHook(void (*hook)()) { afterMapping = hook; }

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
    pieces.clear();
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

// The pieces from `first` on through the block, read one at a time: what
// a gapped run falls back on, and what says which side failed if one did.
static bool CopyPiecesBuffered(std::FILE *out, std::FILE *from, const std::vector<Piece> &run, std::size_t first)
{
    for (std::size_t k = first; k < run.size(); ++k)
        if (!CopyBuffered(out, from, run[k].start, run[k].length))
            return false;
    return true;
}

// Whether the source still holds everything up to `end`.
static bool SourceHolds(std::FILE *from, std::int64_t end)
{
    struct stat st {};
    return fstat(fileno(from), &st) == 0 && st.st_size >= end;
}

// A gapped run's pieces written from the source mapped into memory. A
// source shorter than the run, or one that cannot be mapped, goes through
// the block, which tells what is wrong; a source that shrinks while it is
// written (its pages then read as nothing, or as zeros at the end of the
// last page) fails the build as a short read does.
static bool CopyGathered(std::FILE *out, std::FILE *from, std::vector<Piece> &run)
{
    std::int64_t mapStart = run.front().start / kPage * kPage;
    std::int64_t end = run.back().start + run.back().length;
    if (!SourceHolds(from, end))
        return CopyPiecesBuffered(out, from, run, 0);
    if (!FlushBlock(out))
        return false; // after the message
    auto mapLength = static_cast<std::size_t>(end - mapStart);
    void *map = mmap(nullptr, mapLength, PROT_READ, MAP_SHARED | MAP_POPULATE, fileno(from), mapStart);
    if (map == MAP_FAILED)
        return CopyPiecesBuffered(out, from, run, 0);
    if (afterMapping)
        afterMapping();
    const auto *base = static_cast<const unsigned char *>(map) - mapStart;
    constexpr std::size_t kMostVectors = 1024; // the most one writev takes
    iovec vec[kMostVectors];
    std::size_t next = 0; // the first piece not yet written whole
    bool ok = true, sourceFault = false;
    while (ok && next < run.size()) {
        std::size_t count = std::min(kMostVectors, run.size() - next);
        for (std::size_t k = 0; k < count; ++k)
            vec[k] = iovec{const_cast<unsigned char *>(base + run[next + k].start),
                           static_cast<std::size_t>(run[next + k].length)};
        ssize_t n = writev(fileno(out), vec, static_cast<int>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EFAULT) {
            sourceFault = true; // the source shrank under the map
            break;
        }
        if (n <= 0) {
            munmap(map, mapLength);
            return WriteFailed(n < 0 ? errno : 0); // a write of nothing: no room left
        }
        outPos += n;
        // Past what was written: whole pieces, then part of one.
        for (auto done = static_cast<std::int64_t>(n); done > 0;) {
            Piece &p = run[next];
            std::int64_t take = std::min(done, p.length);
            p.start += take;
            p.length -= take;
            done -= take;
            if (p.length == 0)
                ++next;
        }
        WriteBackSome(out);
        ok = GoOn();
    }
    munmap(map, mapLength);
    if (!ok)
        return false;
    if (sourceFault)
        return CopyPiecesBuffered(out, from, run, next);
    // Pages cut off while they were written read as zeros at the end of the
    // last page: the source must still hold them all now.
    if (!SourceHolds(from, end))
        return ReadFailed(from, 0);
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
    if (!pieces.empty()) {
        bool ok = CopyGathered(out, from, pieces);
        pieces.clear();
        return ok;
    }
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

// Whether an entry of `length` bytes stays out of gathered runs: where the
// kernel's copy may share blocks, every long one, for it; elsewhere those
// of a quarter megabyte or more, whose pages a splice moves as fast as a
// mapping and without mapping them.
static bool KeptApart(std::int64_t length)
{
    return length >= (kernelShares ? kLongRun : kLongestPiece);
}

// Adds [start, start + length) of the run's source to the run when it
// follows the run's end at once, or, a short gap after the run's end, as a
// piece of its own. A run of pieces holds no entry kept apart and spans at
// most the kernel copy piece of its source: it is mapped whole, a writev of
// up to 1,024 pieces at a time.
static bool JoinRun(std::int64_t start, std::int64_t length)
{
    std::int64_t end = pieces.empty() ? runStart + runLength : pieces.back().start + pieces.back().length;
    bool spanned = start + length - runStart <= kernelCopyMax;
    bool apart = KeptApart(length);
    if (start == end && (pieces.empty() || (!apart && spanned))) {
        runLength += length;
        runHoldsApart = runHoldsApart || apart;
        if (!pieces.empty())
            pieces.back().length += length;
        return true;
    }
    // Where the kernel's copy may share blocks, or copy on the server, a
    // long run keeps its pages for it.
    std::int64_t last = pieces.empty() ? runLength : pieces.back().length;
    if (!gathers || start <= end || start - end > kWidestGap || apart || runHoldsApart ||
        (kernelShares && last >= kLongRun) || !spanned || pieces.size() >= kMostPieces)
        return false;
    if (pieces.empty())
        pieces.push_back(Piece{runStart, runLength});
    pieces.push_back(Piece{start, length});
    runLength += length;
    return true;
}

std::int32_t CopyOutResource(std::FILE *out, OutputResource *node, std::uint32_t index, std::uint32_t total)
{
    const char *path = ShowEntryProgress(*node, index, total);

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
    if (in == runFrom && runLength < kernelCopyMax && JoinRun(node->rsrc.start, node->rsrc.length))
        return node->rsrc.length;
    if (!CopyRun(out))
        return -1;
    runFrom = in;
    runStart = node->rsrc.start;
    runLength = node->rsrc.length;
    runHoldsApart = KeptApart(runLength);
    return node->rsrc.length;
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
    // Room for a run's pieces now, so that gathering never allocates; without
    // it, each entry is a run of its own.
    try {
        pieces.reserve(kMostPieces);
        gathers = true;
    } catch (const std::bad_alloc &) {
        gathers = false;
    }
    kernelShares = SharesBlocks(out);
    // The file's whole size reserved at once, as space past its end, so
    // that its blocks are found in one go (where the file system can).
    fallocate(fileno(out), FALLOC_FL_KEEP_SIZE, 0,
              static_cast<off_t>(WadFileSize(Progress().totalEntries, Progress().totalBytes)));
    BeginProgressTexts();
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
