// The ways the builder could move entry data, side by side in one run on
// the two WADs the builder is measured on (freedoom2.wad: 3,649 entries a
// few bytes apart; a 1 GB WAD of 1,000 entries of 1 MiB, each a byte
// apart), against cp and the kernel copying the whole file at once. Each
// way copies the same runs (entries that follow one another in the source
// taken together) into a new file after a 12-byte header, as the builder
// does. Medians of interleaved repetitions, with min and max, wall and CPU
// time, and each way's ratio to cp.
//
//   cmake --build build/bench --target drelko_copy_bench
//   build/bench/bench/drelko_copy_bench [REPETITIONS] [FOLDER] [WAYS]
//
// FOLDER (default /tmp) is where the large WAD and the copies go: the
// kernel's copy behaves differently on each file system. WAYS, when given,
// keeps only the ways whose names hold it (and cp).
#include "measure.h"

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
    std::int64_t from, length;
};

std::uint32_t Le32(const unsigned char *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The WAD's entries with data, in directory order, adjacent ones joined.
std::vector<Run> RunsOf(const std::string &path)
{
    std::vector<Run> runs;
    int fd = open(path.c_str(), O_RDONLY);
    unsigned char head[12];
    if (fd < 0 || pread(fd, head, 12, 0) != 12)
        return runs;
    std::uint32_t count = Le32(head + 4), dir = Le32(head + 8);
    std::vector<unsigned char> recs(static_cast<std::size_t>(count) * 16);
    if (pread(fd, recs.data(), recs.size(), dir) != static_cast<ssize_t>(recs.size()))
        return runs;
    close(fd);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int64_t start = Le32(&recs[i * 16]), length = Le32(&recs[i * 16 + 4]);
        if (start == 0 || length == 0)
            continue;
        if (!runs.empty() && runs.back().from + runs.back().length == start)
            runs.back().length += length;
        else
            runs.push_back({start, length});
    }
    return runs;
}

bool WriteAll(int fd, const unsigned char *p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

const unsigned char kHead[12] = {'P', 'W', 'A', 'D'};

// Output blocks of `size` bytes that end on multiples of `size` in the
// output, filled by pread straight from the source (or by the caller).
struct Blocks {
    std::vector<unsigned char> buf;
    std::int64_t outPos = 0; // where buf starts in the output
    std::size_t pending = 0;
    explicit Blocks(std::size_t size) : buf(size) {}
    std::size_t Room() const { return buf.size() - static_cast<std::size_t>(outPos % static_cast<std::int64_t>(buf.size())) - pending; }
    bool Flush(int out)
    {
        if (!WriteAll(out, buf.data(), pending))
            return false;
        outPos += static_cast<std::int64_t>(pending);
        pending = 0;
        return true;
    }
    bool Read(int in, int out, std::int64_t at, std::int64_t left)
    {
        while (left > 0) {
            std::size_t take = std::min(static_cast<std::size_t>(left), Room());
            ssize_t got = pread(in, buf.data() + pending, take, at);
            if (got <= 0)
                return false;
            pending += static_cast<std::size_t>(got);
            at += got;
            left -= got;
            if (Room() == 0 && !Flush(out))
                return false;
        }
        return true;
    }
};

bool Gathered(int in, int out, const std::vector<Run> &runs, std::size_t size)
{
    Blocks b(size);
    std::memcpy(b.buf.data(), kHead, 12);
    b.pending = 12;
    for (const Run &r : runs)
        if (!b.Read(in, out, r.from, r.length))
            return false;
    return b.Flush(out);
}

// As Gathered, with a window of the source read a block at a time, so that
// entries a few bytes apart cost no further read, and copied across.
bool Windowed(int in, int out, const std::vector<Run> &runs, std::size_t size)
{
    Blocks b(size);
    std::memcpy(b.buf.data(), kHead, 12);
    b.pending = 12;
    std::vector<unsigned char> win(size);
    std::int64_t winStart = -1, winLength = 0;
    for (const Run &r : runs) {
        std::int64_t at = r.from, left = r.length;
        while (left > 0) {
            if (at < winStart || at >= winStart + winLength) {
                winStart = at & ~std::int64_t{4095};
                ssize_t got = pread(in, win.data(), size, winStart);
                if (got <= at - winStart)
                    return false;
                winLength = got;
            }
            std::size_t take = std::min({static_cast<std::size_t>(left), static_cast<std::size_t>(winStart + winLength - at), b.Room()});
            std::memcpy(b.buf.data() + b.pending, win.data() + (at - winStart), take);
            b.pending += take;
            at += static_cast<std::int64_t>(take);
            left -= static_cast<std::int64_t>(take);
            if (b.Room() == 0 && !b.Flush(out))
                return false;
        }
    }
    return b.Flush(out);
}

bool KernelRange(int in, std::int64_t at, int out, std::int64_t left)
{
    off_t from = at;
    while (left > 0) {
        ssize_t n = copy_file_range(in, &from, out, nullptr, static_cast<std::size_t>(left), 0);
        if (n <= 0)
            return false;
        left -= n;
    }
    return true;
}

// Every run by the kernel.
bool KernelEachRun(int in, int out, const std::vector<Run> &runs)
{
    if (!WriteAll(out, kHead, 12))
        return false;
    for (const Run &r : runs)
        if (!KernelRange(in, r.from, out, r.length))
            return false;
    return true;
}

// The kernel for the whole blocks of runs that sit at the same place in a
// page in the source as in the output, and of at least `least` bytes; the
// blocks of `size` for everything else.
bool KernelWhereAligned(int in, int out, const std::vector<Run> &runs, std::size_t size, std::int64_t least)
{
    Blocks b(size);
    std::memcpy(b.buf.data(), kHead, 12);
    b.pending = 12;
    for (const Run &r : runs) {
        std::int64_t at = r.from, left = r.length;
        std::int64_t outAt = b.outPos + static_cast<std::int64_t>(b.pending);
        if (left >= least && (at - outAt) % 4096 == 0) {
            std::int64_t head = static_cast<std::int64_t>(b.Room());
            if (!b.Read(in, out, at, head))
                return false;
            at += head;
            left -= head;
            std::int64_t whole = left / static_cast<std::int64_t>(size) * static_cast<std::int64_t>(size);
            if (!KernelRange(in, at, out, whole))
                return false;
            b.outPos += whole;
            at += whole;
            left -= whole;
        }
        if (!b.Read(in, out, at, left))
            return false;
    }
    return b.Flush(out);
}

// pread and write of each run through a buffer of `size`, nothing gathered.
bool PreadWriteEachRun(int in, int out, const std::vector<Run> &runs, std::size_t size)
{
    std::vector<unsigned char> buf(size);
    if (!WriteAll(out, kHead, 12))
        return false;
    for (const Run &r : runs)
        for (std::int64_t at = r.from, left = r.length; left > 0;) {
            ssize_t got = pread(in, buf.data(), std::min(static_cast<std::size_t>(left), size), at);
            if (got <= 0 || !WriteAll(out, buf.data(), static_cast<std::size_t>(got)))
                return false;
            at += got;
            left -= got;
        }
    return true;
}

// Writes every byte the vectors hold, IOV_MAX of them at a time, taking up
// where a short write left off.
bool WriteVectors(int out, std::vector<iovec> &iov)
{
    for (std::size_t i = 0; i < iov.size();) {
        ssize_t w = writev(out, iov.data() + i, static_cast<int>(std::min<std::size_t>(iov.size() - i, IOV_MAX)));
        if (w <= 0)
            return false;
        for (auto n = static_cast<std::size_t>(w); n > 0 && i < iov.size();) {
            std::size_t t = std::min(n, iov[i].iov_len);
            iov[i].iov_base = static_cast<char *>(iov[i].iov_base) + t;
            iov[i].iov_len -= t;
            n -= t;
            if (iov[i].iov_len == 0)
                ++i;
        }
    }
    return true;
}

// The source mapped with sequential advice; one write per run, or runs
// gathered into writev calls of up to `size` bytes.
bool Mapped(int in, int out, const std::vector<Run> &runs, std::size_t size, bool gather)
{
    struct stat st;
    if (fstat(in, &st) != 0)
        return false;
    auto *map = static_cast<unsigned char *>(mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, in, 0));
    if (map == MAP_FAILED)
        return false;
    madvise(map, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
    bool ok = WriteAll(out, kHead, 12);
    if (!gather) {
        for (const Run &r : runs)
            ok = ok && WriteAll(out, map + r.from, static_cast<std::size_t>(r.length));
    } else {
        std::vector<iovec> iov;
        std::size_t bytes = 0;
        auto flush = [&] {
            ok = ok && WriteVectors(out, iov);
            iov.clear();
            bytes = 0;
        };
        for (const Run &r : runs) {
            for (std::int64_t at = r.from, left = r.length; left > 0;) {
                std::size_t take = std::min(static_cast<std::size_t>(left), size - bytes);
                iov.push_back({map + at, take});
                bytes += take;
                at += static_cast<std::int64_t>(take);
                left -= static_cast<std::int64_t>(take);
                if (bytes == size)
                    flush();
            }
        }
        flush();
    }
    munmap(map, static_cast<std::size_t>(st.st_size));
    return ok;
}

// Each run spliced through a pipe of `size` bytes.
bool Spliced(int in, int out, const std::vector<Run> &runs, std::size_t size)
{
    int p[2];
    if (pipe(p) != 0)
        return false;
    fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(size));
    bool ok = WriteAll(out, kHead, 12);
    for (const Run &r : runs) {
        loff_t at = r.from;
        for (std::int64_t left = r.length; ok && left > 0;) {
            ssize_t got = splice(in, &at, p[1], nullptr, std::min(static_cast<std::size_t>(left), size), SPLICE_F_MOVE);
            if (got <= 0) {
                ok = false;
                break;
            }
            left -= got;
            while (got > 0) {
                ssize_t put = splice(p[0], nullptr, out, nullptr, static_cast<std::size_t>(got), SPLICE_F_MOVE);
                if (put <= 0) {
                    ok = false;
                    break;
                }
                got -= put;
            }
        }
    }
    close(p[0]);
    close(p[1]);
    return ok;
}

// One run as the builder copies it: through the blocks when shorter than
// `least`; else the bytes up to a page boundary of the output through the
// blocks, which are written, the whole pages from there spliced through the
// pipe `p` of `pipeSize` bytes or, with `kernelAligned`, copied by the
// kernel when they sit at the same place in a page in the source as in the
// output, and the tail through the blocks.
bool MixedRun(Blocks &b, const int p[2], int in, int out, const Run &r, std::int64_t least, std::size_t pipeSize,
              bool kernelAligned)
{
    std::int64_t at = r.from, left = r.length;
    bool ok = true;
    if (left >= least) {
        std::int64_t end = b.outPos + static_cast<std::int64_t>(b.pending);
        std::int64_t head = (4096 - end % 4096) % 4096;
        ok = b.Read(in, out, at, head) && b.Flush(out);
        at += head;
        left -= head;
        std::int64_t pages = left / 4096 * 4096;
        if (ok && kernelAligned && at % 4096 == 0) {
            ok = KernelRange(in, at, out, pages);
        } else {
            loff_t from = at;
            for (std::int64_t rest = pages; ok && rest > 0;) {
                ssize_t got = splice(in, &from, p[1], nullptr, std::min(static_cast<std::size_t>(rest), pipeSize), 0);
                ok = got > 0;
                rest -= got;
                while (ok && got > 0) {
                    ssize_t put = splice(p[0], nullptr, out, nullptr, static_cast<std::size_t>(got), 0);
                    ok = put > 0;
                    got -= put;
                }
            }
        }
        b.outPos += pages;
        at += pages;
        left -= pages;
    }
    return ok && b.Read(in, out, at, left);
}

// Runs shorter than `least` through blocks of `size`, longer ones as
// MixedRun says. With `kernelAligned`, the builder's way on file systems
// that share blocks; without, on ext4.
bool Mixed(int in, int out, const std::vector<Run> &runs, std::size_t size, std::int64_t least, std::size_t pipeSize,
           bool kernelAligned)
{
    Blocks b(size);
    std::memcpy(b.buf.data(), kHead, 12);
    b.pending = 12;
    int p[2];
    if (pipe(p) != 0)
        return false;
    fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(pipeSize));
    bool ok = true;
    for (const Run &r : runs)
        if (!(ok = MixedRun(b, p, in, out, r, least, pipeSize, kernelAligned)))
            break;
    close(p[0]);
    close(p[1]);
    return ok && b.Flush(out);
}

// As Mixed, with runs shorter than `least` and at most `gap` bytes apart
// gathered, up to `most` bytes of data: the block written, the source's span
// mapped (its pages looked up at once, or as they are read) or read whole
// into a buffer, and the runs written from it by writev, up to 1,024 at a
// time.
enum class SpanBy { Mapped, MappedPopulated, Read };

bool GatherWhereGapped(int in, int out, const std::vector<Run> &runs, std::int64_t least, std::int64_t gap,
                       std::int64_t most, SpanBy how)
{
    static std::vector<unsigned char> span;
    Blocks b(256 * 1024);
    std::memcpy(b.buf.data(), kHead, 12);
    b.pending = 12;
    int p[2];
    if (pipe(p) != 0)
        return false;
    fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
    bool ok = true;
    for (std::size_t i = 0; ok && i < runs.size();) {
        std::size_t j = i + 1;
        std::int64_t data = runs[i].length;
        while (j < runs.size() && runs[j - 1].length < least && runs[j].length < least && data < most &&
               runs[j].from >= runs[j - 1].from + runs[j - 1].length &&
               runs[j].from - (runs[j - 1].from + runs[j - 1].length) <= gap)
            data += runs[j++].length;
        if (j == i + 1) {
            ok = MixedRun(b, p, in, out, runs[i], least, 1 << 20, false);
            i = j;
            continue;
        }
        ok = b.Flush(out);
        std::int64_t mapStart = runs[i].from / 4096 * 4096, end = runs[j - 1].from + runs[j - 1].length;
        auto length = static_cast<std::size_t>(end - mapStart);
        const unsigned char *base = nullptr;
        void *map = MAP_FAILED;
        if (how == SpanBy::Read) {
            // The span read whole into one buffer, used again for every run.
            span.resize(std::max(span.size(), length));
            ok = ok && pread(in, span.data(), length, mapStart) == static_cast<ssize_t>(length);
            base = span.data() - mapStart;
        } else {
            map = mmap(nullptr, length, PROT_READ, MAP_SHARED | (how == SpanBy::MappedPopulated ? MAP_POPULATE : 0),
                       in, mapStart);
            if (map == MAP_FAILED)
                return false;
            base = static_cast<unsigned char *>(map) - mapStart;
        }
        std::vector<iovec> iov;
        for (std::size_t k = i; k < j; ++k)
            iov.push_back({const_cast<unsigned char *>(base + runs[k].from), static_cast<std::size_t>(runs[k].length)});
        ok = ok && WriteVectors(out, iov);
        b.outPos += data;
        if (map != MAP_FAILED)
            munmap(map, length);
        i = j;
    }
    close(p[0]);
    close(p[1]);
    return ok && b.Flush(out);
}

double CpuMs(const rusage &a, const rusage &b)
{
    auto ms = [](const timeval &t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(b.ru_utime) - ms(a.ru_utime) + ms(b.ru_stime) - ms(a.ru_stime);
}

struct Way {
    std::string name;
    std::function<bool(int in, int out, const std::vector<Run> &)> copy; // in-process
    bool process = false;                                                  // else: /bin/cp
    std::vector<double> wall, cpu;
};

bool RunCp(const std::string &from, const std::string &to)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/cp", "cp", from.c_str(), to.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string g_only;

int Compare(const char *title, const std::string &src, const std::string &dir, int reps)
{
    std::vector<Run> runs = RunsOf(src);
    std::int64_t bytes = 0;
    for (const Run &r : runs)
        bytes += r.length;
    const std::size_t K = 1024;
    // The copy, and some to spare.
    std::size_t takes = static_cast<std::size_t>(bytes) + (64u << 20);
    std::vector<Way> ways;
    auto add = [&ways](std::string name, std::function<bool(int, int, const std::vector<Run> &)> copy) {
        if (name.find(g_only) != std::string::npos)
            ways.push_back(Way{std::move(name), std::move(copy), false, {}, {}});
    };
    ways.push_back(Way{"cp (a process)", nullptr, true, {}, {}});
    add("whole-file copy_file_range", [](int in, int out, const std::vector<Run> &) {
                        struct stat st;
                        return fstat(in, &st) == 0 && KernelRange(in, 0, out, st.st_size);
                    });
    add("copy_file_range per run", KernelEachRun);
    for (std::size_t size : {16 * K, 128 * K, 256 * K, 1024 * K})
        add("blocks of " + std::to_string(size / K) + " KiB, pread",
                        [size](int in, int out, const std::vector<Run> &r) { return Gathered(in, out, r, size); });
    for (std::size_t size : {16 * K, 256 * K})
        add("blocks of " + std::to_string(size / K) + " KiB, read window",
                        [size](int in, int out, const std::vector<Run> &r) { return Windowed(in, out, r, size); });
    add("256 KiB blocks, kernel where aligned", [&](int in, int out, const std::vector<Run> &r) {
                        return KernelWhereAligned(in, out, r, 256 * K, 256 * K);
                    });
    add("pread+write per run, 128 KiB", [&](int in, int out, const std::vector<Run> &r) {
                        return PreadWriteEachRun(in, out, r, 128 * K);
                    });
    add("mmap, one write per run", [&](int in, int out, const std::vector<Run> &r) {
                        return Mapped(in, out, r, 0, false);
                    });
    add("mmap, writev of 256 KiB", [&](int in, int out, const std::vector<Run> &r) {
                        return Mapped(in, out, r, 256 * K, true);
                    });
    add("splice through a 1 MiB pipe", [&](int in, int out, const std::vector<Run> &r) {
                        return Spliced(in, out, r, 1024 * K);
                    });
    for (std::size_t size : {64 * K, 256 * K})
        add("splice through a " + std::to_string(size / K) + " KiB pipe",
            [=](int in, int out, const std::vector<Run> &r) { return Spliced(in, out, r, size); });
    for (std::size_t size : {64 * K, 256 * K})
        add("blocks of " + std::to_string(size / K) + " KiB, splice from 64 KiB", [=](int in, int out, const std::vector<Run> &r) {
            return Mixed(in, out, r, size, 64 * K, 1024 * K, false);
        });
    // As the builder does it: 256 KiB blocks read straight from the source
    // for runs under 64 KiB; whole pages of longer runs by the kernel when
    // in step with the page grid, spliced through a 1 MiB pipe when not.
    // Also with the output given its final size first, as allocated space
    // or as space reserved past the end, and with the source read ahead as
    // sequential.
    auto builder = [=](int in, int out, const std::vector<Run> &r) { return Mixed(in, out, r, 256 * K, 64 * K, 1024 * K, true); };
    add("as the builder: blocks, kernel in step, else splice", builder);
    add("as the builder, no kernel: splice every long run", [=](int in, int out, const std::vector<Run> &r) {
        return Mixed(in, out, r, 256 * K, 64 * K, 1024 * K, false);
    });
    for (std::size_t least : {16 * K, 32 * K, 128 * K})
        add("as the builder, long runs from " + std::to_string(least / K) + " KiB", [=](int in, int out, const std::vector<Run> &r) {
            return Mixed(in, out, r, 256 * K, static_cast<std::int64_t>(least), 1024 * K, true);
        });
    add("as the builder, 64 KiB pipe", [=](int in, int out, const std::vector<Run> &r) {
        return Mixed(in, out, r, 256 * K, 64 * K, 64 * K, true);
    });
    add("as the builder, 1 MiB blocks", [=](int in, int out, const std::vector<Run> &r) {
        return Mixed(in, out, r, 1024 * K, 64 * K, 1024 * K, true);
    });
    // As the builder now: runs under a quarter megabyte a few bytes apart
    // written from the mapped source, the rest as before (ext4: no kernel
    // copy), with the output's size reserved; and with only runs under
    // 64 KiB gathered, as it was.
    auto gathered = [=](int in, int out, const std::vector<Run> &r) {
        return fallocate(out, FALLOC_FL_KEEP_SIZE, 0, 12 + bytes) == 0 &&
               GatherWhereGapped(in, out, r, 256 * K, 4096, 4096 * K, SpanBy::MappedPopulated);
    };
    add("as the builder now: gaps mapped, fallocate", gathered);
    add("gaps mapped under 64 KiB, fallocate", [=](int in, int out, const std::vector<Run> &r) {
        return fallocate(out, FALLOC_FL_KEEP_SIZE, 0, 12 + bytes) == 0 &&
               GatherWhereGapped(in, out, r, 64 * K, 4096, 4096 * K, SpanBy::MappedPopulated);
    });
    // The same runs read whole into one buffer and written from it: a
    // second copy of their bytes, but no pages mapped and unmapped.
    for (std::int64_t most : {256 * K, 1024 * K, 4096 * K})
        add("gaps read, spans of " + std::to_string(most / K) + " KiB, fallocate",
            [=](int in, int out, const std::vector<Run> &r) {
                return fallocate(out, FALLOC_FL_KEEP_SIZE, 0, 12 + bytes) == 0 &&
                       GatherWhereGapped(in, out, r, 64 * K, 4096, most, SpanBy::Read);
            });
    add("gaps mapped, pages faulted in as read", [=](int in, int out, const std::vector<Run> &r) {
        return GatherWhereGapped(in, out, r, 64 * K, 4096, 4096 * K, SpanBy::Mapped);
    });
    add("gaps mapped, 1 MiB at most", [=](int in, int out, const std::vector<Run> &r) {
        return GatherWhereGapped(in, out, r, 64 * K, 4096, 1024 * K, SpanBy::MappedPopulated);
    });
    add("gaps mapped, no fallocate", [=](int in, int out, const std::vector<Run> &r) {
        return GatherWhereGapped(in, out, r, 64 * K, 4096, 4096 * K, SpanBy::MappedPopulated);
    });
    for (int mode : {0, FALLOC_FL_KEEP_SIZE})
        add(mode ? "as the builder, fallocate keeping the size" : "as the builder, fallocate to the size",
            [=](int in, int out, const std::vector<Run> &r) {
                return fallocate(out, mode, 0, 12 + bytes) == 0 && builder(in, out, r);
            });
    add("as the builder, source advised sequential", [=](int in, int out, const std::vector<Run> &r) {
        return posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL) == 0 && builder(in, out, r);
    });
    std::string out = dir + "/copy.out";
    for (int rep = 0; rep < reps; ++rep)
        for (Way &w : ways) {
            // Each way starts with the last one's output gone and nothing
            // waiting to be written back, which would otherwise slow it.
            std::remove(out.c_str());
            Settle(dir);
            TouchFreeMemory(takes);
            rusage r0, r1;
            bool ok;
            auto t0 = std::chrono::steady_clock::now();
            if (w.process) {
                getrusage(RUSAGE_CHILDREN, &r0);
                ok = RunCp(src, out);
                getrusage(RUSAGE_CHILDREN, &r1);
            } else {
                getrusage(RUSAGE_SELF, &r0);
                int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
                int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                ok = in >= 0 && fd >= 0 && w.copy(in, fd, runs);
                ok = close(fd) == 0 && ok;
                close(in);
                getrusage(RUSAGE_SELF, &r1);
            }
            w.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            w.cpu.push_back(CpuMs(r0, r1));
            if (!ok) {
                std::fprintf(stderr, "%s failed\n", w.name.c_str());
                return 1;
            }
        }
    std::remove(out.c_str());
    double cpWall = Of(ways[0].wall).median, cpCpu = Of(ways[0].cpu).median;
    std::printf("%s: %zu runs, %lld bytes, %d interleaved repetitions (ms; ratios of medians to cp)\n", title, runs.size(),
                static_cast<long long>(bytes), reps);
    std::printf("  %-38s %9s %9s %9s %6s %9s %6s\n", "", "min", "median", "max", "x cp", "cpu med", "x cp");
    for (Way &w : ways) {
        Stats s = Of(w.wall), c = Of(w.cpu);
        std::printf("  %-38s %9.2f %9.2f %9.2f %6.2f %9.2f %6.2f\n", w.name.c_str(), s.min, s.median, s.max,
                    s.median / cpWall, c.median, c.median / cpCpu);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? std::atoi(argv[1]) : 11;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    g_only = argc > 3 ? argv[3] : "";
    std::string tmpl = dir + "/drelko-copy-bench-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return 2;
    dir = tmpl;
    std::string big = dir + "/spaced.wad";
    if (!MakeSpacedWad(big.c_str(), 1000, 1L << 20, 1))
        return 2;
    int status = Compare("freedoom2.wad", "/usr/share/games/doom/freedoom2.wad", dir, reps * 3);
    status |= Compare("1,000 entries of 1 MiB a byte apart", big, dir, reps);
    // The same, each entry where the output will have it in its page.
    if (!MakeSpacedWad(big.c_str(), 1000, 1L << 20, 4096))
        return 2;
    status |= Compare("1,000 entries of 1 MiB a page apart", big, dir, reps);
    std::remove(big.c_str());
    rmdir(dir.c_str());
    return status;
}
