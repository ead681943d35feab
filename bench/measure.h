// What the benchmarks share: the process's memory as the kernel reports it,
// and min, median and max of a set of timings.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

struct Stats {
    double min, median, max;
};
inline Stats Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return Stats{v.front(), v[v.size() / 2], v.back()};
}
