/*
 * Runs named cleanup recipes, each a list of steps carried out by the cleaners for project
 * folders, package managers, dev tools and system categories. run_recipe finds a recipe by id,
 * passes each step to run_action and gathers the results; a step that cannot run is recorded and
 * the next one still goes ahead. Where a step's removals go is worked out apart from the cleaning,
 * in step_destination, so a change to how run_action cleans may need a matching change there. In a
 * dry run, preview_items also turns each step's result into a list of measured paths. The recipe
 * table is built once and shared; offered_recipes hands out copies fitted to the platform.
 */
#include "recipes/recipes.h"

#include <algorithm>
#include <filesystem>

#include "caches/devtools/devtools.h"
#include "caches/packages/packages.h"
#include "caches/system/system_cache.h"
#include "platform/platform.h"
#include "util/dir_size.h"
#include "util/fs_status.h"
#include "util/paths.h"
#include "util/text.h"

namespace brimlock {

namespace {

using Json = nlohmann::ordered_json;
using A = RecipeAction;

// These words are part of the JSON form of an action, so changing one changes what readers of that
// JSON see. The switch has no default, which lets a compiler warn about a kind without a name; the
// empty string covers values outside the enum.
std::string_view action_name(A::Kind kind) {
  switch (kind) {
    case A::CleanNodeModules: return "clean_node_modules";
    case A::CleanRustTargets: return "clean_rust_targets";
    case A::CleanPythonVenvs: return "clean_python_venvs";
    case A::CleanPackageCaches: return "clean_package_caches";
    case A::CleanBrowserCaches: return "clean_browser_caches";
    case A::CleanDockerDangling: return "clean_docker_dangling";
    case A::CleanXcodeDerivedData: return "clean_xcode_derived_data";
    case A::CleanSystemLogs: return "clean_system_logs";
    case A::CleanTrash: return "clean_trash";
    case A::CleanOldDownloads: return "clean_old_downloads";
  }
  return "";
}

RecipeStep step(A::Kind kind, std::string description) { return {{.kind = kind}, std::move(description)}; }

RecipeStep step_with_age(A::Kind kind, uint32_t days, std::string description) {
  return {{.kind = kind, .min_age_days = days}, std::move(description)};
}

// The entries are filled by position. After the steps come the savings text, which is fixed
// wording and not a measurement, then whether the recipe is for macOS only, then the description
// used on Linux, where empty means the general one is kept.
std::vector<Recipe> make_recipes() {
  return {
      {"quick-dev",
       "Quick Dev Cleanup",
       "Clean stale node_modules, Rust targets, and Python venvs from project directories",
       "dev",
       {step_with_age(A::CleanNodeModules, 30, "Remove node_modules older than 30 days"),
        step(A::CleanRustTargets, "Remove Rust target/ directories"),
        step(A::CleanPythonVenvs, "Remove Python virtual environments")},
       "5-30 GB", false, {}},
      {"package-caches",
       "Clean Package Caches",
       "Clear all package manager caches (npm, cargo, pip, brew)",
       "system",
       {{{.kind = A::CleanPackageCaches, .managers = {"npm", "cargo", "pip", "brew"}},
         "Clean npm, cargo, pip, and Homebrew caches"}},
       "2-8 GB", false, {}},
      {"browser-cleanup",
       "Browser Cleanup",
       "Clear browser caches for Chrome, Safari, Firefox, and others",
       "system",
       {step(A::CleanBrowserCaches, "Clean all browser caches")},
       "1-5 GB",
       false,
       "Clear browser caches for Chrome, Firefox, Chromium, and others"},
      {"docker-cleanup",
       "Docker Cleanup",
       "Remove dangling Docker images, stopped containers, and unused volumes",
       "devtools",
       {step(A::CleanDockerDangling, "Prune dangling Docker resources")},
       "5-30 GB", false, {}},
      {"xcode-cleanup",
       "Xcode Cleanup",
       "Clean Xcode DerivedData and build caches",
       "devtools",
       {step(A::CleanXcodeDerivedData, "Remove Xcode DerivedData")},
       "10-50 GB",
       true,
       {}},
      {"system-cleanup",
       "System Cleanup",
       "Clean system logs, trash, and old downloads",
       "system",
       {step(A::CleanSystemLogs, "Clean system and application logs"), step(A::CleanTrash, "Empty the Trash"),
        step_with_age(A::CleanOldDownloads, 30, "Remove downloads older than 30 days")},
       "1-10 GB", false, {}},
  };
}

// Takes the options by value, so the age set for one step does not leak into the next. An empty
// age replaces whatever age the options held.
CacheCleanOptions with_age(CacheCleanOptions options, std::optional<uint32_t> days) {
  options.min_age_days = days;
  return options;
}

// The configuration is loaded for each project step. If that fails, the step counts as one that
// could not run, and steps that do not need the project directories are unaffected.
Result<CleanResult> project_step(DevArtifactFilter filter, const CacheCleanOptions& options) {
  auto config = Config::load();
  if (!config) return fail(config.error());
  return clean_project_artifacts(*config, filter, options);
}

// Maps the manager names used in the recipe table. A name added there without a line here gives
// nothing, and both the cleaning and the preview pass over it silently.
std::optional<PackageCacheTool> manager_tool(std::string_view name) {
  if (name == "npm") return PackageCacheTool::Npm;
  if (name == "cargo") return PackageCacheTool::Cargo;
  if (name == "brew") return PackageCacheTool::Homebrew;
  if (name == "pip") return PackageCacheTool::Pip;
  return std::nullopt;
}

// The result of one step, or the reason it could not run at all.
Result<CleanResult> run_action(const RecipeAction& action, const CacheCleanOptions& options) {
  const TerminalStreams quiet = quiet_streams();
  switch (action.kind) {
    // Only this step and the old downloads take their age from the recipe; the others use the
    // options as the caller gave them. In quick-dev, the 30 days therefore apply to node_modules
    // but not to Rust targets or Python environments.
    case A::CleanNodeModules: return project_step(DevArtifactFilter::NodeModules, with_age(options, action.min_age_days));
    case A::CleanRustTargets: return project_step(DevArtifactFilter::Rust, options);
    case A::CleanPythonVenvs: return project_step(DevArtifactFilter::Python, options);
    case A::CleanPackageCaches: {
      // One step can cover several managers; their results are added up, so an error from one does
      // not keep the others from being cleaned.
      CleanResult total;
      for (const auto& name : action.managers) {
        const auto tool = manager_tool(name);
        if (!tool) continue;
        // A manager that has cached nothing here (brew on a machine that does not use it) has
        // nothing to clean: passed over, not reported as a failure of the recipe.
        const auto folders = package_cache_tool_folders(*tool);
        // none_of is also true for an empty list, so a manager without any known folder is passed
        // over too.
        if (std::none_of(folders.begin(), folders.end(), [](const auto& f) { return status_readable(f); })) continue;
        total.add(clean_tool_cache(*tool, options, quiet));
      }
      return total;
    }
    case A::CleanBrowserCaches: return clean_category(SystemCategory::BrowserCaches, options, quiet);
    case A::CleanDockerDangling: return clean_dev_target(DevCacheTarget::DockerPrune, options, quiet.out);
    case A::CleanXcodeDerivedData: return clean_dev_target(DevCacheTarget::DerivedData, options, quiet.out);
    case A::CleanSystemLogs: return clean_category(SystemCategory::SystemLogs, options, quiet);
    case A::CleanTrash: return clean_category(SystemCategory::Trash, options, quiet);
    case A::CleanOldDownloads:
      return clean_category(SystemCategory::DownloadsOld, with_age(options, action.min_age_days), quiet);
  }
  // Reached only by a value outside the enum, as every named kind returns above.
  return fail("Unknown recipe action");
}

// Where a step's removals go. The Trash is emptied for good on Linux (moving its items into it
// again would free nothing), docker prunes for good, and a package manager's own clean command
// deletes its cache for good.
std::string_view step_destination(const RecipeAction& action, const CacheCleanOptions& options) {
  constexpr std::string_view kTrash = "trash", kDeleted = "deleted";
  switch (action.kind) {
    case A::CleanTrash:
      // The condition groups as (Linux or not use_trash), so on Linux the answer is "deleted"
      // whatever use_trash says.
      return platform().kind() == PlatformKind::Linux || !options.use_trash ? kDeleted : kTrash;
    case A::CleanDockerDangling: return kDeleted;
    case A::CleanPackageCaches:
      for (const auto& name : action.managers) {
        const auto tool = manager_tool(name);
        // One manager with a clean command of its own is enough to mark the whole step as
        // "deleted", even if others in it go to the Trash. The preview items give the finer
        // answer, folder by folder.
        if (tool && !package_cache_tool_command(*tool).empty()) return kDeleted;
      }
      return options.use_trash ? kTrash : kDeleted;
    default: return options.use_trash ? kTrash : kDeleted;
  }
}

// What a dry run of the step found, each item measured as a clean would count it.
std::vector<PreviewItem> preview_items(const RecipeAction& action, const CleanResult& found,
                                       const CacheCleanOptions& options) {
  // Sizes are read from disk here, so this has to run while the paths still exist; run_recipe
  // calls it for dry runs only.
  std::vector<PreviewItem> items;
  // The step's word, except for the folders of a package manager without a command of its own,
  // which go the way every removal does.
  std::string destination(step_destination(action, options));
  if (action.kind == A::CleanPackageCaches) destination = options.use_trash ? "trash" : "deleted";
  if (action.kind == A::CleanPackageCaches) {
    // A manager with a clean command of its own names no paths: its folders are what goes.
    for (const auto& name : action.managers) {
      const auto tool = manager_tool(name);
      if (!tool || package_cache_tool_command(*tool).empty()) continue;
      for (const auto& folder : package_cache_tool_folders(*tool)) {
        // Folders that cannot be examined are left out of the preview, using the same check by
        // which run_action decides whether a manager has anything to clean.
        if (!status_readable(folder)) continue;
        items.push_back({path_text(folder), path_size(folder), "deleted"});
      }
    }
  }
  for (const auto& p : found.removed_paths) {
    // The path is shown as the cleaner reported it, but a leading "~" has to be expanded before it
    // can be measured.
    items.push_back({p, path_size(expand_tilde(p)), destination});
  }
  return items;
}

}  // namespace

// An action with a parameter becomes an object and one without becomes a bare string:
// {"clean_node_modules": {"min_age_days": 30}} against "clean_trash". A missing age is written as
// null, so the key is there either way.
Json RecipeAction::to_json() const {
  const std::string name(action_name(kind));
  switch (kind) {
    case CleanNodeModules:
    case CleanOldDownloads:
      return Json{{name, Json{{"min_age_days", min_age_days ? Json(*min_age_days) : Json(nullptr)}}}};
    case CleanPackageCaches: return Json{{name, Json{{"managers", managers}}}};
    default: return Json(name);
  }
}

// The macOS-only flag and the Linux description are not written; offered_recipes has already
// applied them to the recipes it returns.
Json Recipe::to_json() const {
  Json out_steps = Json::array();
  for (const auto& s : steps) out_steps.push_back(Json{{"action", s.action.to_json()}, {"description", s.description}});
  return Json{{"id", id},
              {"name", name},
              {"description", description},
              {"category", category},
              {"steps", std::move(out_steps)},
              {"estimated_savings", estimated_savings}};
}

Json RecipeResult::to_json() const {
  Json steps = Json::array();
  for (const auto& s : step_results) {
    Json step{{"description", s.description}, {"result", s.result.to_json()}, {"success", s.success},
              {"destination", s.destination}};
    // "items" appears for dry runs only. An empty array means the preview found nothing, while a
    // missing key means the step was not a preview.
    if (s.items) {
      Json items = Json::array();
      for (const auto& i : *s.items) {
        items.push_back(Json{{"path", i.path}, {"size_bytes", i.size_bytes}, {"destination", i.destination}});
      }
      step["items"] = std::move(items);
    }
    steps.push_back(std::move(step));
  }
  return Json{{"recipe_id", recipe_id},
              {"steps_completed", steps_completed},
              {"total_steps", total_steps},
              {"total_result", total_result.to_json()},
              {"step_results", std::move(steps)}};
}

const std::vector<Recipe>& builtin_recipes() {
  // Built on first use, which C++ makes thread-safe, and kept until the program ends, so
  // references and pointers into the table stay valid.
  static const std::vector<Recipe> recipes = make_recipes();
  return recipes;
}

std::vector<Recipe> offered_recipes() {
  const bool linux = platform().kind() == PlatformKind::Linux;
  std::vector<Recipe> out;
  for (const Recipe& r : builtin_recipes()) {
    if (linux && r.mac_only) continue;
    // A copy, because the description may be replaced and the shared table must stay as it is.
    Recipe offered = r;
    if (linux && !r.linux_description.empty()) offered.description = r.linux_description;
    out.push_back(std::move(offered));
  }
  return out;
}

CleanResult clean_project_artifacts(const Config& config, DevArtifactFilter filter, const CacheCleanOptions& options) {
  CleanResult total;
  for (const auto& dir : expand_paths(config.project_dirs)) {
    std::error_code ec;
    // The error_code form does not throw: a directory that is missing or cannot be checked is
    // skipped, and the remaining ones are still cleaned.
    if (!std::filesystem::exists(dir, ec)) continue;
    total.add(clean_dev_artifacts(dir.native(), filter, options, quiet_streams()));
  }
  return total;
}

Result<RecipeResult> run_recipe(std::string_view id, const CacheCleanOptions& options) {
  const Recipe* recipe = nullptr;
  // Searches the full table rather than the offered recipes, so an id that exists but does not
  // suit the platform gets its own message below instead of "Recipe not found".
  for (const auto& r : builtin_recipes()) {
    if (r.id == id) recipe = &r;
  }
  if (!recipe) return fail("Recipe not found: " + std::string(id));
  if (recipe->mac_only && platform().kind() == PlatformKind::Linux) {
    return fail("Recipe not available on Linux: " + std::string(id));
  }

  RecipeResult out;
  out.recipe_id = recipe->id;
  out.total_steps = recipe->steps.size();
  for (const auto& s : recipe->steps) {
    auto done = run_action(s.action, options);
    const std::string destination(step_destination(s.action, options));
    // The reason goes into this step's own errors but not into total_result, and steps_completed
    // stays as it was. A dry run still gets an empty item list, so its JSON keeps the "items" key.
    if (!done) {
      CleanResult failed;
      failed.errors.push_back(done.error());
      out.step_results.push_back({s.description, std::move(failed), false, destination,
                                  options.dry_run ? std::optional(std::vector<PreviewItem>{}) : std::nullopt});
      continue;
    }
    out.total_result.add(*done);
    // Counts the steps that ran, even those with errors. If the three steps of system-cleanup all
    // run and one reports an error, the result is 3 of 3 completed, with success false for that
    // one step.
    ++out.steps_completed;
    // The error check and the preview both read *done, so they must come before it is moved into
    // the step result below.
    const bool clean = done->errors.empty();
    std::optional<std::vector<PreviewItem>> items;
    if (options.dry_run) items = preview_items(s.action, *done, options);
    out.step_results.push_back({s.description, std::move(*done), clean, destination, std::move(items)});
  }
  return out;
}

}  // namespace brimlock
