#pragma once

namespace pellora::video {

// Keeps the large blocks a swap frees (whole pictures, float planes) in the process for the next
// swap instead of giving them back to the system at once. Process-wide; safe to call repeatedly.
void keepLargeBlocks();

// Gives every free page of the heap back to the system, in every thread's arena: for the start
// and the end of a long piece of work whose blocks differ from what came before (a video swap),
// so that what others left free is not added to its own highest, nor its own kept afterwards.
void releaseFreeBlocks();

} // namespace pellora::video
