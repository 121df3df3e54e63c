#pragma once
// One-click cleanup recipes: fixed, named sequences of the existing cleaners. A recipe only
// sequences steps and adds up their results; every step is one call of a cleaner that the
// screens also use, so nothing here knows how to remove anything.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/terminal.h"
#include "config/config.h"
#include "deletion/clean_result.h"
#include "util/result.h"

namespace brimlock {

struct RecipeAction {
  enum Kind : uint8_t {
    CleanNodeModules,
    CleanRustTargets,
    CleanPythonVenvs,
    CleanPackageCaches,
    CleanBrowserCaches,
    CleanDockerDangling,
    CleanXcodeDerivedData,
    CleanSystemLogs,
    CleanTrash,
    CleanOldDownloads,
  };

  Kind kind;
  std::optional<uint32_t> min_age_days{};  // CleanNodeModules and CleanOldDownloads
  std::vector<std::string> managers{};    // CleanPackageCaches

  // A name alone for actions without parameters, else {"name": {parameters}}.
  nlohmann::ordered_json to_json() const;
};

struct RecipeStep {
  RecipeAction action;
  std::string description;
};

struct Recipe {
  std::string id;
  std::string name;
  std::string description;
  std::string category;  // "dev", "system" or "devtools"
  std::vector<RecipeStep> steps;
  std::string estimated_savings;
  // Only a Mac has what it cleans (Xcode): not offered elsewhere.
  bool mac_only = false;
  // The description where it differs on Linux (no Safari there); empty: the same.
  std::string linux_description;

  nlohmann::ordered_json to_json() const;
};

// One thing a step would remove, as a dry run found it.
struct PreviewItem {
  std::string path;
  uint64_t size_bytes = 0;
  std::string destination;  // "trash" or "deleted"
};

struct RecipeStepResult {
  std::string description;
  CleanResult result;
  bool success = false;  // ran to the end with no item errors
  // Where what the step removes goes: "trash" (moved, not freed, until the Trash is emptied) or
  // "deleted" (for good), the harder of the two when its items differ.
  std::string destination;
  // Only in a dry run: what the step would remove, so a person sees it before anything moves.
  std::optional<std::vector<PreviewItem>> items;
};

struct RecipeResult {
  std::string recipe_id;
  uint64_t steps_completed = 0;
  uint64_t total_steps = 0;
  CleanResult total_result;
  std::vector<RecipeStepResult> step_results;

  nlohmann::ordered_json to_json() const;
};

// The six built-in recipes, in their fixed order.
const std::vector<Recipe>& builtin_recipes();

// The recipes the platform in use offers, in the same order, each worded for it: on Linux the
// Mac-only ones are left out.
std::vector<Recipe> offered_recipes();

// Runs every step of the recipe in order. A step that cannot run at all (the configuration
// cannot be read for the project steps) is recorded as failed with its reason and adds
// nothing; the next step still runs. Fails only for an unknown id: "Recipe not found: <id>".
Result<RecipeResult> run_recipe(std::string_view id, const CacheCleanOptions& options);

// The artifacts of the chosen kinds below every configured project folder that exists,
// removed through the guarded removal; a folder that is missing is passed over. Shared by the
// recipes and the scheduled cleanup.
CleanResult clean_project_artifacts(const Config& config, DevArtifactFilter filter, const CacheCleanOptions& options);

}  // namespace brimlock
