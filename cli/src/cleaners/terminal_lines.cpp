/*
 * Writes one item's line to the given stream, asking isatty about that same stream, so output sent
 * to a file or pipe gets no colour codes added.
 */
#include "cleaners/terminal_lines.h"

#include <unistd.h>

#include "catalogue.h"

namespace brimlock {

void print_removal_line(std::FILE* out, bool dry_run, const std::string& path, uint64_t size) {
  const bool colour = isatty(fileno(out)) != 0;
  const char* label = dry_run ? "[DRY RUN]" : "Removing";
  const char* on = dry_run ? "\x1b[33m" : "\x1b[31m";
  std::fprintf(out, "%s%s%s %s (%s)\n", colour ? on : "", label, colour ? "\x1b[0m" : "", path.c_str(),
               format_size_terminal(size).c_str());
}

}  // namespace brimlock
