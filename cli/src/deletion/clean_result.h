#pragma once
// Records shared by every cleaner: what a clean did, and how a terminal clean is to run.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "deletion/deletion.h"

namespace brimlock {

struct CleanResult {
  uint64_t items_removed = 0;
  uint64_t bytes_freed = 0;               // counted before removal
  // Of those, what went to the Trash: moved, not freed, until the Trash is emptied. The rest
  // was deleted for good (or, in a dry run, would be removed).
  uint64_t items_trashed = 0;
  uint64_t bytes_trashed = 0;
  std::vector<std::string> errors;        // one message per failed item
  std::vector<std::string> removed_paths;  // in the order handled

  // Adds another result: counts and bytes summed, lists appended in order.
  void add(const CleanResult& other);
  nlohmann::ordered_json to_json() const;
};

// What a clean did, in the words the user must read, sizes as format_size_terminal writes them:
// what went to the Trash was moved, not freed, until the Trash is emptied. "Would free 3.2 MiB"
// (a dry run of `removed` bytes), "Freed 3.2 MiB", "Moved 3.2 MiB to the Trash; empty the Trash
// to free the space", "Freed 1.0 MiB and moved 3.2 MiB to the Trash; empty the Trash to free
// the space".
std::string outcome_sentence(uint64_t removed, uint64_t trashed, bool dry_run);
// The same sentence with sizes written by `size_text` (the terminal subcommands write "KiB").
std::string outcome_sentence(uint64_t removed, uint64_t trashed, bool dry_run, std::string (*size_text)(uint64_t));
inline std::string outcome_sentence(const CleanResult& r, bool dry_run) {
  return outcome_sentence(r.bytes_freed, r.bytes_trashed, dry_run);
}

struct CacheCleanOptions {
  std::optional<uint32_t> min_age_days{};
  bool dry_run = false;
  bool verbose = false;
  bool use_trash = true;

  RemoveOptions removal() const { return {.dry_run = dry_run, .use_trash = use_trash, .verbose = verbose}; }
};

}  // namespace brimlock
