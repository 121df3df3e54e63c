// Recipes: the built-in set, what each step hands to the cleaners, and how step results add up.

#include "recipes/recipes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;
using json = nlohmann::ordered_json;

void age_days(const fs::path& p, int days) {
  const time_t when = std::time(nullptr) - static_cast<time_t>(days) * 86400;
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

class Recipes : public ::testing::Test {
 protected:
  TempDir home;
  TempDir bin;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "linux"};
  ScopedEnv xdg_data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv xdg_cache{"XDG_CACHE_HOME", std::nullopt};
  // Only the fakes of a test: what this machine has installed must not count.
  ScopedEnv path_env{"PATH", bin.path().string()};
  fs::path code = home / "code";

  // A project tree with one artifact of each kind the quick recipe knows, and an old and a
  // fresh node_modules; answers the bytes that a run removes (the fresh one stays).
  uint64_t make_projects() {
    write_file(home / ".brimlock/config.toml", "project_dirs = [\"~/code\", \"~/gone\"]\n");
    write_file(code / "old-web/package.json", "{}");
    write_file(code / "old-web/node_modules/left-pad/index.js", std::string(1000, 'a'));
    write_file(code / "new-web/package.json", "{}");
    write_file(code / "new-web/node_modules/react/index.js", std::string(300, 'b'));
    write_file(code / "crate/Cargo.toml", "[package]");
    write_file(code / "crate/target/debug/app", std::string(2000, 'c'));
    write_file(code / "tool/pyproject.toml", "[project]");
    write_file(code / "tool/venv/lib/site.py", std::string(400, 'd'));
    write_file(code / "tool/venv/pyvenv.cfg", "home = /usr/bin\n");  // 16 bytes
    age_days(code / "old-web/node_modules", 45);
    age_days(code / "new-web/node_modules", 2);
    age_days(code / "crate/target", 1);  // a fresh target goes too: only node_modules has an age limit
    age_days(code / "tool/venv", 1);
    return 1000 + 2000 + 400 + 16;
  }

  std::vector<fs::path> artifacts() const {
    return {code / "old-web/node_modules", code / "new-web/node_modules", code / "crate/target", code / "tool/venv"};
  }
};

// Linux offers what a Linux machine has: no Xcode recipe, no Safari in the browser recipe; a Mac
// offers all six as they are. A recipe not offered is refused by id and runs nothing.
TEST_F(Recipes, EachPlatformIsOfferedTheRecipesItHas) {
  struct Case {
    const char* platform;
    std::vector<std::string> ids;
    const char* browser_description;
  };
  const Case cases[] = {
      {"macos", {"quick-dev", "package-caches", "browser-cleanup", "docker-cleanup", "xcode-cleanup", "system-cleanup"},
       "Clear browser caches for Chrome, Safari, Firefox, and others"},
      {"linux", {"quick-dev", "package-caches", "browser-cleanup", "docker-cleanup", "system-cleanup"},
       "Clear browser caches for Chrome, Firefox, Chromium, and others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    ScopedEnv os{"BRIMLOCK_PLATFORM", c.platform};
    std::vector<std::string> ids;
    for (const auto& r : offered_recipes()) {
      ids.push_back(r.id);
      if (r.id == "browser-cleanup") {
        EXPECT_EQ(r.description, c.browser_description);
      }
    }
    EXPECT_EQ(ids, c.ids);
  }
  ScopedEnv os{"BRIMLOCK_PLATFORM", "linux"};
  auto refused = run_recipe("xcode-cleanup", CacheCleanOptions{.dry_run = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Recipe not available on Linux: xcode-cleanup");
}

TEST_F(Recipes, TheSixBuiltInRecipesAndTheirJsonForms) {
  const auto& recipes = builtin_recipes();
  std::vector<std::string> ids;
  std::vector<size_t> steps;
  for (const auto& r : recipes) {
    ids.push_back(r.id);
    steps.push_back(r.steps.size());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"quick-dev", "package-caches", "browser-cleanup", "docker-cleanup",
                                           "xcode-cleanup", "system-cleanup"}));
  EXPECT_EQ(steps, (std::vector<size_t>{3, 1, 1, 1, 1, 3}));

  EXPECT_EQ(recipes[0].to_json().dump(),
            R"({"id":"quick-dev","name":"Quick Dev Cleanup","description":"Clean stale node_modules, Rust targets, and )"
            R"(Python venvs from project directories","category":"dev","steps":[{"action":{"clean_node_modules":)"
            R"({"min_age_days":30}},"description":"Remove node_modules older than 30 days"},{"action":"clean_rust_targets",)"
            R"("description":"Remove Rust target/ directories"},{"action":"clean_python_venvs","description":"Remove )"
            R"(Python virtual environments"}],"estimated_savings":"5-30 GB"})");
  EXPECT_EQ(recipes[1].steps[0].action.to_json().dump(),
            R"({"clean_package_caches":{"managers":["npm","cargo","pip","brew"]}})");
  EXPECT_EQ(recipes[5].steps[2].action.to_json().dump(), R"({"clean_old_downloads":{"min_age_days":30}})");
  EXPECT_EQ((RecipeAction{.kind = RecipeAction::CleanNodeModules}).to_json().dump(),
            R"({"clean_node_modules":{"min_age_days":null}})");
  EXPECT_EQ(recipes[3].steps[0].action.to_json().dump(), R"("clean_docker_dangling")");
}

TEST_F(Recipes, QuickDevDryRunMeasuresWhatARunRemoves) {
  const uint64_t bytes = make_projects();

  auto dry = run_recipe("quick-dev", {.dry_run = true, .use_trash = false});
  ASSERT_TRUE(dry) << dry.error();
  EXPECT_EQ(dry->steps_completed, 3u);
  EXPECT_EQ(dry->total_steps, 3u);
  EXPECT_EQ(dry->total_result.bytes_freed, bytes);
  EXPECT_EQ(dry->total_result.items_removed, 3u);
  for (const auto& a : artifacts()) EXPECT_TRUE(exists_here(a)) << a;

  auto run = run_recipe("quick-dev", {.dry_run = false, .use_trash = false});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->total_result.bytes_freed, bytes);
  ASSERT_EQ(run->step_results.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> per_step = {
      {"Remove node_modules older than 30 days", (code / "old-web/node_modules").string()},
      {"Remove Rust target/ directories", (code / "crate/target").string()},
      {"Remove Python virtual environments", (code / "tool/venv").string()},
  };
  for (size_t i = 0; i < per_step.size(); ++i) {
    EXPECT_EQ(run->step_results[i].description, per_step[i].first);
    EXPECT_TRUE(run->step_results[i].success);
    EXPECT_EQ(run->step_results[i].result.removed_paths, std::vector<std::string>{per_step[i].second});
  }
  EXPECT_FALSE(exists_here(code / "old-web/node_modules"));
  EXPECT_TRUE(exists_here(code / "new-web/node_modules"));  // younger than 30 days
  EXPECT_FALSE(exists_here(code / "crate/target"));
  EXPECT_FALSE(exists_here(code / "tool/venv"));
  EXPECT_TRUE(exists_here(code / "crate/Cargo.toml"));
}

TEST_F(Recipes, AStepThatCannotRunFailsAloneAndItemErrorsStillCount) {
  // An unreadable configuration stops each project step, not the recipe.
  write_file(home / ".brimlock/config.toml", "project_dirs = [unclosed\n");
  const std::string before = test::read_file(home / ".brimlock/config.toml");
  auto quick = run_recipe("quick-dev", {.dry_run = true});
  ASSERT_TRUE(quick) << quick.error();
  EXPECT_EQ(quick->steps_completed, 0u);
  EXPECT_EQ(quick->total_result.to_json().dump(), CleanResult{}.to_json().dump());
  ASSERT_EQ(quick->step_results.size(), 3u);
  for (const auto& s : quick->step_results) {
    EXPECT_FALSE(s.success);
    ASSERT_EQ(s.result.errors.size(), 1u);
    EXPECT_TRUE(s.result.errors[0].starts_with("Failed to parse config file: ")) << s.result.errors[0];
    EXPECT_EQ(s.result.items_removed, 0u);
  }
  EXPECT_EQ(test::read_file(home / ".brimlock/config.toml"), before);

  // A manager that cached something but is not installed is an item error of a completed step;
  // one that has cached nothing here (Homebrew on a machine without it, cargo) is passed over;
  // an installed one (a fake npm with `which` finding it) is measured. Only the four named run.
  fs::remove(home / ".brimlock/config.toml");
  write_script(bin / "which", "[ \"$1\" = npm ] && exit 0\nexit 1\n");
  write_script(bin / "npm", "exit 0\n");
  write_file(home / ".npm/_cacache/index", std::string(700, 'n'));
  write_file(home / ".cache/pip/http/x", std::string(50, 'p'));
  auto packages = run_recipe("package-caches", {.dry_run = true});
  ASSERT_TRUE(packages) << packages.error();
  EXPECT_EQ(packages->steps_completed, 1u);
  EXPECT_FALSE(packages->step_results[0].success);
  EXPECT_EQ(packages->total_result.bytes_freed, 700u);
  EXPECT_EQ(packages->total_result.errors, (std::vector<std::string>{"pip is not installed"}));
  EXPECT_TRUE(exists_here(home / ".npm/_cacache/index"));
}

TEST_F(Recipes, UnknownRecipe) {
  for (const char* id : {"nope", "", "Quick-Dev", "quick-dev "}) {
    auto r = run_recipe(id, {.dry_run = true});
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), std::string("Recipe not found: ") + id);
  }
}

}  // namespace
}  // namespace brimlock
