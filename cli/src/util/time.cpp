/*
 * Reads the steady and system clocks and renders a time as local text.
 */
#include "util/time.h"

#include <chrono>
#include <mutex>

namespace brimlock {

uint64_t monotonic_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string format_local_time(std::time_t when, const char* pattern) {
  // tzset() rewrites process-wide state; keep concurrent callers from racing on it.
  static std::mutex tz_mutex;
  std::tm tm{};
  {
    std::lock_guard lock(tz_mutex);
    // localtime_r need not reread TZ itself, hence this call first.
    tzset();
    localtime_r(&when, &tm);
  }
  char buf[256];
  // Text over 255 bytes makes strftime return 0, so the result is then empty.
  const size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

}  // namespace brimlock
