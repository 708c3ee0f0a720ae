#pragma once

namespace pellora::video {

// Keeps the large blocks a swap frees (whole pictures, float planes) in the process for the next
// swap instead of giving them back to the system at once. Process-wide; safe to call repeatedly.
void keepLargeBlocks();

} // namespace pellora::video
