#include "deletion/batch.h"

#include "config/keep_list.h"

#include "util/term.h"

#include <unistd.h>

#include <optional>

#include "util/progress_bar.h"
#include "util/size_text.h"
#include "util/text.h"

namespace brimlock {

TerminalStreams quiet_streams() {
  // Opened once and never closed: cleaners on several threads may write to it at any time.
  static std::FILE* const sink = [] {
    std::FILE* f = std::fopen("/dev/null", "we");
    return f ? f : stderr;
  }();
  return {.out = sink, .err = sink};
}

void print_removal_line(std::FILE* out, bool dry_run, const std::string& path, uint64_t size) {
  const bool colour = colour_wanted(out);
  const char* label = dry_run ? "[DRY RUN]" : "Removing";
  const char* on = dry_run ? "\x1b[33m" : "\x1b[31m";
  std::fprintf(out, "%s%s%s %s (%s)\n", colour ? on : "", label, colour ? "\x1b[0m" : "",
               escaped_text(path).c_str(), format_size_terminal(size).c_str());
}

CleanResult remove_items(std::span<const RemovalItem> items, const RemoveOptions& options, TerminalStreams streams,
                         BatchProgress progress) {
  CleanResult result;
  if (items.empty()) return result;
  std::optional<ProgressBar> bar;
  if (progress == BatchProgress::Always || (progress == BatchProgress::WhenVerbose && options.verbose)) {
    bar.emplace(items.size(), streams.err);
  }
  // What the user keeps is passed over, not failed: it stays because they said so.
  const std::vector<std::string> kept = options.honour_keep ? kept_places() : std::vector<std::string>{};
  for (const RemovalItem& item : items) {
    if (bar) bar->set_message("Cleaning " + escaped_text(item.shown));
    if (auto conflict = keep_conflict(item.path, kept)) {
      if (options.verbose) {
        std::fprintf(streams.out, "Keeping %s (%s)\n", escaped_text(item.shown).c_str(),
                     conflict->kind == KeepConflict::Kept ? "on the keep list" : "holds a kept path");
      }
      if (bar) bar->inc();
      continue;
    }
    if (options.verbose) print_removal_line(streams.out, options.dry_run, item.shown, item.size);
    if (auto removed = remove_checked(item.path, options)) {
      result.items_removed += 1;
      result.bytes_freed += item.size;
      if (options.use_trash && !options.dry_run) {
        result.items_trashed += 1;
        result.bytes_trashed += item.size;
      }
      result.removed_paths.push_back(item.shown);
    } else {
      result.errors.push_back("Failed to remove " + item.shown + ": " + removed.error());
    }
    if (bar) bar->inc();
  }
  if (bar) bar->finish_with_message("Done");
  if (options.verbose) std::fflush(streams.out);
  return result;
}

}  // namespace brimlock
