#pragma once
// Cleaning the artifacts a user ticked: the estimate, the clean run with its live events, and
// cancellation between items. Every removal goes through the guarded removal.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "deletion/clean_result.h"
#include "util/emit.h"

namespace brimlock {

struct EstimateGroup {
  std::string artifact_type;  // the final path component shared by the group
  uint64_t bytes = 0;
  nlohmann::ordered_json to_json() const;
};

struct CleanupEstimate {
  uint64_t total_bytes = 0;
  uint64_t item_count = 0;
  std::vector<EstimateGroup> by_type;
  nlohmann::ordered_json to_json() const;
};

// Sizes the existing paths (missing ones are left out), grouped by their final component.
CleanupEstimate estimate_cleanup(const std::vector<std::string>& paths);

struct CleanRunOptions {
  bool dry_run = false;
  // The pause after each handled item, which lets the screen draw each step and a cancellation
  // arrive between items.
  std::chrono::milliseconds pause{50};
  // To the Trash or for good; nothing means as the configuration says.
  std::optional<bool> use_trash{};
};

// One clean run over `paths`, in order: emits "clean-started", then per path "clean-progress"
// ("deleting", then "deleted", "skipped" or "error"), and "clean-completed". Stops between
// items when cancel_cleanup() names this run. Never fails as a whole.
CleanResult clean_artifacts(const std::vector<std::string>& paths, const CleanRunOptions& options, const EmitFn& emit);

// Cancels the newest run, if one is going; a later run is unaffected.
void cancel_cleanup();
// True when the newest run has been cancelled.
bool is_cleanup_cancelled();

}  // namespace brimlock
