// The recipe and schedule commands through the executable: the channel's decoding of their
// arguments, and `brimlock schedule run-now` as the timer starts it.

#include <string>

#include "commands/invoke_fixture.h"

namespace brimlock::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class ScheduleInvoke : public InvokeTest {
 protected:
  // With PATH reduced to this directory, the scripts placed here keep to shell built-ins such as
  // printf and exit; other programs would not be found by name.
  TempDir bin;
  // The executable with only a fake systemctl on PATH: this machine's own user manager must
  // never get a test's timer.
  ProcessOutput invoke(const std::string& command, const std::string& args, const std::string& platform = "linux") {
    ProcessOptions opts;
    opts.env = {{"HOME", h}, {"BRIMLOCK_PLATFORM", platform}, {"XDG_DATA_HOME", std::nullopt},
                {"XDG_CONFIG_HOME", std::nullopt}, {"PATH", bin.path().string()}};
    auto r = run_process({BRIMLOCK_BIN, "invoke", command, args}, opts);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ProcessOutput{});
  }
};

TEST_F(ScheduleInvoke, TasksMustCarryEverySwitch) {
  // Five of the six switches, without the closing braces, so that each call below can append its
  // own ending: empty_trash absent, given as a string, or given as a boolean with an extra key.
  const std::string all = R"("clean_dev":true,"clean_packages":false,"clean_docker":false,"clean_system":false,"clean_browsers":false)";
  // One switch missing: refused before anything is written.
  write_script(bin / "systemctl", "exit 0\n");
  auto missing = invoke("enable_schedule_cmd", R"({"cron":"daily","tasks":{)" + all + "}}");
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.stderr_text.find("missing field `empty_trash`"), std::string::npos) << missing.stderr_text;
  // The string "yes" is refused, not converted to true.
  auto wrong_type = invoke("enable_schedule_cmd", R"({"cron":"daily","tasks":{)" + all + R"(,"empty_trash":"yes"}})");
  EXPECT_EQ(wrong_type.exit_code, 2);
  // The fake systemctl accepts everything, so the missing timer and config file show that the
  // refusal came before any write.
  EXPECT_FALSE(exists_here(home / ".config/systemd/user/com.brimlock.scheduled-cleanup.timer"));
  EXPECT_FALSE(exists_here(home / ".brimlock/config.toml"));

  // An extra key is ignored; the stored tasks are the six given.
  auto extra = invoke("enable_schedule_cmd", R"({"cron":"daily","tasks":{)" + all + R"(,"empty_trash":true,"defrag":true}})");
  EXPECT_EQ(extra.exit_code, 0) << extra.stderr_text;
  EXPECT_EQ(extra.stdout_text, "null\n");
  EXPECT_TRUE(exists_here(home / ".config/systemd/user/com.brimlock.scheduled-cleanup.timer"));
  // The tasks are read back by a second process. Comparing the dumped text shows that empty_trash
  // was stored as true and that defrag was dropped.
  auto status = invoke("get_schedule_status_cmd", "{}");
  ASSERT_EQ(status.exit_code, 0) << status.stderr_text;
  EXPECT_EQ(json::parse(status.stdout_text)["tasks"].dump(),
            R"({"clean_dev":true,"clean_packages":false,"clean_docker":false,"clean_system":false,"clean_browsers":false,"empty_trash":true})");
}

// Each platform first gets the refused expressions, then an accepted one. The checks that nothing
// was written stand between the two, because the accepted call creates those very files.
TEST_F(ScheduleInvoke, OnlyTheKnownExpressionsAreTaken) {
  const std::string tasks =
      R"({"clean_dev":true,"clean_packages":false,"clean_docker":false,"clean_system":false,"clean_browsers":false,"empty_trash":false})";
  // Each call of the fake appends its arguments as one line to bin/calls, so as long as that file
  // is missing no service manager has been called. The doubled backslash leaves \n for the shell's
  // printf to expand, and the path sits in single quotes, so it must not contain one.
  const std::string record = "printf '%s\\n' \"$*\" >> '" + (bin / "calls").string() + "'\n";
  write_script(bin / "systemctl", record);
  write_script(bin / "launchctl", record);
  struct Case {
    std::string platform;
    std::string agent_file;
  };
  for (const Case& c : {Case{"linux", ".config/systemd/user/com.brimlock.scheduled-cleanup.timer"},
                        Case{"macos", "Library/LaunchAgents/com.brimlock.scheduled-cleanup.plist"}}) {
    SCOPED_TRACE(c.platform);
    // Among these, "61 25" has both numbers out of range, "5 4 *" has three fields, and "1e3 2"
    // and "+5 3" hold numbers that are not plain digits.
    for (const std::string cron : {"61 25", "@reboot", "", "1e3 2", "5 4 *", "+5 3"}) {
      SCOPED_TRACE(cron);
      auto r = invoke("enable_schedule_cmd", json{{"cron", cron}, {"tasks", json::parse(tasks)}}.dump(), c.platform);
      // The arguments decode well here and the command itself refuses the value, hence 1 and not
      // the 2 of a missing or mistyped field.
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.stderr_text, "Invalid schedule: " + cron + "\n");
      EXPECT_EQ(r.stdout_text, "");
    }
    EXPECT_FALSE(exists_here(home / ".brimlock/config.toml"));
    EXPECT_FALSE(exists_here(home / c.agent_file));
    EXPECT_FALSE(exists_here(bin / "calls"));

    // The minute comes first and the hour second: "07 21" means 21:07, which the timer file spells
    // 21:07:00 and the plist holds as an integer 21.
    auto ok = invoke("enable_schedule_cmd", json{{"cron", "07 21"}, {"tasks", json::parse(tasks)}}.dump(), c.platform);
    EXPECT_EQ(ok.exit_code, 0) << ok.stderr_text;
    EXPECT_NE(read_file(home / c.agent_file).find(c.platform == "linux" ? "OnCalendar=*-*-* 21:07:00" : "<integer>21</integer>"),
              std::string::npos);
    auto status = invoke("get_schedule_status_cmd", "{}", c.platform);
    ASSERT_EQ(status.exit_code, 0) << status.stderr_text;
    // The status returns the expression as it was given, with the leading zero.
    EXPECT_EQ(json::parse(status.stdout_text)["cron"], "07 21");
    // The config file and the record of calls are shared by both platforms; left in place, they
    // would fail the checks for absence in the macos round.
    fs::remove_all(home / ".brimlock");
    fs::remove(home / c.agent_file);
    fs::remove(bin / "calls");
  }
}

TEST_F(ScheduleInvoke, AFailedEnableLeavesNoTrace) {
  const std::string args =
      R"({"cron":"daily","tasks":{"clean_dev":true,"clean_packages":false,"clean_docker":false,"clean_system":false,"clean_browsers":false,"empty_trash":false}})";
  // The user manager refuses: the unit files of the attempt go again and nothing is stored.
  write_script(bin / "systemctl", "[ \"$2\" = enable ] && { printf 'Failed to connect to bus' >&2; exit 1; }\nexit 0\n");
  // The script fails only when its second argument is enable and exits 0 otherwise, so other
  // systemctl calls made during the attempt succeed.
  auto linux_run = invoke("enable_schedule_cmd", args);
  EXPECT_EQ(linux_run.exit_code, 1);
  EXPECT_EQ(linux_run.stderr_text,
            "The systemd user session is not running, so the timer cannot be installed (systemctl --user: Failed to "
            "connect to bus)\n");
  // The home started without .config, so the attempt must also take away the parent folders it
  // made, not just the unit files.
  EXPECT_FALSE(exists_here(home / ".config"));
  EXPECT_FALSE(exists_here(home / ".brimlock/config.toml"));

  // Here the first argument decides: load fails, and any other launchctl call succeeds.
  write_script(bin / "launchctl", "[ \"$1\" = load ] && { printf 'Load failed: 5: Input/output error' >&2; exit 1; }\nexit 0\n");
  auto mac_run = invoke("enable_schedule_cmd", args, "macos");
  EXPECT_EQ(mac_run.exit_code, 1);
  EXPECT_EQ(mac_run.stderr_text, "launchctl load failed: Load failed: 5: Input/output error\n");
  EXPECT_FALSE(exists_here(home / "Library"));
  EXPECT_FALSE(exists_here(home / ".brimlock/config.toml"));
  // The status must agree with the disk: neither an enabled schedule nor a plist remains after the
  // failed load.
  auto status = invoke("get_schedule_status_cmd", "{}", "macos");
  ASSERT_EQ(status.exit_code, 0) << status.stderr_text;
  EXPECT_EQ(json::parse(status.stdout_text)["enabled"], false);
  EXPECT_EQ(json::parse(status.stdout_text)["plist_exists"], false);
}

TEST_F(ScheduleInvoke, RecipesAndRunNowFromTheTerminal) {
  auto list = run({"list_recipes"});
  ASSERT_EQ(list.exit_code, 0);
  EXPECT_EQ(json::parse(list.stdout_text).size(), 5u);  // Linux: no Xcode recipe
  auto unknown = run({"run_recipe_cmd", R"({"id":"defrag","dryRun":true})"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.stderr_text, "Recipe not found: defrag\n");
  auto words = run({"get_platform_info"});
  ASSERT_EQ(words.exit_code, 0);
  EXPECT_EQ(json::parse(words.stdout_text)["schedule_agent"], "a systemd user timer");

  // The inherited run puts invoke before its arguments, so the schedule subcommand is started
  // directly.
  ProcessOptions opts;
  opts.env = {{"HOME", h}, {"BRIMLOCK_PLATFORM", "linux"}, {"XDG_DATA_HOME", std::nullopt}, {"TZ", "UTC"}};
  auto first = run_process({BRIMLOCK_BIN, "schedule", "run-now"}, opts);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->exit_code, 0) << first->stderr_text;
  // No schedule was ever stored in this home, so the run has no tasks and still succeeds. Standard
  // output says "none", while the log line ends with an empty list.
  EXPECT_EQ(first->stdout_text, "Freed 0 B (0 items) | Tasks: none\n");
  const std::string log = read_file(home / ".brimlock/schedule.log");
  // Only the end of the line is compared, which leaves what stands before it open.
  EXPECT_TRUE(log.ends_with(" | Freed 0 B | Tasks: \n")) << log;

  // A number where the config expects the schedule's settings makes the file fail to load. The run
  // must then stop with 1 and add no line to the log, which is compared with the text read before.
  write_file(home / ".brimlock/config.toml", "schedule = 3\n");
  auto broken = run_process({BRIMLOCK_BIN, "schedule", "run-now"}, opts);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->exit_code, 1);
  EXPECT_TRUE(broken->stderr_text.starts_with("Failed to parse config file: ")) << broken->stderr_text;
  EXPECT_EQ(read_file(home / ".brimlock/schedule.log"), log);
}

}  // namespace
}  // namespace brimlock::test
