#pragma once

// What the process's resident memory is made of at its highest: sampled every few milliseconds
// by a thread of its own, the sample with the most resident pages split into file pages (the
// libraries' code and data) and anonymous ones, and the heap's own account at that moment (what
// is in use, what is free but kept, the large blocks mapped on their own).

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace pellora::bench {

struct MemorySplit {
    double residentMiB = 0;
    double filesMiB = 0;     // the libraries' pages (and any other mapped file)
    double anonymousMiB = 0; // the heap, the threads' stacks, anything mapped privately
    double heapInUseMiB = 0;
    double heapFreeMiB = 0;  // free in the arenas, kept for the next blocks
    double heapMappedMiB = 0; // blocks above the mapping threshold, each mapped on its own
};

class PeakMemory {
public:
    PeakMemory() { start(); }

    // The split at the highest sample since the start or the last reset.
    MemorySplit highest() {
        stopSampling();
        sample();
        return highest_;
    }

    void reset() {
        stopSampling();
        highest_ = {};
        start();
    }

private:
    void start() {
        sampler_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    void stopSampling() {
        sampler_.request_stop();
        if (sampler_.joinable()) {
            sampler_.join();
        }
    }

    void sample() {
        // statm is cheap to read: resident and file-backed pages. The heap's account (which
        // walks every arena) is taken only when a new highest is reached.
        long pages = 0, resident = 0, shared = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr) {
            return;
        }
        const int read = std::fscanf(statm, "%ld %ld %ld", &pages, &resident, &shared);
        std::fclose(statm);
        const double pageMiB = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
        if (read != 3 || resident * pageMiB <= highest_.residentMiB) {
            return;
        }
        const struct mallinfo2 heap = mallinfo2();
        constexpr double mib = 1.0 / (1 << 20);
        highest_ = {.residentMiB = resident * pageMiB,
                    .filesMiB = shared * pageMiB,
                    .anonymousMiB = (resident - shared) * pageMiB,
                    .heapInUseMiB = static_cast<double>(heap.uordblks) * mib,
                    .heapFreeMiB = static_cast<double>(heap.fordblks) * mib,
                    .heapMappedMiB = static_cast<double>(heap.hblkhd) * mib};
    }

    MemorySplit highest_;
    std::jthread sampler_;
};

} // namespace pellora::bench
