#pragma once
// The measured batch removal every cleaner shares: a list of items whose sizes were measured
// when they were found, removed one by one through the guarded removal, with the terminal's
// verbose line and progress bar when asked for. A failed item is listed and the batch goes on.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "deletion/clean_result.h"
#include "deletion/deletion.h"

namespace brimlock {

// Where terminal flows write: verbose lines to `out`, the progress bar to `err`.
struct TerminalStreams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Both streams to /dev/null: for the same flows run on behalf of a screen, where nobody reads
// a terminal and a server's log should not fill with progress lines.
TerminalStreams quiet_streams();

struct RemovalItem {
  std::string path;    // as the file system takes it
  std::string shown;   // as messages and removed_paths show it
  uint64_t size = 0;   // measured when found; what the result counts, dry run or not
};

// When the batch draws a progress bar on `streams.err`.
enum class BatchProgress { Never, WhenVerbose, Always };

// Removes the items in order. Each counts its measured size when its removal succeeds (or,
// in a dry run, passes the checks); a failure adds "Failed to remove <shown>: <reason>".
CleanResult remove_items(std::span<const RemovalItem> items, const RemoveOptions& options, TerminalStreams streams = {},
                         BatchProgress progress = BatchProgress::Never);

// The verbose line of every terminal cleaner: "[DRY RUN]" in yellow or "Removing" in red, the
// path and its size; colour only when a terminal reads it.
void print_removal_line(std::FILE* out, bool dry_run, const std::string& path, uint64_t size);

}  // namespace brimlock
