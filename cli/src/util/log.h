#pragma once
// The app's log: one line per event worth knowing that has no answer to travel in (a listener
// that failed, a scan that could not read everything), on stderr, where the terminal, the
// service manager's journal and the test runner all find it. Safe from any thread.

#include <string_view>

namespace brimlock {

// Writes "brimlock: <message>" and a newline to stderr in one write.
void log_line(std::string_view message);

}  // namespace brimlock
