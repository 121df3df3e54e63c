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
  TempDir bin;
  // The executable with only a fake systemctl on PATH: this machine's own user manager must
  // never get a test's timer.
  ProcessOutput invoke(const std::string& command, const std::string& args) {
    ProcessOptions opts;
    opts.env = {{"HOME", h}, {"BRIMLOCK_PLATFORM", "linux"}, {"XDG_DATA_HOME", std::nullopt},
                {"XDG_CONFIG_HOME", std::nullopt}, {"PATH", bin.path().string()}};
    auto r = run_process({BRIMLOCK_BIN, "invoke", command, args}, opts);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ProcessOutput{});
  }
};

TEST_F(ScheduleInvoke, TasksMustCarryEverySwitch) {
  const std::string all = R"("clean_dev":true,"clean_packages":false,"clean_docker":false,"clean_system":false,"clean_browsers":false)";
  // One switch missing: refused before anything is written.
  write_script(bin / "systemctl", "exit 0\n");
  auto missing = invoke("enable_schedule_cmd", R"({"cron":"daily","tasks":{)" + all + "}}");
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.stderr_text.find("missing field `empty_trash`"), std::string::npos) << missing.stderr_text;
  auto wrong_type = invoke("enable_schedule_cmd", R"({"cron":"daily","tasks":{)" + all + R"(,"empty_trash":"yes"}})");
  EXPECT_EQ(wrong_type.exit_code, 2);
  EXPECT_FALSE(exists_here(home / ".config/systemd/user/com.brimlock.scheduled-cleanup.timer"));
  EXPECT_FALSE(exists_here(home / ".brimlock/config.toml"));

  // An extra key is ignored; the stored tasks are the six given.
  auto extra = invoke("enable_schedule_cmd", R"({"cron":"daily","tasks":{)" + all + R"(,"empty_trash":true,"defrag":true}})");
  EXPECT_EQ(extra.exit_code, 0) << extra.stderr_text;
  EXPECT_EQ(extra.stdout_text, "null\n");
  EXPECT_TRUE(exists_here(home / ".config/systemd/user/com.brimlock.scheduled-cleanup.timer"));
  auto status = invoke("get_schedule_status_cmd", "{}");
  ASSERT_EQ(status.exit_code, 0) << status.stderr_text;
  EXPECT_EQ(json::parse(status.stdout_text)["tasks"].dump(),
            R"({"clean_dev":true,"clean_packages":false,"clean_docker":false,"clean_system":false,"clean_browsers":false,"empty_trash":true})");
}

TEST_F(ScheduleInvoke, RecipesAndRunNowFromTheTerminal) {
  auto list = run({"list_recipes"});
  ASSERT_EQ(list.exit_code, 0);
  EXPECT_EQ(json::parse(list.stdout_text).size(), 6u);
  auto unknown = run({"run_recipe_cmd", R"({"id":"defrag","dryRun":true})"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.stderr_text, "Recipe not found: defrag\n");
  auto words = run({"get_platform_info"});
  ASSERT_EQ(words.exit_code, 0);
  EXPECT_EQ(json::parse(words.stdout_text)["schedule_agent"], "a systemd user timer");

  ProcessOptions opts;
  opts.env = {{"HOME", h}, {"BRIMLOCK_PLATFORM", "linux"}, {"XDG_DATA_HOME", std::nullopt}, {"TZ", "UTC"}};
  auto first = run_process({BRIMLOCK_BIN, "schedule", "run-now"}, opts);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->exit_code, 0) << first->stderr_text;
  EXPECT_EQ(first->stdout_text, "Freed 0 B (0 items) | Tasks: none\n");
  const std::string log = read_file(home / ".brimlock/schedule.log");
  EXPECT_TRUE(log.ends_with(" | Freed 0 B | Tasks: \n")) << log;

  write_file(home / ".brimlock/config.toml", "schedule = 3\n");
  auto broken = run_process({BRIMLOCK_BIN, "schedule", "run-now"}, opts);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->exit_code, 1);
  EXPECT_TRUE(broken->stderr_text.starts_with("Failed to parse config file: ")) << broken->stderr_text;
  EXPECT_EQ(read_file(home / ".brimlock/schedule.log"), log);
}

}  // namespace
}  // namespace brimlock::test
