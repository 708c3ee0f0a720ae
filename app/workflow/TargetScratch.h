#pragma once

class FSManager;

// Removes the picked files kept in the "target" scratch folder of the documents directory (the
// folder goes with them; the next pick makes it again). Failures are ignored. Disk work: call it
// off the main thread.
void removeTargetScratch(const FSManager& files);
