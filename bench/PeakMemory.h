#pragma once

// What the process's resident memory is made of at its highest: sampled every few milliseconds
// by a thread of its own, the sample with the most resident pages split into file pages (the
// libraries' code and data) and anonymous ones, and the heap's own account at that moment (what
// is in use, what is free but kept, the large blocks mapped on their own).

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace pellora::bench {

struct MemorySplit {
    double residentMiB = 0;
    double filesMiB = 0;     // the libraries' pages (and any other mapped file)
    double anonymousMiB = 0; // the heap, the threads' stacks, anything mapped privately
    double heapInUseMiB = 0;
    double heapFreeMiB = 0;  // free in the arenas, kept for the next blocks
    double heapMappedMiB = 0; // blocks above the mapping threshold, each mapped on its own
    // The next two come from the highest sample at most 100 ms before this one.
    // Each glibc arena's pages taken from the system and what of them sits free in its bins (its
    // top not counted), "nr taken/free" in MiB: which threads' heaps keep free blocks.
    std::string arenas;
    // "size:resident" in MiB of the main heap, then of every other private anonymous mapping
    // with 2 MiB or more resident (a thread's arena, a block mapped on its own).
    std::string mappings;
    double seconds = 0; // when, from the start or the last reset
};

inline std::string largeMappings() {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) {
        return {};
    }
    std::string summary;
    char line[512];
    double sizeMiB = 0, heapMiB = 0, heapResidentMiB = 0;
    std::string name;
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long from = 0, to = 0;
        char path[256] = "";
        long kb = 0;
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %255s", &from, &to, path) >= 2) {
            sizeMiB = static_cast<double>(to - from) / (1 << 20);
            name = path;
        } else if (std::sscanf(line, "Rss: %ld kB", &kb) == 1 && name == "[heap]") {
            heapMiB += sizeMiB;
            heapResidentMiB += kb / 1024.0;
        } else if (std::sscanf(line, "Rss: %ld kB", &kb) == 1 && kb >= 2048 && name.empty()) {
            char entry[64];
            std::snprintf(entry, sizeof entry, ", %.0f:%.0f", sizeMiB, kb / 1024.0);
            summary += entry;
        }
    }
    char heap[64];
    std::snprintf(heap, sizeof heap, "the main heap %.0f:%.0f", heapMiB, heapResidentMiB);
    summary = heap + summary;
    std::fclose(smaps);
    return summary;
}

// The arenas' figures from glibc's own report of them.
inline std::string arenaSummary() {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (out == nullptr) {
        return {};
    }
    malloc_info(0, out);
    std::fclose(out);
    const std::string report(text, length);
    std::free(text);
    std::string summary;
    constexpr double mib = 1.0 / (1 << 20);
    for (size_t at = report.find("<heap nr="); at != std::string::npos;
         at = report.find("<heap nr=", at + 1)) {
        const size_t end = report.find("</heap>", at);
        const std::string heap = report.substr(at, end - at);
        const auto size = [&](const std::string& type) {
            const size_t found = heap.find("<total type=\"" + type + "\"");
            if (found == std::string::npos) {
                return 0.0;
            }
            const size_t value = heap.find("size=\"", found);
            return std::atof(heap.c_str() + value + 6);
        };
        const std::string currentKey = "<system type=\"current\" size=\"";
        const size_t current = heap.find(currentKey);
        const double system = current == std::string::npos
                                  ? 0.0
                                  : std::atof(heap.c_str() + current + currentKey.size());
        char line[64];
        std::snprintf(line, sizeof line, "%s%s %.0f/%.0f", summary.empty() ? "" : ", ",
                      heap.substr(10, heap.find('"', 10) - 10).c_str(), system * mib,
                      (size("fast") + size("rest")) * mib);
        summary += line;
    }
    return summary;
}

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
        started_ = std::chrono::steady_clock::now();
        detailed_ = {};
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
        const auto now = std::chrono::steady_clock::now();
        // Reading every arena and mapping takes milliseconds: done at most every 100 ms, so the
        // bench's own work does not swell the process's CPU; kept from the last time otherwise.
        std::string arenas = std::move(highest_.arenas);
        std::string mappings = std::move(highest_.mappings);
        if (now - detailed_ >= std::chrono::milliseconds(100)) {
            detailed_ = now;
            arenas = arenaSummary();
            mappings = largeMappings();
        }
        highest_ = {.residentMiB = resident * pageMiB,
                    .filesMiB = shared * pageMiB,
                    .anonymousMiB = (resident - shared) * pageMiB,
                    .heapInUseMiB = static_cast<double>(heap.uordblks) * mib,
                    .heapFreeMiB = static_cast<double>(heap.fordblks) * mib,
                    .heapMappedMiB = static_cast<double>(heap.hblkhd) * mib,
                    .arenas = std::move(arenas),
                    .mappings = std::move(mappings),
                    .seconds = std::chrono::duration<double>(now - started_).count()};
    }

    MemorySplit highest_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point detailed_;
    std::jthread sampler_;
};

} // namespace pellora::bench
