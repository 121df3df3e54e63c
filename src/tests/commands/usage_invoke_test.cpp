// The disk-usage commands through the built executable: the pruned tree with its progress
// events, and the failure answers a fresh process gives.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/invoke_fixture.h"
#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::TempDir;
using test::write_file;

using UsageInvoke = test::InvokeTest;

TEST_F(UsageInvoke, ScanAnswersThePrunedTreeAndReportsProgress) {
  // 2 << 20 is 2,097,152 bytes. With onDisk false the sizes are file lengths, not allocated
  // blocks, so with the three bytes of abc the total is exactly 2,097,155.
  write_file(home / "data/big.bin", std::string(2 << 20, 'x'));
  write_file(home / "data/small.txt", "abc");
  const auto scan = run({"scan_usage", Json{{"path", h}, {"onDisk", false}}.dump(), "--events"});
  ASSERT_EQ(scan.exit_code, 0) << scan.stderr_text;
  const Json tree = Json::parse(scan.stdout_text);
  EXPECT_EQ(tree["path"], h);
  EXPECT_EQ(tree["size_bytes"], (2 << 20) + 3);
  // A reference into tree, which must outlive it.
  const Json& data = tree["children"][0];
  EXPECT_EQ(data["name"], "data");
  ASSERT_EQ(data["children"].size(), 2u);  // big.bin and the folded small file
  // The small file loses its own name: the folded entry stands after big.bin and carries the
  // number of items it replaces.
  EXPECT_EQ(data["children"][1]["name"], "<1 smaller items>");
  EXPECT_EQ(data["children"][1]["aggregated_count"], 1);

  const auto printed = events(scan.stderr_text);
  ASSERT_FALSE(printed.empty());
  // Just the closing event is pinned, since it must report done with the scanned root as its path;
  // the number of events before it is left open.
  const Json& last = printed.back();
  EXPECT_EQ(last["event"], "usage-scan-progress");
  EXPECT_EQ(last["payload"]["done"], true);
  EXPECT_EQ(last["payload"]["current_path"], h);
}

// Every case runs in a new process, so get_usage_subtree finds no earlier scan even though its
// path exists.
TEST_F(UsageInvoke, FailureAnswers) {
  const std::string gone = h + "/gone";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"get_usage_subtree", Json{{"path", h}}.dump()}, "no usage scan cached; run scan_usage first"},
      {{"scan_usage", Json{{"path", gone}, {"onDisk", true}}.dump()}, "Path does not exist: " + gone},
      {{"trash_usage_item", Json{{"path", gone}}.dump()}, "Path does not exist: " + gone},
      {{"reveal_in_finder", Json{{"path", gone}}.dump()}, "Path does not exist: " + gone},
  };
  for (const auto& [args, message] : cases) {
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.stderr_text, message + "\n") << args[0];
  }
  // Cancelling with no scan running is not an error.
  const auto cancel = run({"cancel_usage_scan"});
  EXPECT_EQ(cancel.exit_code, 0);
  EXPECT_EQ(cancel.stdout_text, "null\n");
}

}  // namespace
}  // namespace brimlock
