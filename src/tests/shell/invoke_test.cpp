// The built executable's invoke door end to end, on a fixture home: the configuration commands
// with their answers, exit statuses, and no change on disk after a refusal or a failure.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "util/process.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::read_file;
using test::TempDir;
using test::write_file;

// Starts the built executable with its invoke subcommand as a child process and judges it from
// outside, by exit status, stdout, stderr and the config file on disk. GoogleTest builds a new
// fixture for each test, so a test begins with its own temporary home, handed to the child as
// HOME, and what one run saves is there for the later runs of the same test. Commands answer on
// stdout with status 0; status 1 marks a command that failed, and 2 a call refused for its name or
// arguments.
class InvokeBinary : public ::testing::Test {
 protected:
  TempDir home;
  // Members are initialised in declaration order, so this must stay below home, whose path it
  // reads.
  std::string h = home.path().string();

  // Puts the executable and "invoke" in front of args. A child that cannot be run is recorded as a
  // non-fatal failure and yields an empty ProcessOutput, so the caller's own checks still run;
  // r.error() is evaluated only in that case.
  ProcessOutput run(std::vector<std::string> args, std::optional<std::string> stdin_text = std::nullopt) {
    std::vector<std::string> argv{BRIMLOCK_BIN, "invoke"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions opts;
    opts.env = {{"HOME", h}};
    opts.stdin_text = std::move(stdin_text);
    opts.timeout = std::chrono::seconds(60);
    auto r = run_process(argv, opts);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ProcessOutput{});
  }
  fs::path file() const { return home / ".brimlock/config.toml"; }
};

TEST_F(InvokeBinary, GetConfigOnAFreshHomeAnswersTheDefaultView) {
  auto r = run({"get_config"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  auto view = nlohmann::ordered_json::parse(r.stdout_text);
  EXPECT_EQ(view["config_path"], h + "/.brimlock/config.toml");
  EXPECT_EQ(view["project_dirs"], nlohmann::ordered_json::array());
  EXPECT_EQ(view["scan"]["max_depth"], 10);
  EXPECT_EQ(view["cleanup"]["older_than_days"], nullptr);
  EXPECT_EQ(view["onboarding_completed"], false);
  // Reading the settings must not create them: the defaults are answered without a file.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(InvokeBinary, AddProjectDirAnswersAndSaves) {
  auto missing = run({"add_project_dir", R"({"path":"~/x"})"});
  // The arguments are well formed, so this is a failure (1) and not a refusal (2). The message
  // shows the path with the tilde already expanded.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stderr_text, "Directory does not exist: " + h + "/x\n");
  EXPECT_EQ(missing.stdout_text, "");

  make_dir(home / "x");
  // A lone "-" in place of the JSON makes the command take its arguments from stdin.
  auto added = run({"add_project_dir", "-"}, R"({"path":"~/x"})");
  ASSERT_EQ(added.exit_code, 0) << added.stderr_text;
  auto view = nlohmann::ordered_json::parse(added.stdout_text);
  EXPECT_EQ(view["project_dirs"][0]["expanded"], h + "/x");
  EXPECT_EQ(view["project_dirs"][0]["exists"], true);
  // The 22 characters are exactly project_dirs = ["~/x"]. The file keeps the tilde as typed, while
  // the answer above carries the expanded path.
  EXPECT_EQ(read_file(file()).substr(0, 22), "project_dirs = [\"~/x\"]");

  // A non-ASCII path in an error reaches the caller verbatim.
  auto unicode = run({"add_project_dir", R"({"path":"~/caf\u00e9 \ud83d\udce6"})"});
  EXPECT_EQ(unicode.exit_code, 1);
  EXPECT_EQ(unicode.stderr_text, "Directory does not exist: " + h + "/caf\xC3\xA9 \xF0\x9F\x93\xA6\n");
}

TEST_F(InvokeBinary, RefusalsExitTwoAndChangeNothing) {
  make_dir(home / "x");
  // Saves one folder first, so that the empty project_dirs in the save_config row below would
  // visibly change the file if it were written.
  ASSERT_EQ(run({"add_project_dir", R"({"path":"~/x"})"}).exit_code, 0);
  const std::string before = read_file(file());
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"add_project_dir", "{}"},
           {"set_onboarding_completed", R"({"value":"yes"})"},
           {"save_config", R"({"config":{"project_dirs":[],"scan":{"max_depth":1,"include_hidden":false}}})"},
           {"no_such_command"},
       }) {
    auto r = run(args);
    EXPECT_EQ(r.exit_code, 2) << args[0] << ": " << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_EQ(read_file(file()), before) << args[0];
  }
  auto save = run({"save_config", R"({"config":{"project_dirs":[],"scan":{"max_depth":1,"include_hidden":false}}})"});
  EXPECT_NE(save.stderr_text.find("missing field `cleanup`"), std::string::npos) << save.stderr_text;
}

// Arguments the JSON reader refuses are a refusal with a plain message, on the command line and
// on stdin alike: never a crash (a number too large for a double used to abort the process).
TEST_F(InvokeBinary, UnreadableArgumentsAreARefusalWithAPlainMessage) {
  // Positions in the messages count from 1. The text {"n": has five characters, so its end is met
  // at 6; in {"path" "x"} the unexpected string ends at 11.
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"n":1e400})", "Invalid JSON arguments: number overflow parsing '1e400'\n"},
      {R"({"path":-1e999})", "Invalid JSON arguments: number overflow parsing '-1e999'\n"},
      {R"({"n":)", "Invalid JSON arguments: unexpected end of input at position 6\n"},
      {R"({"path" "x"})", "Invalid JSON arguments: unexpected string literal at position 11\n"},
  };
  for (const Case& c : cases) {
    for (bool on_stdin : {false, true}) {
      SCOPED_TRACE(c.text + (on_stdin ? " on stdin" : " as an argument"));
      auto r = on_stdin ? run({"get_config", "-"}, c.text) : run({"get_config", c.text});
      EXPECT_EQ(r.exit_code, 2);
      // Zero means that no signal ended the process, which an abort would have done.
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.stderr_text, c.message);
      EXPECT_EQ(r.stdout_text, "");
    }
  }
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(InvokeBinary, CorruptConfigFailsAndStaysAsItWas) {
  const std::string corrupt = "onboarding_completed = maybe\n";
  write_file(file(), corrupt);
  auto r = run({"set_onboarding_completed", R"({"value":true})"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.stderr_text.starts_with("Failed to parse config file: ")) << r.stderr_text;
  // Writing defaults over a file that cannot be parsed would lose the user's settings, so the
  // bytes must be the same.
  EXPECT_EQ(read_file(file()), corrupt);

  // A command that does not need the settings still answers while they are corrupt.
  auto home_dir = run({"get_home_dir"});
  EXPECT_EQ(home_dir.exit_code, 0);
  EXPECT_EQ(home_dir.stdout_text, "\"" + h + "\"\n");
}

TEST_F(InvokeBinary, CatalogueCommandAnswersTheEightRows) {
  auto r = run({"get_dev_artifact_types"});
  ASSERT_EQ(r.exit_code, 0);
  auto rows = nlohmann::ordered_json::parse(r.stdout_text);
  ASSERT_EQ(rows.size(), 8u);
  // ordered_json keeps the members as they were parsed, so comparing the dump checks their order
  // too.
  EXPECT_EQ(rows[0].dump(), R"({"id":"node_modules","name":"Node.js modules","description":"node_modules directories","icon":"📦"})");
}

// The keep list through the command door: each command answers the whole list; a refusal changes
// nothing. The page learns where the Trash and the settings are, to offer neither for removal.
TEST_F(InvokeBinary, KeepListCommandsAndThePlacesAPageMustNotOffer) {
  auto kept = run({"keep_path", R"({"path":"~/code/app/vendor"})"});
  ASSERT_EQ(kept.exit_code, 0) << kept.stderr_text;
  // The folder was not created, yet it can be kept: the entry only says exists is false.
  EXPECT_EQ(kept.stdout_text,
            R"([{"path":"~/code/app/vendor","resolved":")" + h + R"(/code/app/vendor","exists":false}])" "\n");
  auto refused = run({"keep_path", R"({"path":"code/x"})"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.stderr_text, "Cannot keep a relative path: code/x\n");
  EXPECT_EQ(run({"get_kept_paths"}).stdout_text, kept.stdout_text);
  // Kept as ~/code/app/vendor and released by its absolute path, so the two spellings have to
  // match as one folder.
  EXPECT_EQ(run({"stop_keeping_path", R"({"path":")" + h + R"(/code/app/vendor"})"}).stdout_text, "[]\n");

  auto info = nlohmann::ordered_json::parse(run({"get_platform_info"}).stdout_text);
  EXPECT_EQ(info["trash_dir"], h + "/.local/share/Trash");
  EXPECT_EQ(info["settings_dir"], h + "/.brimlock");
}

}  // namespace
}  // namespace brimlock
