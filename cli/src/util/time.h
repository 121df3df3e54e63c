#pragma once
// Clocks and local-time text.

#include <cstdint>
#include <ctime>
#include <string>

namespace brimlock {

// Whole milliseconds of a monotonic clock; only differences mean anything.
uint64_t monotonic_ms();

// Seconds since the Unix epoch, now.
int64_t unix_now();

// `when` in local time formatted with strftime's `pattern` (e.g. "%Y-%m-%d %H:%M:%S"). The
// time zone is read from TZ at every call, so a changed TZ takes effect at once.
std::string format_local_time(std::time_t when, const char* pattern);

}  // namespace brimlock
