#pragma once
// The facade's process-wide state. One thread writes each flag and others
// poll it, so every flag is atomic.
#include <atomic>

class OrxInterfaceImpl;

namespace facade {

// The one facade of the process.
extern std::atomic<OrxInterfaceImpl*> mmi;
// Background processing runs; cleared by the workers' last report.
extern std::atomic<bool> processing;
extern std::atomic<bool> syncing;
extern std::atomic<bool> stopSyncing;
// Processing was stopped finally: no facade can be created any more.
extern std::atomic<bool> alldone;
extern std::atomic<int> initError;

}  // namespace facade
