// What the benchmarks share: the process's memory as the kernel reports it,
// and min, median and max of a set of timings.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Writes back what the file system of `dir` holds dirty, so that a timed
// case does not pay for the one before it.
inline void Settle(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

// On a virtual machine that hands free memory back to its host (free page
// reporting), the first write to each page taken back costs a fault in the
// host: here a gigabyte of new page cache took 3 to 4 s instead of 0.5 s,
// depending only on how long the memory had lain free. Memory touched and
// freed just before a case is not handed back for a while (2 s), so every
// case finds the memory it takes as every other did. `bytes` is what the
// case may take: its output, and a file it replaces.
inline void TouchFreeMemory(std::size_t bytes)
{
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    for (std::size_t i = 0; i < bytes; i += 4096)
        static_cast<volatile char *>(p)[i] = 1;
    munmap(p, bytes);
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
inline long VmKiB(const char *field)
{
    long value = -1;
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, std::strlen(field)) == 0)
                value = std::strtol(line + std::strlen(field), nullptr, 10);
        std::fclose(f);
    }
    return value;
}

// CPU time, user and system, of this process and of the children it has
// waited for, in ms: unlike wall time, it leaves out the waits for a CPU
// that a busy machine adds.
inline double CpuMs()
{
    double ms = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage r;
        getrusage(who, &r);
        ms += static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
              static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
    }
    return ms;
}

// Runs a program in `cwd` to its end, its output discarded. Its peak memory
// in KiB, or -1 unless it exits 0.
inline long RunProgram(std::vector<std::string> args, const std::string &cwd)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

struct Stats {
    double min, median, max;
};
inline Stats Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return Stats{v.front(), v[v.size() / 2], v.back()};
}

// A WAD of `count` entries of `size` bytes, each `gap` bytes after the one
// before: the benchmarks' large case (1,000 entries of 1 MiB a byte apart,
// so that no entry starts at the same place in its page as it lands in the
// output). The data is not all one byte, so no layer can shortcut it. False
// when the file cannot be written whole.
inline bool MakeSpacedWad(const char *path, int count, long size, long gap)
{
    std::FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    auto le = [](unsigned char *p, long v) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(static_cast<unsigned long>(v) >> (8 * i));
    };
    unsigned char head[12] = {'P', 'W', 'A', 'D'};
    le(head + 4, count);
    le(head + 8, 12 + count * (size + gap));
    bool ok = std::fwrite(head, 1, 12, f) == 12;
    std::vector<unsigned char> block(static_cast<std::size_t>(size + gap));
    unsigned x = 12345;
    for (unsigned char &b : block)
        b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
    for (int i = 0; ok && i < count; ++i) {
        block[0] = static_cast<unsigned char>(i); // each entry its own
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    for (int i = 0; ok && i < count; ++i) {
        unsigned char rec[16] = {};
        le(rec, 12 + i * (size + gap));
        le(rec + 4, size);
        std::snprintf(reinterpret_cast<char *>(rec + 8), 8, "E%06d", i % 1000000);
        ok = std::fwrite(rec, 1, 16, f) == 16;
    }
    return std::fclose(f) == 0 && ok;
}

// The directory of `wad` alone, every entry's data left out (size 0, its
// offset kept): a build of it costs what every entry costs besides its
// data. Offsets stay as they were, so that entries are told apart and
// looked up as the whole WAD's are; with every offset 0, a build would pay
// for lookups a real directory never asks for. With `most`, only that many
// of its first records.
inline bool MakeDirectoryOnly(const char *wad, const char *path, long most = -1)
{
    std::FILE *in = std::fopen(wad, "rb");
    if (!in)
        return false;
    unsigned char head[12];
    bool ok = std::fread(head, 1, 12, in) == 12;
    long count = head[4] | head[5] << 8 | head[6] << 16 | static_cast<long>(head[7]) << 24;
    long dir = head[8] | head[9] << 8 | head[10] << 16 | static_cast<long>(head[11]) << 24;
    if (most >= 0 && count > most) {
        count = most;
        for (int i = 0; i < 4; ++i)
            head[4 + i] = static_cast<unsigned char>(count >> (8 * i));
    }
    std::vector<unsigned char> recs(static_cast<std::size_t>(count) * 16);
    ok = ok && std::fseek(in, dir, SEEK_SET) == 0 && std::fread(recs.data(), 1, recs.size(), in) == recs.size();
    std::fclose(in);
    for (std::size_t i = 0; ok && i < recs.size(); i += 16)
        std::memset(&recs[i + 4], 0, 4);
    head[8] = 12;
    head[9] = head[10] = head[11] = 0;
    std::FILE *out = ok ? std::fopen(path, "wb") : nullptr;
    if (!out)
        return false;
    ok = std::fwrite(head, 1, 12, out) == 12 && std::fwrite(recs.data(), 1, recs.size(), out) == recs.size();
    return std::fclose(out) == 0 && ok;
}
