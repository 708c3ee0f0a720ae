#pragma once

namespace pellora::video {

// Keeps the large blocks a swap frees (whole pictures, float planes) in the process for the next
// swap instead of giving them back to the system at once. Process-wide; safe to call repeatedly.
void keepLargeBlocks();

// Gives the heap's free pages back to the system: the main heap's top, and whole pages inside
// free blocks of every thread's arena (the free top of another thread's arena stays). For the
// start of a long piece of work whose blocks differ from what came before (a video swap), so
// that what others left free is not added to its own highest, and once it has settled, for what
// its own start left. Pages given back are faulted in again when reused: not for every frame.
void releaseFreeBlocks();

} // namespace pellora::video
