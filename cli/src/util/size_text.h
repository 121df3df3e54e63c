#pragma once
// How sizes read: the desktop commands' text and the terminal's.

#include <cstdint>
#include <string>

namespace brimlock {

// Size text of the desktop commands: 1024-based "B", "KB", "MB", "GB" with two decimals; GB is
// the largest unit.
std::string format_size(std::uint64_t bytes);

// Size text of terminal output: one decimal and "kiB", "MiB", ... where the unit is picked by
// powers of 1000 but the value is divided by powers of 1024.
std::string format_size_terminal(std::uint64_t bytes);

}  // namespace brimlock
