// The scan and clean commands through the built executable: answers, events and what stays on
// disk.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/invoke_fixture.h"
#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::make_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

using CleanInvoke = test::InvokeTest;

// The path found by the scan feeds the dry run and then the real clean. The dry run has to come
// first, because it checks that the folder is still there.
TEST_F(CleanInvoke, ScanThenCleanToTheTrashWithEvents) {
  write_file(home / "code/app/package.json", "{}");
  write_file(home / "code/app/node_modules/a/index.js", "hello");
  write_file(home / "code/app/src/main.js", "keep");
  // scan_dev answers an error while no project folder is configured, so one is added first. The
  // scan then reports the root with ~ expanded to the home.
  ASSERT_EQ(run({"add_project_dir", R"({"path":"~/code"})"}).exit_code, 0);

  auto scan = run({"scan_dev"});
  ASSERT_EQ(scan.exit_code, 0) << scan.stderr_text;
  auto results = Json::parse(scan.stdout_text);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["root_path"], h + "/code");
  ASSERT_EQ(results[0]["entries"].size(), 1u);
  const std::string found = results[0]["entries"][0]["path"];
  EXPECT_EQ(found, h + "/code/app/node_modules");
  // Just the five letters of hello count; package.json and src/main.js lie outside node_modules.
  EXPECT_EQ(results[0]["entries"][0]["size_bytes"], 5);

  const std::string args = Json{{"paths", {found}}, {"dryRun", true}}.dump();
  auto dry = run({"clean_artifacts", args});
  EXPECT_EQ(dry.exit_code, 0);
  // A dry run reports the size as bytes_freed although nothing has moved.
  EXPECT_EQ(Json::parse(dry.stdout_text)["bytes_freed"], 5);
  EXPECT_TRUE(fs::exists(found));  // a dry run touches nothing

  // One removable path and one protected path in the same call: the refusal becomes an entry in
  // errors, while the other path is still handled and the exit code stays 0.
  auto clean = run({"--events", "clean_artifacts", Json{{"paths", {found, "/usr"}}, {"dryRun", false}}.dump()});
  ASSERT_EQ(clean.exit_code, 0) << clean.stderr_text;
  // The trashed folder counts twice, 5 in bytes_freed and 5 in bytes_trashed. ordered_json keeps
  // the keys as written here, so the text comparison below also fixes their order.
  const Json expected = {{"items_removed", 1},
                         {"bytes_freed", 5},
                         {"errors", {"/usr: refusing to delete /usr: it is or contains the protected path /usr"}},
                         {"removed_paths", {found}},
                         {"items_trashed", 1},  // moved, not freed: the Trash is on
                         {"bytes_trashed", 5}};
  EXPECT_EQ(clean.stdout_text, expected.dump() + "\n");
  std::vector<std::string> statuses;
  for (const auto& e : events(clean.stderr_text)) {
    // Events without a status keep their bare name, as clean-started and clean-completed do.
    statuses.push_back(e["event"].get<std::string>() + (e["payload"].contains("status") ? ":" + e["payload"]["status"].get<std::string>() : ""));
  }
  // Each path gives two progress events in the order passed: deleting and deleted for
  // node_modules, then deleting and error for /usr.
  EXPECT_EQ(statuses, (std::vector<std::string>{"clean-started", "clean-progress:deleting", "clean-progress:deleted",
                                                "clean-progress:deleting", "clean-progress:error", "clean-completed"}));
  EXPECT_FALSE(fs::exists(found));
  EXPECT_EQ(read_file(home / ".local/share/Trash/files/node_modules/a/index.js"), "hello");
  EXPECT_EQ(read_file(home / "code/app/src/main.js"), "keep");
}

TEST_F(CleanInvoke, ErrorsAndRefusals) {
  auto missing = run({"scan_path", R"({"path":"/no/such/place"})"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stderr_text, "Path does not exist: /no/such/place\n");

  // This home is new and no add_project_dir has run on it, so the list of project folders is
  // empty.
  auto none = run({"scan_dev"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.stderr_text, "No project directories configured. Add directories in Settings.\n");

  write_file(home / "p/target/x", "hello");
  auto refused = run({"clean_path", R"({"path":")" + h + R"(/p/target"})"});  // dryRun missing
  EXPECT_EQ(refused.exit_code, 2);
  // Leaving out dryRun must not count as false, which would delete the folder.
  EXPECT_TRUE(fs::exists(home / "p/target/x"));

  EXPECT_EQ(run({"is_cleanup_cancelled"}).stdout_text, "false\n");
  EXPECT_EQ(run({"cancel_cleanup"}).stdout_text, "null\n");

  // The path that does not exist adds neither an item nor an error to the answer: one item and 5
  // bytes remain.
  auto estimate = run({"estimate_cleanup", Json{{"paths", {h + "/p/target", h + "/nope"}}}.dump()});
  EXPECT_EQ(estimate.stdout_text, R"({"total_bytes":5,"total_human":"5 B","item_count":1,"by_type":[{"artifact_type":"target","bytes":5,"human":"5 B"}]})"
                                  "\n");
}

}  // namespace
}  // namespace brimlock
