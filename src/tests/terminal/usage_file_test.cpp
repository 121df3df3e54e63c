// `brimlock usage --export` and `--import` through the executable: the file written and read
// back, standard output as the target, the header naming this very version, the screen's
// answer for --json, and the command lines that cannot work refused with a reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture.h"
#include "util/process.h"

namespace brimlock::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class UsageFiles : public ::testing::Test {
 protected:
  TempDir home;
  std::string h = fs::canonical(home.path()).string();
  std::string tree = h + "/tree";

  void SetUp() override {
    write_file(tree + "/big/blob.bin", std::string(3 * 1024 * 1024, 'b'));
    write_file(tree + "/big/small.txt", "small");
    write_file(tree + "/notes.txt", "notes");
  }

  ProcessOutput run(std::vector<std::string> args) {
    args.insert(args.begin(), BRIMLOCK_BIN);
    ProcessOptions o;
    o.env = {{"HOME", h}, {"BRIMLOCK_PLATFORM", "linux"}, {"NO_COLOR", std::nullopt}, {"TZ", "UTC"}};
    o.timeout = std::chrono::seconds(60);
    auto r = run_process(args, o);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ProcessOutput{});
  }
};

TEST_F(UsageFiles, AnExportReadsBackAsTheScanOfTheSameFolder) {
  const std::string file = h + "/tree.json";
  const auto exported = run({"usage", tree, "--export", file});
  EXPECT_EQ(exported.exit_code, 0) << exported.stderr_text;
  EXPECT_EQ(exported.stdout_text, "");
  EXPECT_EQ(exported.stderr_text.rfind("Wrote 5 entries (", 0), 0u) << exported.stderr_text;
  EXPECT_NE(exported.stderr_text.find(" of " + tree + " to " + file + "\n"), std::string::npos) << exported.stderr_text;

  // The header names this program at the version it reports.
  const std::string version = run({"--version"}).stdout_text;  // "brimlock 0.1.0\n"
  const std::string text = read_file(file);
  EXPECT_EQ(text.rfind("[1,2,{\"progname\":\"brimlock\",\"progver\":\"" + version.substr(9, version.size() - 10) + "\",", 0), 0u)
      << text.substr(0, 100);

  // To standard output, the same document.
  const auto piped = run({"usage", tree, "--export", "-"});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.stdout_text.substr(piped.stdout_text.find('\n')), text.substr(text.find('\n')));
  EXPECT_EQ(piped.stderr_text, "");

  // Shown from the file as the scan shows the folder, under a line saying where it came from.
  const auto scanned = run({"usage", tree, "--depth", "2"});
  const auto imported = run({"usage", "--import", file, "--depth", "2"});
  EXPECT_EQ(imported.exit_code, 0) << imported.stderr_text;
  const std::string banner = imported.stdout_text.substr(0, imported.stdout_text.find('\n'));
  EXPECT_EQ(banner.rfind("Scan of ", 0), 0u) << banner;
  EXPECT_NE(banner.find(":" + tree + " from "), std::string::npos) << banner;
  EXPECT_EQ(banner.substr(banner.size() - file.size() - 12), ", read from " + file);
  EXPECT_EQ(imported.stdout_text.substr(banner.size() + 2), scanned.stdout_text);

  // --json is the screen's answer: the pruned root and where it came from.
  const auto as_json = run({"usage", "--import", file, "--json"});
  EXPECT_EQ(as_json.exit_code, 0) << as_json.stderr_text;
  const json answer = json::parse(as_json.stdout_text);
  const json scan = json::parse(run({"usage", tree, "--json"}).stdout_text);
  EXPECT_EQ(answer["root"], scan);
  EXPECT_EQ(answer["origin"]["file"], file);
  EXPECT_EQ(answer["origin"]["path"], tree);
  EXPECT_EQ(answer["origin"]["program"], "brimlock " + version.substr(9, version.size() - 10));
  EXPECT_EQ(answer["origin"]["local"], true);
}

TEST_F(UsageFiles, CommandLinesThatCannotWorkSayWhy) {
  write_file(h + "/bad.json", "{\"not\":\"an export\"}");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string stderr_text;
  } cases[] = {
      {{"usage", tree, "--import", h + "/bad.json"}, 2,
       "brimlock: --import shows the folder the file names; leave out the folder (see brimlock --help)\n"},
      {{"usage", tree, "--export", "-", "--json"}, 2, "brimlock: --export writes the tree itself; leave out --json (see brimlock --help)\n"},
      {{"usage", tree, "--export", "-", "--import", h + "/bad.json"}, 2,
       "brimlock: --export and --import cannot be combined (see brimlock --help)\n"},
      {{"usage", "--import", h + "/bad.json"}, 1, "brimlock: not an ncdu export: expected '[' at 1:1\n"},
      {{"usage", "--import", h + "/none.json"}, 1, "brimlock: cannot read " + h + "/none.json: No such file or directory\n"},
      {{"usage", tree + "/notes.txt", "--export", h + "/x.json"}, 1, "brimlock: cannot export " + tree + "/notes.txt: not a folder\n"},
      {{"usage", tree, "--export", h + "/no/such/x.json"}, 1,
       "brimlock: cannot write " + h + "/no/such/x.json: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, c.status) << c.args.back();
    EXPECT_EQ(r.stderr_text, c.stderr_text) << c.args.back();
  }
  EXPECT_FALSE(fs::exists(h + "/x.json"));
}

}  // namespace
}  // namespace brimlock::test
