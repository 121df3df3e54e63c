/*
 * Decides on colour from the environment first and the stream's descriptor last, so either
 * variable can veto a real terminal.
 */
#include "util/term.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace brimlock {

bool is_terminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }

bool colour_wanted(std::FILE* stream) {
  const char* no_colour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  if (no_colour != nullptr && no_colour[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return is_terminal(stream);
}

}  // namespace brimlock
