// The system's own identity of a thread, for waiting until a thread that has ended its work
// has also left the process (a std::thread can be joined or detached before that).
#pragma once

#include <cstdint>

namespace lf {

// The calling thread's system id.
uint64_t CurrentSystemThread();

// True when the thread `id` (a CurrentSystemThread() value) no longer runs in this process.
bool SystemThreadGone(uint64_t id);

}  // namespace lf
