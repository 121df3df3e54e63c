#pragma once
// Records shared by every cleaner: what a clean did, and how a cache clean is to run.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  std::optional<uint32_t> min_age_days;
  bool dry_run = false;
  bool verbose = false;
  bool use_trash = true;
};

// One measured cache location of a developer tool or model store.
struct DevToolCachePath {
  std::string path;
  uint64_t size_bytes = 0;
  std::string description;
  std::string category;
  bool safe_to_clean = false;

  nlohmann::ordered_json to_json() const;
};

// How core operations report progress without knowing who listens: the command channel passes
// its event bus in, terminal flows and tests pass their own.
using EmitFn = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

}  // namespace brimlock
