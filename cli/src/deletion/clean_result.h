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
  std::vector<std::string> errors;        // one message per failed item
  std::vector<std::string> removed_paths;  // in the order handled

  // Adds another result: counts and bytes summed, lists appended in order.
  void add(const CleanResult& other);
  nlohmann::ordered_json to_json() const;
};

struct CacheCleanOptions {
  std::optional<uint32_t> min_age_days{};
  bool dry_run = false;
  bool verbose = false;
  bool use_trash = true;

  RemoveOptions removal() const { return {.dry_run = dry_run, .use_trash = use_trash, .verbose = verbose}; }
};

}  // namespace brimlock
