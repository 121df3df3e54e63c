// What a scan may offer for removal: every name proves what it is by a marker (never the Gradle
// user home), folders git tracks are marked and left to the user, and no clean path removes what
// the user keeps.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "artifacts/catalogue.h"
#include "artifacts/cleaning.h"
#include "artifacts/scanner.h"
#include "artifacts/terminal.h"
#include "caches/system/system_cache.h"
#include "config/config.h"
#include "config/keep_list.h"
#include "deletion/batch.h"
#include "deletion/deletion.h"
#include "fixture.h"
#include "recipes/recipes.h"
#include "util/process.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::make_dir;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Takes the events a clean reports and drops them. The tests judge a clean by its CleanResult and
// by what is left on disk.
void no_events(std::string_view, const nlohmann::ordered_json&) {}

// Hidden folders are included because several candidates, such as .venv, .gradle and .stack-work,
// start with a dot.
ScannerOptions everything() {
  ScannerOptions o;
  o.include_hidden = true;
  return o;
}

// "relative-path Kind" of every finding, sorted.
std::vector<std::string> found(const fs::path& root, const ScannerOptions& options = everything()) {
  std::vector<std::string> out;
  for (const auto& e : scan_directory(root.native(), options).entries) {
    // Paths are made relative to the scanned root so expectations hold whatever the temp folder is
    // called: a .venv found directly in the root becomes ".venv PythonVenv".
    out.push_back(fs::path(e.path).lexically_relative(root).native() + " " +
                  std::string(artifact_kind_name(e.file_type)));
  }
  // Callers compare whole vectors, so sorting keeps the result independent of the order in which
  // the scan meets folders.
  std::sort(out.begin(), out.end());
  return out;
}

// Builds one small project per case and scans it. The candidate folder is there in each case; what
// changes is which files stand beside or inside it, so the expected kind depends on the marker and
// not on the name alone.
TEST(OfferedNames, EveryNameNeedsItsProof) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // relative to the project folder "p"
    const char* dir;                 // the candidate, relative to "p"
    const char* expected;            // its kind, or "" for not offered
  };
  // Most names come both with and without their proof. For lib/node_modules the difference is
  // lib/package.json: with it lib is a project of its own, without it the folder is taken for a
  // global install and not offered.
  const std::vector<Case> cases = {
      {"node_modules beside package.json", {"package.json"}, "node_modules", "NodeModules"},
      {"an orphan node_modules", {}, "node_modules", "NodeModules"},
      {"npm's global lib/node_modules", {"lib/node_modules/x"}, "lib/node_modules", ""},
      {"a project named lib", {"lib/package.json"}, "lib/node_modules", "NodeModules"},
      {".venv with pyvenv.cfg inside", {".venv/pyvenv.cfg"}, ".venv", "PythonVenv"},
      {"venv with pyvenv.cfg inside", {"venv/pyvenv.cfg"}, "venv", "PythonVenv"},
      {"venv that is only a folder of that name", {"venv/notes.txt", "requirements.txt"}, "venv", ""},
      {"pyvenv.cfg beside, not inside, proves nothing", {"pyvenv.cfg", ".venv/x"}, ".venv", ""},
      {".gradle beside settings.gradle.kts", {"settings.gradle.kts"}, ".gradle", "GradleBuild"},
      {".gradle beside build.gradle", {"build.gradle"}, ".gradle", "GradleBuild"},
      {".gradle with no build file", {"README.md"}, ".gradle", ""},
      {".stack-work beside stack.yaml", {"stack.yaml"}, ".stack-work", "HaskellStackWork"},
      {".stack-work alone", {}, ".stack-work", ""},
      {"__pycache__ anywhere", {}, "__pycache__", "PythonCache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so a marker written for one case cannot serve as proof in the
    // next.
    TempDir tmp;
    // HOME is a sibling of "p", so the project under test is never the home folder itself.
    ScopedEnv home{"HOME", (tmp / "home").native()};
    const fs::path p = tmp / "p";
    make_dir(p / c.dir);
    write_file(p / c.dir / "payload", "12345");
    for (const auto& f : c.files) write_file(p / f, "x");
    const auto got = found(p);
    // Looks at the first character: "" starts with the terminating zero and so means that nothing
    // may be offered.
    if (*c.expected) {
      // The whole list is compared, so a second, unexpected finding fails the case as well as a
      // missing one.
      EXPECT_EQ(got, std::vector<std::string>{std::string(c.dir) + " " + c.expected});
    } else {
      // The message after << is evaluated only when the check fails, which is when the list has a
      // first element to show.
      EXPECT_TRUE(got.empty()) << got.front();
    }
  }
}

// Scans the home folder itself, where ~/.gradle has a build file beside it and would pass the
// marker rule. It has to be left out for being Gradle's user home, while the .gradle of a build
// further down is still offered.
TEST(OfferedNames, TheGradleUserHomeIsNeverOffered) {
  TempDir tmp;
  const fs::path home = tmp / "home";
  ScopedEnv as_home{"HOME", home.native()};
  // A home folder that holds a build file of its own, beside Gradle's folder of credentials.
  write_file(home / ".gradle/gradle.properties", "signing.password=secret\n");
  write_file(home / ".gradle/wrapper/dists/gradle-8/x.zip", "zip");
  write_file(home / "build.gradle", "");
  // A real build elsewhere keeps its cache offered.
  write_file(home / "code/app/settings.gradle", "");
  write_file(home / "code/app/.gradle/8.5/x.lock", "lock");
  {
    // Unset so a value from the developer's own environment cannot change which folder counts as
    // the user home. The braces keep this setting apart from the one in the next block.
    ScopedEnv unset{"GRADLE_USER_HOME", std::nullopt};
    EXPECT_EQ(found(home), std::vector<std::string>{"code/app/.gradle GradleBuild"});
  }
  {
    // Pointed elsewhere: that folder is never offered either, nor is ~/.gradle.
    ScopedEnv moved{"GRADLE_USER_HOME", (home / "code/app/.gradle").native()};
    // The tree is the same one that gave a finding above. Only the variable changed, so it alone
    // takes the app's .gradle off the list, although settings.gradle still stands beside it.
    EXPECT_TRUE(found(home).empty());
  }
}

// A repository with a committed vendor/ and build/, and an untracked node_modules.
struct Repo {
  // Declared first because HOME and the paths below are built from it, and members are initialised
  // in declaration order. Destruction runs in reverse, so the folder outlives the environment
  // settings that point into it.
  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "home").native()};
  ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
  // Makes git skip the system-wide configuration. With HOME moved, the developer's ~/.gitconfig is
  // not picked up either, so personal settings such as commit signing there do not reach these
  // commits.
  ScopedEnv no_system_config{"GIT_CONFIG_NOSYSTEM", "1"};
  // git refuses to commit without an author and a committer, and the temporary home has no
  // configuration to supply them.
  ScopedEnv names[4] = {{"GIT_AUTHOR_NAME", "Dev"},
                        {"GIT_AUTHOR_EMAIL", "dev@example.org"},
                        {"GIT_COMMITTER_NAME", "Dev"},
                        {"GIT_COMMITTER_EMAIL", "dev@example.org"}};
  // Tests scan this parent folder, so the repository lies one level below the scan root.
  fs::path code = tmp / "home/code";
  fs::path app = code / "app";

  Repo() {
    // The three project files make app a Go, a CMake and a Node project at once, so a single scan
    // finds vendor, build and node_modules.
    write_file(app / "go.mod", "module app\n");
    write_file(app / "CMakeLists.txt", "");
    write_file(app / "package.json", "{}");
    write_file(app / "vendor/mod/a.go", "package a\n");
    write_file(app / "vendor/mod/b.go", "package b\n");
    write_file(app / "build/out.bin", "bin");
    write_file(app / "node_modules/left/index.js", "x");
    git({"init", "-q"});
    // Paths are named one by one instead of adding everything: node_modules is already on disk and
    // must stay untracked.
    git({"add", "go.mod", "CMakeLists.txt", "package.json", "vendor", "build"});
    git({"commit", "-qm", "init"});
    // Built again after the commit: one more file, not tracked.
    write_file(app / "build/extra.o", "o");
  }

  // Runs git inside app through -C, leaving the test's own working directory alone. It returns
  // void because ASSERT_TRUE needs that. A failure leaves only this function, so the constructor
  // goes on to its next step with the test already marked as failed.
  void git(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"git", "-C", app.native()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run_process(argv);
    // An empty r means the process gave no result, and its error is shown. Otherwise git ran and
    // failed, and its stderr says why.
    ASSERT_TRUE(r && r->success()) << (r ? r->stderr_text : r.error());
  }
};

TEST(TrackedFolders, MarkedWithTheirCountAndOnlyThen) {
  Repo repo;
  const ScanResult r = scan_directory(repo.code.native(), everything());
  std::map<std::string, uint64_t> tracked;
  // Keyed by folder name alone, which works because the three findings have different names; two
  // alike would overwrite each other.
  for (const auto& e : r.entries) tracked[fs::path(e.path).filename().native()] = e.tracked_files;
  // The count is of tracked files, not of files on disk: build holds out.bin and extra.o but only
  // out.bin was committed, giving 1. vendor has a.go and b.go, giving 2.
  EXPECT_EQ(tracked, (std::map<std::string, uint64_t>{{"build", 1}, {"node_modules", 0}, {"vendor", 2}}));
  for (const auto& e : r.entries) {
    const auto j = e.to_json();
    EXPECT_EQ(j.contains("tracked_files"), e.tracked_files > 0) << j.dump();
    // ordered_json keeps insertion order, so the element before end() is the one added last. The
    // optional key has to follow the fields that are there for every entry.
    if (e.tracked_files > 0) EXPECT_EQ(std::prev(j.end()).key(), "tracked_files");
  }
}

// A split index keeps its entries in another file: the count still comes from git.
TEST(TrackedFolders, ASplitIndexCountsTheSame) {
  Repo repo;
  repo.git({"update-index", "--split-index"});
  const ScanResult r = scan_directory(repo.code.native(), everything());
  std::map<std::string, uint64_t> tracked;
  for (const auto& e : r.entries) tracked[fs::path(e.path).filename().native()] = e.tracked_files;
  EXPECT_EQ(tracked, (std::map<std::string, uint64_t>{{"build", 1}, {"node_modules", 0}, {"vendor", 2}}));
}

TEST(TrackedFolders, AFolderOutsideAnyRepositoryOrUntrackedIsNotMarked) {
  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "home").native()};
  write_file(tmp / "p/package.json", "{}");
  write_file(tmp / "p/node_modules/x/index.js", "x");
  const auto r = scan_directory((tmp / "p").native(), everything());
  // Stops the test here if the scan found nothing, since the next line reads the first entry.
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].tracked_files, 0u);
}

TEST(TrackedFolders, RecipesAndTheScheduleLeaveThemWhileANamedCleanRemovesThem) {
  Repo repo;
  Config c;
  // The recipe clean finds its candidates by scanning these folders, whereas the named clean
  // further down is handed its path directly.
  c.project_dirs = {repo.code.native()};
  c.cleanup.use_trash = false;
  ASSERT_TRUE(c.save());
  const CleanResult r = clean_project_artifacts(c, DevArtifactFilter::All, {.use_trash = false});
  EXPECT_TRUE(r.errors.empty());
  // All three folders lie under the project folder, yet only the untracked one goes. The tracked
  // ones are passed over quietly: the error list above is empty.
  EXPECT_EQ(r.removed_paths, std::vector<std::string>{(repo.app / "node_modules").native()});
  EXPECT_TRUE(exists_here(repo.app / "vendor/mod/a.go"));
  EXPECT_TRUE(exists_here(repo.app / "build/out.bin"));

  // Named by the user, it goes.
  const CleanResult named = clean_artifacts({(repo.app / "vendor").native()},
                                            CleanRunOptions{.dry_run = false, .pause = {}, .use_trash = false}, no_events);
  // This is the same vendor folder the recipe clean left a moment ago, so being tracked holds back
  // an automatic choice but not an explicit one.
  EXPECT_EQ(named.items_removed, 1u);
  EXPECT_FALSE(exists_here(repo.app / "vendor"));
}

// ---- the keep list ---------------------------------------------------------------------------

struct Kept {
  TempDir tmp;
  fs::path home = tmp / "home";
  ScopedEnv as_home{"HOME", home.native()};
  ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
  fs::path project = home / "code/app";

  Kept() {
    write_file(project / "package.json", "{}");
    write_file(project / "node_modules/kept/index.js", "12345");
    write_file(project / "other/package.json", "{}");
    // The two node_modules differ in size, 5 bytes kept and 3 not, so a byte total shows which of
    // them was counted.
    write_file(project / "other/node_modules/gone/index.js", "123");
    Config c;
    c.project_dirs = {"~/code"};
    c.cleanup.use_trash = false;
    EXPECT_TRUE(c.save());
    // Has to come after the save: keep_path records the entry in the stored settings, and saving c
    // afterwards would write c's own keep list over it.
    EXPECT_TRUE(keep_path("~/code/app/node_modules"));
  }
};

TEST(KeepList, StoredOnceListedWithExistenceAndRemovedByEitherSpelling) {
  Kept k;
  // The same place spelled out in full is already kept.
  auto again = keep_path((k.project / "node_modules").native());
  ASSERT_TRUE(again) << again.error();
  // Still one entry, because places are compared after "~" is resolved. The entry keeps the
  // spelling it was first given in path and the full one in resolved.
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].path, "~/code/app/node_modules");
  EXPECT_EQ((*again)[0].resolved, (k.project / "node_modules").native());
  EXPECT_TRUE((*again)[0].exists);

  // A path need not exist to be kept. It is listed with exists set to false, so a folder that
  // comes back later is already covered.
  auto missing = keep_path("~/gone/forever");
  ASSERT_TRUE(missing);
  ASSERT_EQ(missing->size(), 2u);
  EXPECT_FALSE((*missing)[1].exists);
  EXPECT_EQ((*missing)[1].to_json().dump(),
            R"({"path":"~/gone/forever","resolved":")" + (k.home / "gone/forever").native() + R"(","exists":false})");

  // An empty string, a relative path and another user's home are refused, as none of them is an
  // absolute path or one under the user's own "~/".
  for (const char* bad : {"", "relative/x", "~other/x"}) {
    auto refused = keep_path(bad);
    EXPECT_FALSE(refused) << bad;
  }
  // The three refusals left the stored list as it was, at two entries.
  EXPECT_EQ(get_kept_paths()->size(), 2u);

  // The entry was stored with "~" and is taken off by its full path, so removal matches on the
  // resolved place as well.
  auto after = stop_keeping_path((k.project / "node_modules").native());
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].path, "~/gone/forever");
  // And it survives a round trip through the file.
  EXPECT_EQ(Config::load()->cleanup.keep, std::vector<std::string>{"~/gone/forever"});
}

// Tries the three ways a removal could take a kept folder: naming it, naming something inside it,
// and naming a folder above it. In the last case the message also names the kept path, since the
// user may not know it lies in there.
TEST(KeepList, TheGuardedRemovalRefusesItInsideAndAbove) {
  Kept k;
  const std::string kept = (k.project / "node_modules").native();
  struct Case {
    std::string path;
    std::string refusal;  // "" when allowed
  };
  const std::vector<Case> cases = {
      {kept, "refusing to delete " + kept + ": on the keep list"},
      {kept + "/kept/index.js", "refusing to delete " + kept + "/kept/index.js: on the keep list"},
      {k.project.native(), "refusing to delete " + k.project.native() + ": holds " + kept + ", which is on the keep list"},
  };
  // A dry run must refuse with the same words as a real one, or a preview would promise a removal
  // that then fails.
  for (bool dry : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path + (dry ? " (dry run)" : ""));
      auto r = remove_path(c.path, {.dry_run = dry, .use_trash = false});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.refusal);
    }
  }
  EXPECT_TRUE(exists_here(k.project / "node_modules/kept/index.js"));
  // A link to the kept folder is only a link: removing it takes nothing kept.
  fs::create_directory_symlink(kept, k.home / "link");
  EXPECT_TRUE(remove_path((k.home / "link").native(), {.dry_run = false, .use_trash = false}));
  // Read through its real path: the link went, and the folder it pointed to was not followed.
  EXPECT_TRUE(exists_here(k.project / "node_modules/kept/index.js"));
  // Moving a whole project away for its archive keeps every byte of it.
  EXPECT_TRUE(remove_path(k.project.native(), {.dry_run = true, .use_trash = false, .honour_keep = false}));
}

TEST(KeepList, NoCleanPathRemovesAKeptItem) {
  Kept k;
  const std::string kept = (k.project / "node_modules").native();
  const std::string other = (k.project / "other/node_modules").native();

  // A batch passes kept items over without counting them or calling them failures.
  const std::vector<RemovalItem> items = {{kept, kept, 5}, {other, other, 3}};
  const std::string out = test::captured([&](std::FILE* f) {
    // A dry run, so the other folder is still on disk for the recipe clean at the end of this
    // test. Both streams go to the same file, so the message is caught whichever one it is written
    // to.
    const CleanResult r = remove_items(items, {.dry_run = true, .use_trash = false, .verbose = true}, {.out = f, .err = f});
    EXPECT_EQ(r.removed_paths, std::vector<std::string>{other});
    // The items are 5 and 3 bytes. A total of 3 instead of 8 shows that the kept one was not
    // counted.
    EXPECT_EQ(r.bytes_freed, 3u);
    EXPECT_TRUE(r.errors.empty());
  });
  EXPECT_NE(out.find("Keeping " + kept + " (on the keep list)"), std::string::npos) << out;

  // The screens' clean names it and is refused; recipes and the schedule never touch it.
  const CleanResult screen = clean_artifacts({kept}, CleanRunOptions{.dry_run = false, .pause = {}, .use_trash = false}, no_events);
  EXPECT_EQ(screen.items_removed, 0u);
  // Unlike the batch above, which passes a kept item over with no error, asking for it by name
  // gives exactly one.
  ASSERT_EQ(screen.errors.size(), 1u);
  EXPECT_NE(screen.errors[0].find("on the keep list"), std::string::npos);

  // The settings are loaded again from disk because the keep list was written there by keep_path.
  const CleanResult recipe = clean_project_artifacts(*Config::load(), DevArtifactFilter::All, {.use_trash = false});
  EXPECT_EQ(recipe.removed_paths, std::vector<std::string>{other});
  EXPECT_TRUE(exists_here(k.project / "node_modules/kept/index.js"));
  EXPECT_FALSE(exists_here(other));
}

TEST(KeepList, ACacheCategoryLeavesItsKeptItems) {
  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "home").native()};
  // Without this variable the user cache is ~/.cache, which lies inside the temporary home.
  ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
  // Items of the user cache count from 1 MiB.
  write_file(tmp / "home/.cache/keepme/data", std::string(2 << 20, 'k'));
  // 2 << 20 is 2,097,152 bytes, twice the 1 MiB limit. Both folders must be over it: a smaller
  // keepme would survive for its size and prove nothing about the keep list.
  write_file(tmp / "home/.cache/junk/data", std::string(2 << 20, 'j'));
  ASSERT_TRUE(keep_path("~/.cache/keepme"));
  const CleanResult r = clean_category(SystemCategory::UserCache, {.use_trash = false});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(exists_here(tmp / "home/.cache/keepme/data"));
  EXPECT_FALSE(exists_here(tmp / "home/.cache/junk"));
}

}  // namespace
}  // namespace brimlock

namespace brimlock {
namespace {

// ---- saying what will happen ---------------------------------------------------------------

TEST(SayingWhatHappens, TheSettingsFolderIsNeverRemoved) {
  TempDir tmp;
  const fs::path home = tmp / "home";
  ScopedEnv as_home{"HOME", home.native()};
  write_file(home / ".brimlock/config.toml", "");
  // All four combinations work on the same folder, and the file is checked once after them, so a
  // removal in any round would show at the end.
  for (bool dry : {true, false}) {
    for (bool trash : {true, false}) {
      SCOPED_TRACE(std::string(dry ? "dry run" : "run") + (trash ? ", to the Trash" : ", for good"));
      auto r = remove_path((home / ".brimlock").native(), {.dry_run = dry, .use_trash = trash});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "refusing to delete " + (home / ".brimlock").native() + ": it holds Brimlock's settings");
    }
  }
  EXPECT_TRUE(exists_here(home / ".brimlock/config.toml"));
}

TEST(SayingWhatHappens, OldDownloadsAreToReviewNotSafe) {
  // Filled in by hand without a scan: the category is the only thing set differently, so the
  // review flag has to follow from it.
  SystemCategoryResult downloads{.category = SystemCategory::DownloadsOld};
  SystemCategoryResult logs{.category = SystemCategory::SystemLogs};
  EXPECT_EQ(downloads.to_json()["review"], true);
  EXPECT_EQ(logs.to_json()["review"], false);
  EXPECT_EQ(std::prev(downloads.to_json().end()).key(), "review");
}

TEST(SayingWhatHappens, ARecipeDryRunListsEveryItemWithItsSizeAndWhereItGoes) {
  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "home").native()};
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  const fs::path old = tmp / "home/Downloads/installer.iso";
  write_file(old, std::string(4096, 'x'));
  // 90 * 86400 is 7,776,000 seconds, 90 days back and well past the recipe's 30. The pair holds
  // the access time and then the modification time, both set because a file just written would
  // count as new.
  const timespec long_ago[2] = {{std::time(nullptr) - 90 * 86400, 0}, {std::time(nullptr) - 90 * 86400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), long_ago, 0), 0);
  write_file(tmp / "home/.local/share/Trash/files/thrown.txt", "12345678");
  // A trashed item is a pair under the freedesktop.org layout: the content in files and a record
  // of the same name plus .trashinfo in info.
  write_file(tmp / "home/.local/share/Trash/info/thrown.txt.trashinfo",
             "[Trash Info]\nPath=/x/thrown.txt\nDeletionDate=2020-01-01T00:00:00\n");

  auto r = run_recipe("system-cleanup", {.dry_run = true, .use_trash = true});
  ASSERT_TRUE(r) << r.error();
  const auto j = r->to_json();
  std::map<std::string, nlohmann::ordered_json> by_step;
  // Indexed by description so the checks do not depend on the order of the steps. The lookups
  // below use at(), which throws on a missing step instead of quietly adding an empty one.
  for (const auto& s : j["step_results"]) by_step[s["description"]] = s;
  const auto& downloads = by_step.at("Remove downloads older than 30 days");
  EXPECT_EQ(downloads["destination"], "trash");
  ASSERT_EQ(downloads["items"].size(), 1u) << downloads.dump();
  EXPECT_EQ(downloads["items"][0]["size_bytes"], 4096);
  EXPECT_NE(downloads["items"][0]["path"].get<std::string>().find("installer.iso"), std::string::npos);
  const auto& trash = by_step.at("Empty the Trash");
  // Says deleted although the run asks for the Trash: what is already in there can only go for
  // good.
  EXPECT_EQ(trash["destination"], "deleted");
  ASSERT_EQ(trash["items"].size(), 1u) << trash.dump();
  // The 8 bytes are those of thrown.txt alone, so its .trashinfo record adds nothing to the size.
  EXPECT_EQ(trash["items"][0]["size_bytes"], 8);
  // Nothing moved.
  EXPECT_TRUE(exists_here(old));
  EXPECT_TRUE(exists_here(tmp / "home/.local/share/Trash/files/thrown.txt"));

  // A real run's steps say where things went, without the preview list (a recipe of project
  // steps, with no project folders: a real run of the system recipe would reach /var/log).
  auto real = run_recipe("quick-dev", {.dry_run = false, .use_trash = true});
  ASSERT_TRUE(real);
  for (const auto& s : real->to_json()["step_results"]) {
    EXPECT_TRUE(s.contains("destination"));
    EXPECT_FALSE(s.contains("items"));
  }
}

}  // namespace
}  // namespace brimlock
