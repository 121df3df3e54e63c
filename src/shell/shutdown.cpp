#include "shell/shutdown.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "artifacts/cleaning.h"
#include "usage/usage_scan.h"
#include "util/process.h"

namespace brimlock {

bool stop_all_work(Dispatcher& dispatcher, Runtime& runtime, SerialExecutor& main,
                   std::chrono::steady_clock::time_point deadline) {
  dispatcher.close();
  cancel_usage_scans();
  cancel_cleanup();
  // A body waiting for a program (a slow git push, say) returns as soon as it is killed.
  stop_all_processes();
  const bool main_idle = main.wait_idle(deadline);
  const bool pools_idle = runtime.wait_idle(deadline);
  return main_idle && pools_idle;
}

void end_process_now(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace brimlock
