// The configuration commands' rules: duplicates and removals by directory, existence checks,
// the view, and a file that cannot be loaded never being overwritten.

#include <gtest/gtest.h>

#include "config/config_edit.h"
#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Each test runs against its own temporary home: HOME points there, so the commands find their
// settings file without being given a path. Members initialise in declaration order, and env and h
// both read home, so home must stay first.
class ConfigEdit : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  std::string h = home.path().string();
  fs::path file() const { return home / ".brimlock/config.toml"; }
  // Loads the file from disk again, so a test can check what was really saved and not just what a
  // command returned.
  Config stored() const { return Config::load().value(); }
};

// None of these directories is created, so the rule works on the text of the paths. A trailing or
// doubled slash makes no difference, while letter case and a further component do.
TEST_F(ConfigEdit, DuplicateRuleComparesExpandedPathsByComponent) {
  struct Case {
    std::vector<std::string> list;
    std::string added;
    bool duplicate;
  };
  const std::vector<Case> cases = {
      {{h + "/code"}, "~/code", true},
      {{"~/code"}, h + "/code", true},
      {{h + "/code"}, h + "/code/", true},
      {{h + "/code"}, h + "//code", true},
      {{h + "/code"}, h + "/Code", false},
      {{h + "/code"}, h + "/code/sub", false},
      {{"~code"}, h + "/code", false},  // only "~/" expands
      {{}, "~/code", false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_same_dir(c.list, c.added), c.duplicate) << c.added;
}

// remove_same_dirs edits the list in place and returns how many entries it took out. It matches by
// the same expanded comparison as the duplicate rule, and an entry that matches nothing leaves the
// list alone with a count of 0.
TEST_F(ConfigEdit, RemovalRuleRemovesEveryMatchAndKeepsOrder) {
  struct Case {
    std::vector<std::string> list;
    std::string removed;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {{"/a", h + "/code", "/b"}, "~/code", {"/a", "/b"}},
      {{"~/code", "/b"}, h + "/code/", {"/b"}},
      {{"~/code", "/a", h + "/code"}, "~/code", {"/a"}},  // both spellings go
      {{"/a//b/", "/c"}, "/a/b", {"/c"}},
      {{"/a", "/b"}, "/c", {"/a", "/b"}},
  };
  for (const auto& c : cases) {
    // The case is const and its original size is needed afterwards, so the removal works on a
    // copy.
    auto list = c.list;
    // In the third case three entries shrink to one, so the expected count is 3 - 1 = 2.
    EXPECT_EQ(remove_same_dirs(list, c.removed), c.list.size() - c.left.size()) << c.removed;
    EXPECT_EQ(list, c.left) << c.removed;
  }
}

// The steps build on each other: the same folder is refused while missing, accepted once it
// exists, then refused again under another spelling.
TEST_F(ConfigEdit, AddProjectDirChecksDuplicatesThenExistence) {
  // The message names the expanded path, not the "~/x" that was passed in.
  EXPECT_EQ(add_project_dir("~/x").error(), "Directory does not exist: " + h + "/x");
  EXPECT_FALSE(fs::exists(file()));  // nothing saved

  make_dir(home / "x");
  write_file(home / "file.txt", "a file");
  auto v = add_project_dir("~/x");
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->project_dirs.size(), 1u);
  // The entry keeps the spelling the user gave, and the view puts the expanded form beside it.
  EXPECT_EQ(v->project_dirs[0].path, "~/x");
  EXPECT_EQ(v->project_dirs[0].expanded, h + "/x");
  EXPECT_TRUE(v->project_dirs[0].exists);
  EXPECT_EQ(v->config_path, h + "/.brimlock/config.toml");

  // The absolute path with a trailing slash expands to the same directory as the stored "~/x", so
  // it counts as a duplicate.
  EXPECT_EQ(add_project_dir(h + "/x/").error(), "Directory already in configuration");
  // A file is not a project folder.
  EXPECT_EQ(add_project_dir("~/file.txt").error(), "Path is not a directory");
  // Neither refusal above changed the saved list.
  EXPECT_EQ(stored().project_dirs, (std::vector<std::string>{"~/x"}));

  // A directory deleted outside the app stays listed, marked missing.
  fs::remove(home / "x");
  // Whether a directory exists is worked out when the view is built, so the flag turns false
  // although the settings file has not changed.
  v = get_config_view();
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->project_dirs[0].exists);
}

// Project folders never overlap: a folder inside a configured one is refused, naming it; a parent
// of configured folders takes their place (at the first one's place in the list) and says which.
TEST_F(ConfigEdit, ProjectFoldersNeverOverlap) {
  for (const char* d : {"code/api", "code/web", "code/web/inner", "other", "elsewhere"}) make_dir(home / d);
  // A second name for the same folder. Comparing path text alone would let "~/code-link" in beside
  // "~/code", so the overlap check has to see through links.
  fs::create_directory_symlink(home / "code", home / "code-link");
  struct Case {
    std::vector<std::string> before;
    std::string added;
    std::string error;                  // empty: accepted
    std::vector<std::string> after;     // the list once accepted
    std::vector<std::string> replaced;  // what the answer names
  };
  // In the fifth case "~/code" takes index 1 from "~/code/api", "~/code/web" at index 3 drops out,
  // and "~/elsewhere" stays at index 2. Error texts repeat both paths as they were written, not
  // expanded.
  const std::vector<Case> cases = {
      {{"~/code"}, "~/code/api", "~/code already includes ~/code/api", {}, {}},
      {{"~/code"}, h + "/code/web/inner", "~/code already includes " + h + "/code/web/inner", {}, {}},
      {{"~/code"}, "~/code-link", "Directory already in configuration", {}, {}},  // one place, by a link
      {{"~/code-link"}, "~/code/api", "~/code-link already includes ~/code/api", {}, {}},
      {{"~/other", "~/code/api", "~/elsewhere", "~/code/web"}, "~/code", "",
       {"~/other", "~/code", "~/elsewhere"}, {"~/code/api", "~/code/web"}},
      {{"~/code/web/inner"}, h + "/code/web", "", {h + "/code/web"}, {"~/code/web/inner"}},
      {{"~/codex"}, "~/code", "", {"~/codex", "~/code"}, {}},  // a name that only begins alike
  };
  // A plain string prefix test would take "~/codex" for a folder inside "~/code"; this sibling
  // shows that whole components are compared.
  make_dir(home / "codex");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.added);
    // A fresh Config saved over the previous case's file keeps the cases independent. Setting the
    // list directly also bypasses the checks in add_project_dir.
    Config cfg;
    cfg.project_dirs = c.before;
    ASSERT_TRUE(cfg.save());
    auto v = add_project_dir(c.added);
    // A refusal must leave the stored list as it was. The loop then moves on, because v holds no
    // value for the checks below.
    if (!c.error.empty()) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), c.error);
      EXPECT_EQ(stored().project_dirs, c.before);
      continue;
    }
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(stored().project_dirs, c.after);
    EXPECT_EQ(v->replaced_dirs, c.replaced);
    const auto json = v->to_json();
    // The key is left out of the JSON when nothing was replaced, rather than sent as an empty
    // list.
    EXPECT_EQ(json.contains("replaced_dirs"), !c.replaced.empty());
  }
}

TEST_F(ConfigEdit, RemoveAndExcludedListMessages) {
  make_dir(home / "code");
  ASSERT_TRUE(add_project_dir(h + "/code"));
  EXPECT_EQ(remove_project_dir("~/elsewhere").error(), "Directory not found in configuration");
  // The folder was stored in its absolute form, and the "~/" form still finds it.
  ASSERT_TRUE(remove_project_dir("~/code"));
  EXPECT_TRUE(stored().project_dirs.empty());

  ASSERT_TRUE(add_excluded_dir("~/not/there"));  // need not exist
  // The duplicate check on exclusions works without the folder being on disk.
  EXPECT_EQ(add_excluded_dir(h + "/not/there/").error(), "Folder already excluded");
  EXPECT_EQ(remove_excluded_dir("~/other").error(), "Folder not found in exclude list");
  auto v = remove_excluded_dir(h + "/not/there");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->excluded_dirs.empty());
}

TEST_F(ConfigEdit, ArchiveDirAndOnboarding) {
  // Unlike an excluded folder, the archive folder must exist before it is accepted.
  EXPECT_EQ(set_archive_dir("~/Archive").error(), "Directory does not exist: " + h + "/Archive");
  make_dir(home / "Archive");
  auto v = set_archive_dir("~/Archive");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->archive_dir, h + "/Archive");  // the view shows it expanded
  EXPECT_EQ(stored().archive_dir, "~/Archive");  // the file keeps it as given
  v = clear_archive_dir();
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->archive_dir);
  ASSERT_TRUE(clear_archive_dir());  // clearing again still succeeds

  ASSERT_TRUE(set_onboarding_completed(true));
  EXPECT_TRUE(stored().onboarding_completed);
}

TEST_F(ConfigEdit, SaveConfigReplacesOnlyItsOwnSettings) {
  // The settings given here that ConfigInput does not carry differ from their defaults, so a save
  // that rebuilt the file from the input alone would show up as a mismatch.
  Config c;
  c.project_dirs = {"/a", "/b"};
  c.excluded_dirs = {"/x"};
  c.scan.min_size_bytes = 99;
  c.cleanup.log_deletions = false;
  c.cleanup.older_than_days = 3;
  c.schedule = ScheduleConfig{true, "0 3 * * *", {}};
  c.archive_dir = "/arch";
  c.onboarding_completed = true;
  ASSERT_TRUE(c.save());

  ConfigInput in;
  in.project_dirs = {"", "/b", "/b"};  // kept exactly, duplicates and empties included
  // Values are taken by position: scan is max_depth then include_hidden, and cleanup is
  // confirm_before_delete then use_trash.
  in.scan = {2, true};
  in.cleanup = {false, false};
  ASSERT_TRUE(save_config_input(in));

  // Starting from the saved config and changing just the five settings of the input means the
  // final comparison also covers everything that must survive.
  Config expected = c;
  expected.project_dirs = in.project_dirs;
  expected.scan.max_depth = 2;
  expected.scan.include_hidden = true;
  expected.cleanup.confirm_before_delete = false;
  expected.cleanup.use_trash = false;
  EXPECT_EQ(stored(), expected);
}

TEST_F(ConfigEdit, ViewJsonHasTheFieldsInOrder) {
  Config c;
  c.project_dirs = {"/nope"};
  c.cleanup.older_than_days = 7;
  c.schedule = ScheduleConfig{false, "x", {}};
  // The second kind is malformed because "a/b" is a path and not a folder name. It is still saved,
  // and the view reports the problem in that kind's error field.
  c.scan.custom_kinds = {{"Mine", {"out"}, {"*.txt"}}, {"Bad", {"a/b"}, {"x"}}};
  ASSERT_TRUE(c.save());
  // Comparing the dumped text makes the order of the keys part of the test. The home path is
  // pasted in unescaped, so it must hold no character that JSON would escape.
  EXPECT_EQ(get_config_view()->to_json().dump(),
            R"({"config_path":")" + h +
                R"(/.brimlock/config.toml","project_dirs":[{"path":"/nope","expanded":"/nope","exists":false}],)"
                R"("excluded_dirs":[],"scan":{"max_depth":10,"include_hidden":false,"artifact_types":["node_modules",)"
                R"("target",".venv","venv","__pycache__",".next",".nuxt","dist",".gradle","build"],"more_kinds":true,)"
                R"("custom_kinds":[{"name":"Mine","dirs":["out"],"markers":["*.txt"],"error":null},)"
                R"({"name":"Bad","dirs":["a/b"],"markers":["x"],"error":"dirs must be folder names"}]},)"
                R"("cleanup":{"confirm_before_delete":true,"use_trash":true,"log_deletions":true,"older_than_days":7},)"
                R"("schedule_enabled":false,"archive_dir":null,"onboarding_completed":false})");
}

TEST_F(ConfigEdit, ACorruptFileFailsEveryCommandAndStaysByteForByte) {
  // The folder exists, so a command given "~/code" cannot fail merely because the directory is
  // missing.
  make_dir(home / "code");
  // Both the array and the table header are left unclosed, so the text is not valid TOML.
  const std::string corrupt = "project_dirs = [\"~/code\"\n[scan\n";
  write_file(file(), corrupt);
  // Each command is wrapped as a function returning its error text, which lets one loop run them
  // all despite their different arguments.
  const std::vector<std::pair<const char*, std::function<std::string()>>> commands = {
      {"get_config", [] { return get_config_view().error(); }},
      {"save_config", [] { return save_config_input({}).error(); }},
      {"add_project_dir", [] { return add_project_dir("~/code").error(); }},
      {"remove_project_dir", [] { return remove_project_dir("~/code").error(); }},
      {"add_excluded_dir", [] { return add_excluded_dir("~/code").error(); }},
      {"remove_excluded_dir", [] { return remove_excluded_dir("~/code").error(); }},
      {"set_archive_dir", [] { return set_archive_dir("~/code").error(); }},
      {"clear_archive_dir", [] { return clear_archive_dir().error(); }},
      {"set_onboarding_completed", [] { return set_onboarding_completed(true).error(); }},
  };
  for (const auto& [name, run] : commands) {
    const std::string error = run();
    EXPECT_TRUE(error.starts_with("Failed to parse config file: ")) << name << ": " << error;
    // The commands share one file, so this also makes sure that the next one starts from the same
    // corrupt text.
    EXPECT_EQ(read_file(file()), corrupt) << name;
  }
}

}  // namespace
}  // namespace brimlock
