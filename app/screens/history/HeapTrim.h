#pragma once

// Gives the heap's free pages back to the system a second after the last call (on the main
// thread). Decoders free their frames into heaps the C library keeps for the threads they ran
// on; as thumbnails are decoded and players come and go while the user scrolls, that memory
// would stay with the app for good.
void trimHeapSoon();
