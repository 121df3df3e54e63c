#include "deletion/clean_result.h"

#include <algorithm>

#include "util/size_text.h"

namespace brimlock {

void CleanResult::add(const CleanResult& other) {
  items_removed += other.items_removed;
  bytes_freed += other.bytes_freed;
  items_trashed += other.items_trashed;
  bytes_trashed += other.bytes_trashed;
  errors.insert(errors.end(), other.errors.begin(), other.errors.end());
  removed_paths.insert(removed_paths.end(), other.removed_paths.begin(), other.removed_paths.end());
}

nlohmann::ordered_json CleanResult::to_json() const {
  nlohmann::ordered_json j = {{"items_removed", items_removed},
                               {"bytes_freed", bytes_freed},
                               {"errors", errors},
                               {"removed_paths", removed_paths}};
  // Only a clean that moved something to the Trash says so; every other answer keeps its shape.
  if (items_trashed > 0 || bytes_trashed > 0) {
    j["items_trashed"] = items_trashed;
    j["bytes_trashed"] = bytes_trashed;
  }
  return j;
}

std::string outcome_sentence(uint64_t removed, uint64_t trashed, bool dry_run) {
  return outcome_sentence(removed, trashed, dry_run, [](uint64_t bytes) { return format_size_terminal(bytes); });
}

std::string outcome_sentence(uint64_t removed, uint64_t trashed, bool dry_run, std::string (*size_text)(uint64_t)) {
  if (dry_run) return "Would free " + size_text(removed);
  trashed = std::min(trashed, removed);
  const uint64_t freed = removed - trashed;
  const std::string moved = size_text(trashed) + " to the Trash; empty the Trash to free the space";
  if (trashed == 0) return "Freed " + size_text(freed);
  if (freed == 0) return "Moved " + moved;
  return "Freed " + size_text(freed) + " and moved " + moved;
}

}  // namespace brimlock
