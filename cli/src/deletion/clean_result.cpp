#include "deletion/clean_result.h"

namespace brimlock {

void CleanResult::add(const CleanResult& other) {
  items_removed += other.items_removed;
  bytes_freed += other.bytes_freed;
  errors.insert(errors.end(), other.errors.begin(), other.errors.end());
  removed_paths.insert(removed_paths.end(), other.removed_paths.begin(), other.removed_paths.end());
}

nlohmann::ordered_json CleanResult::to_json() const {
  return {{"items_removed", items_removed},
          {"bytes_freed", bytes_freed},
          {"errors", errors},
          {"removed_paths", removed_paths}};
}

}  // namespace brimlock
