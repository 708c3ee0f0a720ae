#include "video/LargeBlocks.h"

#include <malloc.h>

#include <mutex>

namespace pellora::video {

void keepLargeBlocks() {
    static std::once_flag once;
    std::call_once(once, [] {
        // By default every block above a few MiB is mapped on allocation and unmapped on free, so
        // each swap touches its temporaries' pages afresh: page faults cost more than the swap's
        // arithmetic on a 1080p picture. Blocks up to 32 MiB (a float plane of a 1920 px frame)
        // come from the heap instead, and up to 128 MiB of free heap stays mapped.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
    });
}

void releaseFreeBlocks() {
    malloc_trim(0);
}

} // namespace pellora::video
