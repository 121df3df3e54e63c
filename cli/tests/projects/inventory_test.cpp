// The project inventory: what counts as a project or a group, its times and order, and the
// size events.

#include "projects/inventory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "config/config.h"
#include "fixture.h"
#include "util/process.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using Json = nlohmann::ordered_json;

// Gives a folder and each of its direct entries the modification time `when`.
void set_times(const fs::path& dir, int64_t when) {
  // Both slots, access and modification time, get the same whole second, so a listed time can be
  // compared exactly with the value passed in.
  const timespec t[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
  for (const auto& e : fs::directory_iterator(dir)) {
    // Only direct entries are touched, and a symbolic link is stamped itself rather than its
    // target. A failed ASSERT leaves just this helper, so the calling test would go on with the
    // old times.
    ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << e.path();
  }
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), t, 0), 0) << dir;
}

// Each test gets its own temporary home with HOME pointing at it, so the configuration and the "~"
// in project folders resolve inside it. Tests build a tree under code, call the inventory
// functions and compare either their return values or the events that recorder() collects.
class Inventory : public ::testing::Test {
 protected:
  // Must stay declared before home_env and code: members are initialised in declaration order, and
  // both read this path.
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  fs::path code = home / "code";
  // Taken once per test, so the times set on the tree and the times expected later come from the
  // same second even if the clock moves on in between.
  const int64_t now = std::time(nullptr);

  std::vector<Json> events;
  EmitFn recorder() {
    // Stores each event as an object with a single key, the event name, so one dump() checks name
    // and payload together. The lambda captures the fixture, so it must not be called after the
    // test has ended.
    return [this](std::string_view name, const Json& payload) { events.push_back(Json{{std::string(name), payload}}); };
  }

  void make_projects() {
    Config c;
    // ~/missing is never created. The listings must still succeed with the folders that do exist.
    c.project_dirs = {"~/code", "~/missing"};
    c.excluded_dirs = {"~/code/secret"};
    ASSERT_TRUE(c.save());
    write_file(code / "web/package.json", "{}");
    write_file(code / "api/Cargo.toml", "[package]");
    make_dir(code / "api/.git");
    write_file(code / "clients/a/package.json", "{}");
    make_dir(code / "clients/b/.git");          // a repository without a marker is a project
    make_dir(code / "clients/notes/deep/proj");  // groups are one level deep
    write_file(code / "clients/notes/deep/proj/package.json", "{}");
    make_dir(code / "photos/2024");               // a plain folder with no project: nowhere
    write_file(code / ".cache/package.json", "{}");  // hidden
    write_file(code / "secret/package.json", "{}");  // excluded
    write_file(code / "undated/go.mod", "module x");
    write_file(code / "README.md", "not a folder");
    // Times are set only after every file is written, because creating an entry renews its
    // folder's modification time. The clients folder itself is left at about the present, which
    // lets the tree test tell a group's own time from that of its children.
    set_times(code / "web", now - 100);
    set_times(code / "api", now - 10);
    set_times(code / "clients/a", now - 50);
    set_times(code / "clients/b", now - 200);
    set_times(code / "undated", -5);  // before 1970: no usable time
  }
};

TEST_F(Inventory, ProjectsAndGroupsNewestFirst) {
  make_projects();
  auto flat = list_projects();
  ASSERT_TRUE(flat) << flat.error();
  std::vector<std::string> names;
  for (const auto& p : *flat) names.push_back(p.name + ":" + p.project_type + (p.has_git ? "+git" : ""));
  // Newest first across group borders: api at now - 10, a at now - 50, web at now - 100, b at now
  // - 200. The project without a usable time comes last. The names a and b appear without their
  // group, as the flat list has no group entries.
  EXPECT_EQ(names, (std::vector<std::string>{"api:Rust+git", "a:Node", "web:Node", "b:Unknown+git", "undated:Go"}));
  // The dump compares key order as well as values, since ordered_json keeps insertion order. Both
  // sizes are null because a listing does not measure; calculate_project_size reports them by
  // event.
  EXPECT_EQ((*flat)[0].to_json().dump(),
            Json({{"name", "api"},
                  {"path", (code / "api").string()},
                  {"size_bytes", nullptr},
                  {"last_modified", now - 10},
                  {"project_type", "Rust"},
                  {"has_git", true},
                  {"last_commit_time", nullptr},
                  {"artifact_size", nullptr}})
                .dump());
  EXPECT_EQ((*flat)[4].last_modified, std::nullopt);

  auto tree = list_projects_tree();
  ASSERT_TRUE(tree) << tree.error();
  std::vector<std::string> top;
  for (const auto& e : *tree) top.push_back((e.is_group ? "group " : "") + e.project.name);
  // The group takes its place by its newest child: now - 50 puts clients between api (now - 10)
  // and web (now - 100). By the folder's own fresh time it would have come first.
  EXPECT_EQ(top, (std::vector<std::string>{"api", "group clients", "web", "undated"}));
  const Json group = (*tree)[1].to_json();
  EXPECT_EQ(group["kind"], "Group");
  EXPECT_EQ(group["path"], (code / "clients").string());
  EXPECT_EQ(group["last_modified"], now - 50);  // its newest child's
  // Only a and b are children. The notes folder has a project two levels further down, which does
  // not make it one.
  ASSERT_EQ(group["children"].size(), 2u);
  EXPECT_EQ(group["children"][0]["name"], "a");
  EXPECT_EQ(group["children"][1]["path"], (code / "clients/b").string());
  std::vector<std::string> keys;
  for (const auto& [k, v] : group.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "name", "path", "last_modified", "size_bytes", "artifact_size", "children"}));
  EXPECT_EQ((*tree)[0].to_json()["kind"], "Project");
  EXPECT_EQ((*tree)[0].to_json()["has_git"], true);
}

TEST_F(Inventory, AnUnreadableConfigurationFailsBothListings) {
  // The array is never closed, so parsing fails. Both listings must return that error rather than
  // fall back to an empty or default list.
  write_file(home / ".brimlock/config.toml", "project_dirs = [\n");
  EXPECT_TRUE(list_projects().error().starts_with("Failed to parse config file: "));
  EXPECT_TRUE(list_projects_tree().error().starts_with("Failed to parse config file: "));
}

TEST_F(Inventory, ProjectSizeArtifactsAndLastCommit) {
  write_file(code / "web/package.json", "{}");
  write_file(code / "web/src/index.js", std::string(10, 'x'));
  write_file(code / "web/node_modules/left-pad/index.js", std::string(1000, 'n'));
  ASSERT_TRUE(calculate_project_size((code / "web").string(), recorder()));
  ASSERT_EQ(events.size(), 1u);
  // The total is 2 bytes of package.json, 10 of index.js and 1000 in node_modules, so 1012. The
  // artifact figure is a part of that total, not an addition to it.
  EXPECT_EQ(events[0].dump(), Json({{"project-size-calculated",
                                     {{"path", (code / "web").string()},
                                      {"size_bytes", 1012},
                                      {"artifact_size", 1000},
                                      {"last_commit_time", nullptr}}}})
                                  .dump());

  // A repository: the time of its last commit; one without commits: none.
  const fs::path repo = code / "tool";
  write_file(repo / "Cargo.toml", "[package]");
  // Identity and dates come from the environment because the temporary HOME holds no git
  // configuration to supply a name. The "@seconds offset" form fixes the commit time to a known
  // number, which the last check expects back.
  ProcessOptions git_env{.env = {{"GIT_AUTHOR_NAME", "t"},
                                 {"GIT_AUTHOR_EMAIL", "t@example.org"},
                                 {"GIT_COMMITTER_NAME", "t"},
                                 {"GIT_COMMITTER_EMAIL", "t@example.org"},
                                 {"GIT_AUTHOR_DATE", "@1700000000 +0000"},
                                 {"GIT_COMMITTER_DATE", "@1700000000 +0000"}}};
  ASSERT_TRUE(run_process({"git", "-C", repo.string(), "init", "-q"}, git_env)->success());
  events.clear();
  // Measured between init and the first commit: the missing history must give a null time, not
  // make the call fail.
  ASSERT_TRUE(calculate_project_size(repo.string(), recorder()));
  EXPECT_EQ(events.at(0)["project-size-calculated"]["last_commit_time"], nullptr);
  ASSERT_TRUE(run_process({"git", "-C", repo.string(), "add", "."}, git_env)->success());
  ASSERT_TRUE(run_process({"git", "-C", repo.string(), "commit", "-q", "-m", "first"}, git_env)->success());
  // Cleared before each measurement so that at(0) is the event of the latest call and not one left
  // from before.
  events.clear();
  ASSERT_TRUE(calculate_project_size(repo.string(), recorder()));
  EXPECT_EQ(events.at(0)["project-size-calculated"]["last_commit_time"], 1700000000);

  events.clear();
  // The empty string must be refused like a path that is gone, not taken as the current folder.
  for (const std::string& missing : {(code / "gone").string(), std::string()}) {
    EXPECT_EQ(calculate_project_size(missing, recorder()).error(), "Path does not exist");
    EXPECT_EQ(calculate_group_size(missing, recorder()).error(), "Path does not exist");
  }
  // A refused path gives only the returned error; no event is sent for it.
  EXPECT_TRUE(events.empty());
}

TEST_F(Inventory, GroupSizeCountsTheArtifactsOfTheProjectsInIt) {
  write_file(code / "clients/a/package.json", "{}");
  write_file(code / "clients/a/node_modules/x.js", std::string(300, 'a'));
  write_file(code / "clients/b/Cargo.toml", "[package]");
  write_file(code / "clients/b/target/debug/b", std::string(700, 'b'));
  write_file(code / "clients/notes/node_modules/x.js", std::string(50, 'z'));  // not a project
  write_file(code / "clients/README", "hi");
  ASSERT_TRUE(calculate_group_size((code / "clients").string(), recorder()));
  // The size counts every file: 2 + 300 + 9 + 700 + 50 + 2 = 1063. The artifact figure is 300 +
  // 700 = 1000, as the 50 bytes in notes lie in a folder without a project marker and count only
  // towards the size.
  EXPECT_EQ(events.at(0).dump(), Json({{"group-size-calculated",
                                        {{"path", (code / "clients").string()},
                                         {"size_bytes", 2 + 300 + 9 + 700 + 50 + 2},
                                         {"artifact_size", 1000}}}})
                                     .dump());
}

}  // namespace
}  // namespace brimlock
