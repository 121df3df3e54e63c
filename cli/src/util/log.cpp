#include "util/log.h"

#include <unistd.h>

#include <string>

namespace brimlock {

void log_line(std::string_view message) {
  std::string line = "brimlock: ";
  line += message;
  line += '\n';
  // One write per line, so lines from several threads never interleave.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace brimlock
