#pragma once
// How the long-running front doors (serve, the window) stop, whatever asked them to (SIGTERM,
// SIGINT, the window closing): no call is taken any more, running scans and cleans are told to
// stop, every running program is killed together with its process group, and the work under
// way gets a bounded time to return. Only once it has returned may the objects it uses be torn
// down, in the reverse order of their creation; otherwise the process ends at once, without
// running the destructors that could pull those objects from under it.

#include <chrono>

#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "shell/serial_executor.h"

namespace brimlock {

// How long running work gets to return once told to stop.
inline constexpr std::chrono::milliseconds kWorkGrace{2000};

// Stops all work behind `dispatcher`: closes it, cancels usage scans and clean runs, kills
// every running program. Answers true when the main executor and both pools are idle by
// `deadline`; false when some body still runs, and then the caller must not destroy anything
// that body could use (end_process_now() is the way out). Idempotent.
bool stop_all_work(Dispatcher& dispatcher, Runtime& runtime, SerialExecutor& main,
                   std::chrono::steady_clock::time_point deadline);

// Ends the process at once with `status` after flushing the standard streams; no destructor
// or exit handler runs.
[[noreturn]] void end_process_now(int status);

}  // namespace brimlock
