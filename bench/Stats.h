#pragma once

// What every bench reports: medians and percentiles of its timings, timings of a piece of work,
// and the process's memory.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace pellora::bench {

// The value below which `fraction` of the values lie (0.5: the median); 0 for no values.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    const auto at = static_cast<size_t>(fraction * static_cast<double>(values.size()));
    return values[std::min(values.size() - 1, at)];
}

inline double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

inline double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// CPU time of the whole process (every thread), which a loaded machine disturbs far less than
// the wall clock.
inline double cpuMilliseconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// CPU time of the calling thread alone.
inline double threadCpuMilliseconds() {
    return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
}

// This process's memory in KiB: resident, and proportional (shared pages split among the
// processes that map them); 0 where the kernel does not tell.
struct Memory {
    long rssKiB = 0;
    long pssKiB = 0;
};

inline Memory memoryNow() {
    Memory memory;
    std::ifstream rollup("/proc/self/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        std::istringstream fields(line);
        std::string name;
        long kib = 0;
        fields >> name >> kib;
        if (name == "Rss:")
            memory.rssKiB = kib;
        else if (name == "Pss:")
            memory.pssKiB = kib;
    }
    return memory;
}

} // namespace pellora::bench
