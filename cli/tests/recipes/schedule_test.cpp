// The scheduled cleanup: the agent files for both systems, the three places of truth kept in
// step through fake launchctl and systemctl, the run with its log line, notification and lock.

#include "recipes/schedule.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/schedule_agent.h"
#include "util/process.h"
#include "util/which.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;

// ---- the agent files --------------------------------------------------------------------------

std::string plist(const std::string& calendar) {
  // The expected property list is compared byte for byte, so spacing and line ends count. The
  // first raw string ends with a line break after the inner dict tag, the calendar lines each end
  // with their own, and the second raw string goes on at once with the closing tag. Nothing
  // follows the final plist tag, not even a line break.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>Label</key>
    <string>com.brimlock.scheduled-cleanup</string>
    <key>ProgramArguments</key>
    <array>
        <string>/opt/brim/brimlock</string>
        <string>schedule</string>
        <string>run-now</string>
    </array>
    <key>StartCalendarInterval</key>
    <dict>
)" + calendar +
         R"(    </dict>
    <key>StandardOutPath</key>
    <string>/Users/me/.brimlock/schedule-stdout.log</string>
    <key>StandardErrorPath</key>
    <string>/Users/me/.brimlock/schedule-stderr.log</string>
</dict>
</plist>)";
}

// Entries are written in the order given, and since the whole file is compared, that order is part
// of the expectation. {"Hour", 3} becomes a key line with Hour and an integer line with 3, both
// indented by eight spaces.
std::string calendar(std::vector<std::pair<std::string, int>> entries) {
  std::string out;
  for (const auto& [key, value] : entries) {
    out += "        <key>" + key + "</key>\n        <integer>" + std::to_string(value) + "</integer>\n";
  }
  return out;
}

// Expected timer unit in full, with the OnCalendar value as its one variable part. Unit= names the
// service, so the name here has to match the service file that the other tests look for.
std::string timer(const std::string& on_calendar) {
  return "[Unit]\nDescription=Start the Brimlock scheduled cleanup\n\n[Timer]\nOnCalendar=" + on_calendar +
         "\nPersistent=true\nUnit=com.brimlock.scheduled-cleanup.service\n\n[Install]\nWantedBy=timers.target\n";
}

// Parses an expression that the caller expects to be valid. A refusal is recorded as a test
// failure with the parser's message, and a default ScheduleTime is returned so that the caller can
// carry on instead of reading an absent value.
ScheduleTime parsed(std::string_view cron) {
  auto t = parse_schedule_expression(cron);
  EXPECT_TRUE(t) << t.error();
  return t.value_or(ScheduleTime{});
}

// Each expression passes through the parser once, and the same ScheduleTime is then given to both
// writers, so the two systems are held to the same moment. Numbers come minute first, as in cron:
// "30 22" is 22:30.
TEST(ScheduleAgentFiles, CalendarOfEachAcceptedExpression) {
  struct Case {
    std::string cron;
    std::string plist_calendar;
    std::string on_calendar;
  };
  // The three words all mean 03:00: on each day, on Sunday (weekday 0 for launchd) or on the first
  // of the month. The plist carries plain integers, while the timer pads to two digits, so "5 7"
  // gives Hour 7 and Minute 5 in one and 07:05:00 in the other.
  const std::vector<Case> cases = {
      {"daily", calendar({{"Hour", 3}, {"Minute", 0}}), "*-*-* 03:00:00"},
      {"weekly", calendar({{"Weekday", 0}, {"Hour", 3}, {"Minute", 0}}), "Sun *-*-* 03:00:00"},
      {"monthly", calendar({{"Day", 1}, {"Hour", 3}, {"Minute", 0}}), "*-*-01 03:00:00"},
      {"30 22", calendar({{"Hour", 22}, {"Minute", 30}}), "*-*-* 22:30:00"},
      {"59 23", calendar({{"Hour", 23}, {"Minute", 59}}), "*-*-* 23:59:00"},
      {"0 0", calendar({{"Hour", 0}, {"Minute", 0}}), "*-*-* 00:00:00"},
      {"5 7", calendar({{"Hour", 7}, {"Minute", 5}}), "*-*-* 07:05:00"},
      // One or two digits, so a time can be written the way clocks show it.
      {"05 07", calendar({{"Hour", 7}, {"Minute", 5}}), "*-*-* 07:05:00"},
      {"00 00", calendar({{"Hour", 0}, {"Minute", 0}}), "*-*-* 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cron);
    const ScheduleTime t = parsed(c.cron);
    EXPECT_EQ(launchd_plist_text("/opt/brim/brimlock", t, "/Users/me/.brimlock"), plist(c.plist_calendar));
    EXPECT_EQ(systemd_timer_text(t), timer(c.on_calendar));
  }
}

// A refusal must hand the input back unchanged in its message: not trimmed, shortened or escaped.
// That is why some inputs contain line breaks, markup characters or ten thousand digits.
TEST(ScheduleAgentFiles, EveryOtherExpressionIsRefusedAsGiven) {
  // The two large numbers guard against 32-bit wrap-around: 4294967296 is 2^32 and would turn into
  // 0, and 4294967301 would turn into 5, both acceptable fields. In the last entry the minute has
  // the value 5 after 10240 zeros, so it has to be refused for its length rather than its value.
  const std::vector<std::string> refused = {
      // Out of range: no fallback to 03:00 or to a field that happened to be readable.
      "61 25", "60 0", "0 24", "99 99", "45 x", "x 5", "0 4294967296", "4294967301 3",
      // Not plain decimal: signs, exponents, other notations.
      "-1 3", "+5 3", "5 +3", "1e3 2", "0x5 3", "5.0 3", "٣ 3",
      // A minute or an hour has one or two digits.
      "005 3", "5 003", "0010 012",
      // Other shapes: one field, three or five fields (a cron line), other words.
      "", "15", "5 4 *", "30 22 * * 1", "@reboot", "@daily", "every night", "Daily", "WEEKLY", "daily ",
      // Spacing other than one space between the two numbers.
      " 5 3", "5 3 ", "5  3", "5\t3", "5\n3", "10 5\n<&>", " ",
      std::string(10240, '7'), std::string(10240, '0') + "5 3",
  };
  for (const auto& cron : refused) {
    // Cut to 40 bytes so that a failure on one of the 10240-digit inputs does not flood the trace.
    SCOPED_TRACE(cron.substr(0, 40));
    auto t = parse_schedule_expression(cron);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "Invalid schedule: " + cron);
  }
}

// The same kind of path needs different escaping in each format: XML entities in the plist, and
// quoting with backslashes and doubled percent signs in the systemd unit.
TEST(ScheduleAgentFiles, ProgramPathsAreEscapedForEachFormat) {
  const std::string xml = launchd_plist_text("/Apps/R&D <new>/\"q\" 'brimlock'", parsed("daily"), "/Users/a&b");
  // Each special character is escaped exactly once. If the ampersand were replaced after the angle
  // brackets, "<new>" would end up as "&amp;lt;new&amp;gt;" and this search would fail.
  EXPECT_NE(xml.find("<string>/Apps/R&amp;D &lt;new&gt;/&quot;q&quot; &apos;brimlock&apos;</string>"), std::string::npos);
  EXPECT_NE(xml.find("<string>/Users/a&amp;b/schedule-stdout.log</string>"), std::string::npos);

  struct Case {
    std::string program;
    std::string exec_start;
  };
  // The program is quoted in each case, which keeps "My Apps" one word. A percent sign is doubled
  // because systemd expands specifiers such as %h, while the dollar sign stays single. The last
  // path holds a real line break, which must come out as a backslash and an n, since a raw line
  // break would end the ExecStart line.
  const std::vector<Case> cases = {
      {"/usr/bin/brimlock", R"(ExecStart="/usr/bin/brimlock" schedule run-now)"},
      {"/home/me/My Apps/brimlock", R"(ExecStart="/home/me/My Apps/brimlock" schedule run-now)"},
      {"/home/me/100%/brim$lock", R"(ExecStart="/home/me/100%%/brim$lock" schedule run-now)"},
      {"/home/me/a\\b\"c/brimlock", R"(ExecStart="/home/me/a\\b\"c/brimlock" schedule run-now)"},
      {"/home/me/x\ny", R"(ExecStart="/home/me/x\ny" schedule run-now)"},
  };
  for (const auto& c : cases) {
    const std::string unit = systemd_service_text(c.program);
    EXPECT_EQ(unit, "[Unit]\nDescription=Brimlock scheduled cleanup\n\n[Service]\nType=oneshot\n" + c.exec_start + "\n");
  }
}

// Lets systemd itself judge the generated units, where the tests above compare them with fixed
// text. It is skipped on machines without systemd-analyze, macOS among them.
TEST(ScheduleAgentFiles, SystemdAcceptsTheUnits) {
  if (!is_installed("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  TempDir dir;
  // A program path with a space and a percent sign, the characters a unit must escape.
  const fs::path program = dir / "my tools 100%/brimlock";
  // The program has to exist and be executable, because the verification also looks at the command
  // that ExecStart names.
  write_script(program, "exit 0\n");
  write_file(dir / "com.brimlock.scheduled-cleanup.service", systemd_service_text(program.string()));
  for (const char* cron : {"daily", "weekly", "monthly", "15 6", "59 23", "0 0"}) {
    SCOPED_TRACE(cron);
    write_file(dir / "com.brimlock.scheduled-cleanup.timer", systemd_timer_text(parsed(cron)));
    // Both units are passed, as the timer refers to the service by name. The service text does not
    // depend on the time, so it is written once and just the timer changes from one expression to
    // the next.
    auto run = run_process({"systemd-analyze", "verify", (dir / "com.brimlock.scheduled-cleanup.timer").string(),
                            (dir / "com.brimlock.scheduled-cleanup.service").string()});
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->success()) << run->stdout_text << run->stderr_text;
  }
}

// systemctl can report the next run as a formatted date or as a bare number. From a date the
// weekday and the zone are dropped without any conversion, so 22:30 CET stays 22:30. "n/a", an
// empty text and 0 all mean that no run is planned.
TEST(ScheduleAgentFiles, NextElapseText) {
  EXPECT_EQ(systemd_elapse_text("Sun 2026-12-20 03:00:00 UTC"), "2026-12-20 03:00:00");
  EXPECT_EQ(systemd_elapse_text("Mon 2027-01-04 22:30:00 CET"), "2027-01-04 22:30:00");
  EXPECT_EQ(systemd_elapse_text("n/a"), std::nullopt);
  EXPECT_EQ(systemd_elapse_text(""), std::nullopt);
  EXPECT_EQ(systemd_elapse_text("0"), std::nullopt);
  // A bare number carries no zone and is turned into local time, so the zone is fixed before the
  // check. 1797735600000000 is in microseconds: 1797735600 seconds after the epoch is 2026-12-20
  // 03:00:00 in UTC.
  ScopedEnv tz("TZ", "UTC");
  EXPECT_EQ(systemd_elapse_text("1797735600000000"), "2026-12-20 03:00:00");
}

// ---- the three places of truth -----------------------------------------------------------------

// Fake launchctl and systemctl that keep a "registered" marker file, record every call (one line,
// arguments joined by "|"), and fail with the text of a "fail" file when there is one.
class Schedule : public ::testing::Test {
 protected:
  // The order of these members matters. The environment guards and b read the two folders in their
  // initializers, so the folders must be declared first. Destruction runs in reverse, so the
  // guards go before the folders they point to.
  TempDir home;
  TempDir bin;
  ScopedEnv home_env{"HOME", home.path().string()};
  // The tests look for .config, .local/share and .cache below the temporary home. An XDG variable
  // inherited from the developer's session could send the files elsewhere, so none is passed on.
  ScopedEnv xdg_config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv xdg_data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv xdg_cache{"XDG_CACHE_HOME", std::nullopt};
  // PATH holds nothing but the bin folder, so a tool looked up by name is either one of the fakes
  // or not found, and the machine's real launchctl or systemctl is not reached. It is also why the
  // fake scripts call /bin/cat and /bin/rm by their full paths.
  ScopedEnv path_env{"PATH", bin.path().string()};
  const std::string b = bin.path().string();

  // Shell lines that open each fake tool and append its arguments to the calls file. "systemctl
  // --user daemon-reload" is recorded as "--user|daemon-reload|". The bar after the last argument
  // makes even an empty argument visible. printf and echo are built into the shell, so they work
  // with the reduced PATH.
  std::string record() const { return "for a in \"$@\"; do printf '%s|' \"$a\" >> '" + b + "/calls'; done; echo >> '" + b + "/calls'\n"; }

  // The marker file stands for the loaded agent. A load while it exists fails, so enabling a
  // second time has to cope with an agent that is already loaded, whereas an unload without it
  // succeeds. A "fail" file is looked at first and leaves the marker as it was.
  void fake_launchctl() {
    write_script(bin / "launchctl", record() + "case \"$1\" in\n"
                 "load) [ -f '" + b + "/fail' ] && { /bin/cat '" + b + "/fail' >&2; exit 1; }\n"
                 "      [ -f '" + b + "/registered' ] && { echo 'service already loaded' >&2; exit 1; }\n"
                 "      : > '" + b + "/registered' ;;\n"
                 "unload) /bin/rm -f '" + b + "/registered' ;;\n"
                 "list) [ -f '" + b + "/registered' ] || exit 113 ;;\n"
                 "esac\n");
  }

  // A call without --user as its first argument exits with 64, and so does an unknown command, so
  // an unexpected call shows up as a failure. Reload and enable have separate fail files, which
  // lets a test break either step. is-enabled and is-active share one branch and are both answered
  // by the marker. Unlike the launchctl fake, enabling twice succeeds, and show prints its fixed
  // date whether or not the marker exists.
  void fake_systemctl() {
    write_script(bin / "systemctl", record() + "[ \"$1\" = --user ] || exit 64\nshift\ncase \"$1\" in\n"
                 "daemon-reload) if [ -f '" + b + "/fail-reload' ]; then /bin/cat '" + b + "/fail-reload' >&2; exit 1; fi ;;\n"
                 "enable) [ -f '" + b + "/fail' ] && { /bin/cat '" + b + "/fail' >&2; exit 1; }\n"
                 "        : > '" + b + "/registered' ;;\n"
                 "disable) /bin/rm -f '" + b + "/registered' ;;\n"
                 "--quiet) [ -f '" + b + "/registered' ] ;;\n"
                 "show) echo 'NextElapseUSecRealtime=Sun 2026-12-20 03:00:00 UTC' ;;\n"
                 "*) exit 64 ;;\n"
                 "esac\n");
  }

  // Reads back one entry per recorded call, oldest first. The calls file does not exist until a
  // fake has run, so its absence means that there were no calls.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    if (!fs::exists(bin / "calls")) return out;
    std::string text = read_file(bin / "calls");
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) out.push_back(text.substr(start, nl - start));
    return out;
  }
  // Removing a file that is not there is no error for fs::remove, so this can be called before any
  // fake has run.
  void forget_calls() const { fs::remove(bin / "calls"); }
};

struct PlatformCase {
  const char* platform;
  std::string file;                    // the agent file, relative to home
  std::vector<std::string> companions;  // further files the agent writes
  // What the status should report while the agent is enabled. It is empty for macOS, where the
  // status gives no next run, and for Linux it is the date printed by the systemctl fake, without
  // weekday and zone.
  std::optional<std::string> next_run;
};

// The list is static because callers keep references into it, platform_case among them. A new
// platform added here is picked up by each test that loops over the list, but those tests choose
// the fake by comparing with "macos" and treat any other name as Linux.
const std::vector<PlatformCase>& platform_cases() {
  static const std::vector<PlatformCase> cases = {
      {"macos", "Library/LaunchAgents/com.brimlock.scheduled-cleanup.plist", {}, std::nullopt},
      {"linux",
       ".config/systemd/user/com.brimlock.scheduled-cleanup.timer",
       {".config/systemd/user/com.brimlock.scheduled-cleanup.service"},
       "2026-12-20 03:00:00"},
  };
  return cases;
}

// Follows one schedule through its life on each system and compares the agent file, the
// registration and the stored configuration after each step.
TEST_F(Schedule, EnableStatusDisableKeepTheThreePlacesInStep) {
  for (const auto& c : platform_cases()) {
    SCOPED_TRACE(c.platform);
    ScopedEnv platform("BRIMLOCK_PLATFORM", c.platform);
    // Both platforms share one home folder. Without this cleaning, the "weekly" stored by the
    // first round would still be there when the second expects the default "daily".
    fs::remove_all(home / ".brimlock");
    fs::remove(bin / "registered");
    forget_calls();
    // A string_view compares the characters. Comparing the const char* itself with a literal would
    // compare addresses.
    std::string_view pf = c.platform;
    pf == "macos" ? fake_launchctl() : fake_systemctl();
    const fs::path file = home / c.file;

    // Nothing stored yet.
    auto fresh = get_schedule_status();
    ASSERT_TRUE(fresh) << fresh.error();
    // Comparing the dumped text of an ordered object fixes the order of the keys as well as the
    // values. plist_path is filled in before the file exists, and on Linux it holds the path of
    // the timer despite its name.
    EXPECT_EQ(fresh->to_json().dump(),
              nlohmann::ordered_json({{"enabled", false},
                                      {"cron", "daily"},
                                      {"plist_path", file.string()},
                                      {"plist_exists", false},
                                      {"is_loaded", false},
                                      {"tasks", schedule_tasks_json({})},
                                      {"last_run", nullptr},
                                      {"next_run", nullptr}})
                  .dump());

    const ScheduleTasks tasks{.clean_dev = true, .empty_trash = true};
    ASSERT_TRUE(enable_schedule("weekly", tasks));
    auto on = get_schedule_status();
    ASSERT_TRUE(on) << on.error();
    EXPECT_TRUE(on->enabled);
    EXPECT_TRUE(on->plist_exists);
    EXPECT_TRUE(on->is_loaded);
    EXPECT_EQ(on->cron, "weekly");
    EXPECT_EQ(on->tasks, tasks);
    EXPECT_EQ(on->next_run, c.next_run);
    for (const auto& f : c.companions) EXPECT_TRUE(exists_here(home / f)) << f;
    auto stored = Config::load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->schedule, (ScheduleConfig{.enabled = true, .cron = "weekly", .tasks = tasks}));

    // Enabling again (the agent is registered already) succeeds.
    EXPECT_TRUE(enable_schedule("weekly", tasks));

    ASSERT_TRUE(disable_schedule());
    auto off = get_schedule_status();
    ASSERT_TRUE(off) << off.error();
    EXPECT_FALSE(off->enabled);
    EXPECT_FALSE(off->plist_exists);
    EXPECT_FALSE(off->is_loaded);
    // Disabling clears the enabled flag but keeps the time and the tasks, so the user's choices
    // are still there afterwards.
    EXPECT_EQ(off->cron, "weekly");
    EXPECT_EQ(off->tasks, tasks);
    EXPECT_FALSE(exists_here(file));
    for (const auto& f : c.companions) EXPECT_FALSE(exists_here(home / f)) << f;
    EXPECT_FALSE(exists_here(bin / "registered"));
    EXPECT_EQ(Config::load()->schedule, (ScheduleConfig{.enabled = false, .cron = "weekly", .tasks = tasks}));

    // Disabling with nothing installed changes nothing and succeeds.
    forget_calls();
    EXPECT_TRUE(disable_schedule());
    EXPECT_TRUE(calls().empty());
  }
}

// Checks the exact commands and their order, since the fakes would accept some wrong sequences as
// well.
TEST_F(Schedule, TheToolsAreCalledAsEachSystemExpects) {
  {
    ScopedEnv platform("BRIMLOCK_PLATFORM", "macos");
    fake_launchctl();
    const std::string plist = (home / "Library/LaunchAgents/com.brimlock.scheduled-cleanup.plist").string();
    ASSERT_TRUE(enable_schedule("daily", {.clean_dev = true}));
    ASSERT_TRUE(get_schedule_status());
    ASSERT_TRUE(disable_schedule());
    EXPECT_EQ(calls(), (std::vector<std::string>{"load|" + plist + "|", "list|com.brimlock.scheduled-cleanup|",
                                                 "unload|" + plist + "|"}));
  }
  forget_calls();
  // The macOS half leaves a disabled schedule in the configuration, which is removed so that the
  // Linux half starts from nothing.
  fs::remove_all(home / ".brimlock");
  {
    ScopedEnv platform("BRIMLOCK_PLATFORM", "linux");
    fake_systemctl();
    const std::string t = "com.brimlock.scheduled-cleanup.timer";
    ASSERT_TRUE(enable_schedule("daily", {.clean_dev = true}));
    ASSERT_TRUE(get_schedule_status());
    ASSERT_TRUE(disable_schedule());
    // systemd reads new unit files on daemon-reload, so the reload comes before enable. On the way
    // out, the timer is disabled first and the reload follows. The three calls in between belong
    // to the status.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "--user|daemon-reload|", "--user|enable|--now|" + t + "|", "--user|--quiet|is-enabled|" + t + "|",
                           "--user|--quiet|is-active|" + t + "|", "--user|show|-p|NextElapseUSecRealtime|" + t + "|",
                           "--user|disable|--now|" + t + "|", "--user|daemon-reload|"}));
  }
}

// The agent's files as they are on disk: path relative to home, then content ("->" and the
// target for a link); absent files are left out.
std::map<std::string, std::string> agent_files(const fs::path& home, const PlatformCase& c) {
  std::map<std::string, std::string> out;
  std::vector<std::string> all = c.companions;
  all.push_back(c.file);
  for (const auto& rel : all) {
    const fs::path p = home / rel;
    // The link test must come first because fs::exists follows links: a link would otherwise be
    // read as the content of its target, and one with a missing target would look like no file at
    // all.
    if (fs::is_symlink(p)) {
      out[rel] = "-> " + fs::read_symlink(p).string();
    } else if (fs::exists(p)) {
      out[rel] = read_file(p);
    }
  }
  return out;
}

// An unknown name throws, so a misspelt platform in a test table fails that test instead of
// checking the wrong files. The reference stays valid because the list is static.
const PlatformCase& platform_case(std::string_view name) {
  for (const auto& c : platform_cases()) {
    if (c.platform == name) return c;
  }
  throw std::logic_error("no such platform");
}

// Breaks enabling at each step that runs a tool, then checks both the message and that all earlier
// steps were undone. In the cases without a tool, the status query at the end still has to
// succeed.
TEST_F(Schedule, FailuresOfTheSystemTools) {
  struct Case {
    const char* platform;
    bool tool_present;
    const char* fail_file;
    const char* fail_text;
    std::string error;
  };
  // The tool's error text is carried into the message without its final line break: "Unit file is
  // masked.\n" ends in a full stop there. A text about failing to connect to the bus gets the
  // longer explanation, whichever of the two steps reported it.
  const std::vector<Case> cases = {
      {"macos", false, nullptr, nullptr, "Failed to run launchctl load"},
      {"macos", true, "fail", "Invalid property list", "launchctl load failed: Invalid property list"},
      {"linux", false, nullptr, nullptr, "Failed to run systemctl"},
      {"linux", true, "fail-reload", "Access denied", "systemctl daemon-reload failed: Access denied"},
      {"linux", true, "fail", "Unit file is masked.\n", "systemctl enable failed: Unit file is masked."},
      // No user manager to reach: said in words a user can act on, systemctl's own kept.
      {"linux", true, "fail", "Failed to connect to bus: No medium found\n",
       "The systemd user session is not running, so the timer cannot be installed (systemctl --user: Failed to "
       "connect to bus: No medium found)"},
      {"linux", true, "fail-reload", "Failed to connect to bus: $DBUS_SESSION_BUS_ADDRESS and $XDG_RUNTIME_DIR not defined",
       "The systemd user session is not running, so the timer cannot be installed (systemctl --user: Failed to "
       "connect to bus: $DBUS_SESSION_BUS_ADDRESS and $XDG_RUNTIME_DIR not defined)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ScopedEnv platform("BRIMLOCK_PLATFORM", c.platform);
    // The cases share one bin folder, so the tools, fail files and marker of the case before are
    // removed. A leftover tool would turn a "Failed to run" case into a different one.
    for (const char* name : {"launchctl", "systemctl", "fail", "fail-reload", "registered"}) fs::remove(bin / name);
    if (c.tool_present) {
      std::string_view(c.platform) == "macos" ? fake_launchctl() : fake_systemctl();
      write_file(bin / c.fail_file, c.fail_text);
    }
    auto r = enable_schedule("monthly", {.clean_dev = true});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // Nothing stored, no agent file of the attempt left, nor the folders it made for them.
    EXPECT_FALSE(exists_here(home / ".brimlock/config.toml"));
    EXPECT_TRUE(agent_files(home.path(), platform_case(c.platform)).empty());
    EXPECT_FALSE(exists_here(home / "Library"));
    EXPECT_FALSE(exists_here(home / ".config"));
    EXPECT_FALSE(exists_here(bin / "registered"));
    auto status = get_schedule_status();
    ASSERT_TRUE(status) << status.error();
    EXPECT_FALSE(status->enabled);
    EXPECT_FALSE(status->plist_exists);
  }
}

// A timer that runs nothing is refused before anything is written or stored.
TEST_F(Schedule, EnablingWithoutATaskIsRefused) {
  ScopedEnv platform("BRIMLOCK_PLATFORM", "linux");
  fake_systemctl();
  auto r = enable_schedule("daily", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Choose at least one task for the scheduled cleanup");
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(exists_here(home / ".brimlock/config.toml"));
  EXPECT_FALSE(exists_here(home / ".config"));
}

// Changing an existing schedule must be all or nothing: when the tool refuses the new time, the
// old files, configuration and registration all have to be in place.
TEST_F(Schedule, AFailedEnableKeepsTheScheduleThatWasThere) {
  for (const auto& c : platform_cases()) {
    SCOPED_TRACE(c.platform);
    ScopedEnv platform("BRIMLOCK_PLATFORM", c.platform);
    std::string_view(c.platform) == "macos" ? fake_launchctl() : fake_systemctl();
    fs::remove(bin / "fail");
    const ScheduleTasks before{.clean_packages = true};
    ASSERT_TRUE(enable_schedule("weekly", before));
    const std::string config = read_file(home / ".brimlock/config.toml");
    const auto files = agent_files(home.path(), c);
    // Makes sure the snapshot is complete, one file on macOS and two on Linux. An empty snapshot
    // would let the later comparison pass without proving anything.
    ASSERT_EQ(files.size(), 1 + c.companions.size());

    // On Linux this breaks enable but not daemon-reload, so the failure comes after a reload that
    // worked.
    write_file(bin / "fail", "Operation not permitted");
    auto r = enable_schedule("15 6", {.clean_dev = true, .empty_trash = true});
    ASSERT_FALSE(r);
    EXPECT_EQ(read_file(home / ".brimlock/config.toml"), config);
    EXPECT_EQ(agent_files(home.path(), c), files);
    EXPECT_TRUE(exists_here(bin / "registered"));
    auto status = get_schedule_status();
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->enabled);
    EXPECT_EQ(status->cron, "weekly");
    EXPECT_EQ(status->tasks, before);

    // Once the tool works again the new time goes in.
    fs::remove(bin / "fail");
    ASSERT_TRUE(enable_schedule("15 6", before));
    // "15 6" is a quarter past six: the plist shows the hour as a plain 6, and the timer shows
    // 06:15:00. The old weekly schedule at 03:00 contains neither text.
    EXPECT_NE(read_file(home / c.file).find(std::string_view(c.platform) == "macos" ? "<integer>6</integer>" : "06:15:00"),
              std::string::npos);
    ASSERT_TRUE(disable_schedule());
  }
}

// Saving is the last step of enabling, so its failure has the most to undo. The result must equal
// the state before the call, including an agent file that was present but not registered.
TEST_F(Schedule, AFailedSavePutsTheAgentBackAsItWas) {
  // A configuration folder that is a file: loading finds no configuration, saving fails, after
  // the agent has been written and registered.
  write_file(home / ".brimlock", "not a folder");
  // The starting states: no files at all, files with the marker, files without it, and an agent
  // file that is a link into another folder. Files from "an older agent" have a content the
  // program would not write, so putting back a freshly generated one would be noticed.
  enum Before { Nothing, Registered, NotRegistered, Linked };
  for (const auto& c : platform_cases()) {
    for (Before before : {Nothing, Registered, NotRegistered, Linked}) {
      SCOPED_TRACE(std::string(c.platform) + " " + std::to_string(before));
      ScopedEnv platform("BRIMLOCK_PLATFORM", c.platform);
      std::string_view(c.platform) == "macos" ? fake_launchctl() : fake_systemctl();
      fs::remove_all(home / "Library");
      fs::remove_all(home / ".config");
      fs::remove_all(home / "dotfiles");
      fs::remove(bin / "registered");
      if (before != Nothing) {
        write_file(home / c.file, "an older agent");
        for (const auto& f : c.companions) write_file(home / f, "its older companion");
      }
      if (before == Registered) write_file(bin / "registered", "");
      if (before == Linked) {
        write_file(home / "dotfiles/agent", "kept in dotfiles");
        // create_symlink fails if the path exists, so the ordinary file written just above has to
        // go first.
        fs::remove(home / c.file);
        fs::create_symlink(home / "dotfiles/agent", home / c.file);
      }
      const auto files = agent_files(home.path(), c);

      auto r = enable_schedule("daily", {.clean_dev = true});
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with("Failed to create config directory: ")) << r.error();
      EXPECT_EQ(agent_files(home.path(), c), files);
      // An agent that was registered must be so again, and one that was not must not stay
      // registered because of the failed attempt.
      EXPECT_EQ(exists_here(bin / "registered"), before == Registered);
      if (before == Nothing) {
        EXPECT_FALSE(exists_here(home / "Library"));
        EXPECT_FALSE(exists_here(home / ".config"));
      }
      if (before == Linked) {
        // agent_files shows just where a link points. This separate check catches an agent written
        // through the link, which would leave the link intact but change the file behind it.
        EXPECT_EQ(read_file(home / "dotfiles/agent"), "kept in dotfiles");
      }
    }
  }
}

// The expression is checked before anything is touched, so a bad one leads to no tool call and no
// file, not even an empty .brimlock folder.
TEST_F(Schedule, AnInvalidExpressionChangesNothing) {
  for (const auto& c : platform_cases()) {
    SCOPED_TRACE(c.platform);
    ScopedEnv platform("BRIMLOCK_PLATFORM", c.platform);
    std::string_view(c.platform) == "macos" ? fake_launchctl() : fake_systemctl();
    fs::remove_all(home / ".brimlock");

    // Nothing there yet: nothing appears.
    forget_calls();
    auto fresh = enable_schedule("61 25", {.clean_dev = true});
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error(), "Invalid schedule: 61 25");
    EXPECT_FALSE(exists_here(home / ".brimlock"));
    EXPECT_TRUE(agent_files(home.path(), c).empty());
    EXPECT_TRUE(calls().empty());

    // A schedule in place stays exactly as it is.
    const ScheduleTasks tasks{.clean_docker = true};
    ASSERT_TRUE(enable_schedule("30 4", tasks));
    const std::string config = read_file(home / ".brimlock/config.toml");
    const auto files = agent_files(home.path(), c);
    forget_calls();
    for (const std::string cron : {"@reboot", "", "1e3 2", "5 4 *", "60 0", "0 24", "Daily"}) {
      SCOPED_TRACE(cron);
      // The tasks differ from the stored ones on purpose: if a refused call saved them anyway, the
      // comparison of the configuration below would show it.
      auto r = enable_schedule(cron, {.empty_trash = true});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Invalid schedule: " + cron);
    }
    EXPECT_EQ(read_file(home / ".brimlock/config.toml"), config);
    EXPECT_EQ(agent_files(home.path(), c), files);
    EXPECT_TRUE(calls().empty());
    // Leaves the next platform without a registered agent, as both fakes share the same marker
    // file.
    ASSERT_TRUE(disable_schedule());
  }
}

// Covers a failure before any tool runs: the agent file itself cannot be written. No fake is set
// up, so reaching the tool would give a different message and the answer 2.
TEST_F(Schedule, AnUnwritableAgentFolderChangesNothing) {
  for (const auto& c : platform_cases()) {
    SCOPED_TRACE(c.platform);
    ScopedEnv platform("BRIMLOCK_PLATFORM", c.platform);
    const fs::path folder = (home / c.file).parent_path();
    test::make_dir(folder);
    // Every folder on the way must let the unprivileged user through.
    for (fs::path p = folder; p != home.path().parent_path(); p = p.parent_path()) fs::permissions(p, fs::perms(0755));
    fs::permissions(folder, fs::perms(0555));
    // Root can write to a folder with mode 0555, so the check would prove nothing in a test run as
    // root. The callback reports through its number: 1 if enabling succeeded, 2 for another error,
    // 3 if a configuration was stored, and 0 for the expected outcome.
    const int answer = test::run_without_privileges([&] {
      auto r = enable_schedule("daily", {.clean_dev = true});
      if (r) return 1;
      const std::string want = std::string_view(c.platform) == "macos" ? "Failed to write plist: " : "Failed to write unit file: ";
      if (!r.error().starts_with(want)) return 2;
      if (exists_here(home / ".brimlock/config.toml")) return 3;
      return 0;
    });
    // Write permission returns before the assertions, so the folder does not stay read-only
    // whatever their outcome.
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(exists_here(home / c.file));
  }
}

// A configuration that cannot be read must not be taken for an empty one, as the next save would
// then overwrite what the user had written. All four commands stop at loading, and the run stops
// before it writes a log line.
TEST_F(Schedule, ACorruptConfigurationFailsEveryCommandAndStaysAsItIs) {
  ScopedEnv platform("BRIMLOCK_PLATFORM", "linux");
  fake_systemctl();
  const std::string broken = "[schedule\nenabled = tru\n";
  write_file(home / ".brimlock/config.toml", broken);
  auto status = get_schedule_status();
  auto enable = enable_schedule("daily", {.clean_dev = true});
  auto disable = disable_schedule();
  auto run = run_schedule_now();
  // A generic lambda, because the four results have different value types. A command that succeeds
  // yields a text without the expected beginning, so it fails the check below instead of reading
  // an error that is not there.
  auto error_of = [](const auto& r) { return r ? std::string("(succeeded)") : r.error(); };
  for (const std::string& error : {error_of(status), error_of(enable), error_of(disable), error_of(run)}) {
    EXPECT_TRUE(error.starts_with("Failed to parse config file: ")) << error;
  }
  EXPECT_EQ(read_file(home / ".brimlock/config.toml"), broken);
  EXPECT_FALSE(exists_here(home / ".brimlock/schedule.log"));
}

// ---- runs ------------------------------------------------------------------------------------

TEST_F(Schedule, ARunWithoutAStoredScheduleStillLogsAndNotifies) {
  ScopedEnv tz("TZ", "UTC");
  struct Case {
    const char* platform;
    const char* tool;
    std::string expected_args;  // the notification tool's arguments, "|"-joined
  };
  // macOS receives one AppleScript statement after -e, with both texts quoted inside it. On Linux
  // the title and the message are separate arguments, and the "--" before them ends the options,
  // so a text beginning with a dash would not be read as one.
  const std::vector<Case> cases = {
      {"macos", "osascript",
       "-e|display notification \"Brimlock: Freed 0 B. Tasks: \" with title \"Brimlock Scheduled Cleanup\"|"},
      {"linux", "notify-send", "--app-name=Brimlock|--|Brimlock Scheduled Cleanup|Brimlock: Freed 0 B. Tasks: |"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    ScopedEnv platform("BRIMLOCK_PLATFORM", c.platform);
    forget_calls();
    write_script(bin / c.tool, record());
    auto run = run_schedule_now();
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->result.to_json().dump(), CleanResult{}.to_json().dump());
    EXPECT_TRUE(run->tasks_run.empty());
    EXPECT_TRUE(std::regex_match(run->timestamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << run->timestamp;
    const std::string log = read_file(home / ".brimlock/schedule.log");
    // The log line must carry the same timestamp that the run returned, so the time is not taken a
    // second time for the log.
    EXPECT_TRUE(log.ends_with(run->timestamp + " | Freed 0 B | Tasks: \n")) << log;
    EXPECT_EQ(calls(), std::vector<std::string>{c.expected_args});
    fs::remove(bin / c.tool);
  }
  // Two runs, two lines; the status shows the last one.
  auto status = get_schedule_status();
  ASSERT_TRUE(status);
  const std::string log = read_file(home / ".brimlock/schedule.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  ASSERT_TRUE(status->last_run);
  EXPECT_TRUE(log.ends_with(*status->last_run + "\n"));
  EXPECT_NE(status->last_run->find(" | Freed 0 B | Tasks: "), std::string::npos);
}

// The file sizes differ so that the total shows what was counted: 5000 + 3000 + 1000 is 9000. The
// 2000 bytes of the pip cache would show up in the sum if the browser task took the whole cache
// folder.
TEST_F(Schedule, ARunCleansWhatItsTasksSelectAndLogsIt) {
  ScopedEnv platform("BRIMLOCK_PLATFORM", "linux");
  write_file(home / "code/web/package.json", "{}");
  write_file(home / "code/web/node_modules/x/index.js", std::string(5000, 'n'));
  write_file(home / ".cache/google-chrome/Default/Cache/data", std::string(3000, 'c'));
  write_file(home / ".cache/pip/wheels/w", std::string(2000, 'p'));  // user cache, not a browser's
  write_file(home / ".local/share/Trash/files/old.iso", std::string(1000, 't'));
  write_file(home / ".local/share/Trash/info/old.iso.trashinfo", "[Trash Info]\nPath=/x/old.iso\nDeletionDate=2026-01-01T00:00:00\n");
  Config c;
  c.project_dirs = {"~/code"};
  // With the Trash off, node_modules is deleted outright and its bytes count as freed by the first
  // task.
  c.cleanup.use_trash = false;
  c.schedule = ScheduleConfig{.enabled = false, .cron = "daily", .tasks = {.clean_dev = true, .clean_browsers = true, .empty_trash = true}};
  ASSERT_TRUE(c.save());

  auto run = run_schedule_now();
  ASSERT_TRUE(run) << run.error();
  // The stored `enabled` does not matter; the tasks run in their fixed order.
  EXPECT_EQ(run->tasks_run, (std::vector<std::string>{"Dev artifacts", "Browser caches", "Trash"}));
  EXPECT_EQ(run->result.bytes_freed, 5000u + 3000u + 1000u);
  EXPECT_TRUE(run->result.errors.empty());
  EXPECT_FALSE(exists_here(home / "code/web/node_modules"));
  EXPECT_TRUE(exists_here(home / "code/web/package.json"));
  EXPECT_FALSE(exists_here(home / ".cache/google-chrome"));
  EXPECT_TRUE(exists_here(home / ".cache/pip/wheels/w"));
  EXPECT_FALSE(exists_here(home / ".local/share/Trash/files/old.iso"));
  EXPECT_FALSE(exists_here(home / ".local/share/Trash/info/old.iso.trashinfo"));
  // 9000 / 1024 is 8.79, shown as 8.8 kiB. The size of the .trashinfo file is not part of the
  // total, although the file is removed too.
  EXPECT_TRUE(read_file(home / ".brimlock/schedule.log")
                  .ends_with(" | Freed 8.8 kiB | Tasks: Dev artifacts, Browser caches, Trash\n"));
}

// With the Trash on, what the run moved there is said apart from what it freed, in the log and
// the terminal: nothing in the Trash is free space yet. A run that also empties the Trash frees
// what it moved there, and counts those bytes once.
TEST_F(Schedule, ARunSaysWhatWentToTheTrashApartFromWhatItFreed) {
  ScopedEnv platform("BRIMLOCK_PLATFORM", "linux");
  struct Case {
    bool empty_trash;
    const char* printed;
    const char* logged;
  };
  // 5000 bytes are 4.9 kiB and 6000 are 5.9 kiB. In the second case the 5000 bytes go to the Trash
  // and are then emptied with the 1000 already there: counted twice, they would make 11000. The
  // number of items appears in the terminal but not in the log.
  const Case cases[] = {
      {false, "Moved 4.9 kiB to the Trash; empty the Trash to free the space (1 item) | Tasks: Dev artifacts\n",
       " | Freed 0 B | Moved to the Trash 4.9 kiB | Tasks: Dev artifacts\n"},
      {true, "Freed 5.9 kiB (2 items) | Tasks: Dev artifacts, Trash\n", " | Freed 5.9 kiB | Tasks: Dev artifacts, Trash\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.empty_trash ? "with the Trash emptied" : "Trash kept");
    // The first case leaves node_modules in the Trash. If it stayed there, the second case would
    // free its 5000 bytes as well and its total would be wrong.
    fs::remove_all(home / ".local/share/Trash");
    write_file(home / "code/web/package.json", "{}");
    write_file(home / "code/web/node_modules/x/index.js", std::string(5000, 'n'));
    write_file(home / ".local/share/Trash/files/old.iso", std::string(1000, 't'));
    write_file(home / ".local/share/Trash/info/old.iso.trashinfo", "[Trash Info]\nPath=/x/old.iso\nDeletionDate=2026-01-01T00:00:00\n");
    Config cfg;
    cfg.project_dirs = {"~/code"};
    cfg.schedule = ScheduleConfig{.enabled = false, .cron = "daily", .tasks = {.clean_dev = true, .empty_trash = c.empty_trash}};
    ASSERT_TRUE(cfg.save());  // the Trash is on by default

    test::Capture out, err;
    ASSERT_EQ(schedule_run_now_main(out.get(), err.get()), 0);
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_TRUE(read_file(home / ".brimlock/schedule.log").ends_with(c.logged)) << read_file(home / ".brimlock/schedule.log");
  }
}

// The removed amount includes what went to the Trash, so the freed part is the difference: 6000
// removed with 5000 of them in the Trash gives "Freed 1000 B", still in bytes as it is below 1024.
// A dry run ignores the second number, since nothing has been moved.
TEST(OutcomeSentence, SaysMovedForTheTrashAndFreedOnlyForWhatIsGone) {
  struct Case {
    uint64_t removed, trashed;
    bool dry_run;
    const char* text;
  };
  const Case cases[] = {
      {5000, 0, true, "Would free 4.9 kiB"},
      {5000, 5000, true, "Would free 4.9 kiB"},
      {5000, 0, false, "Freed 4.9 kiB"},
      {0, 0, false, "Freed 0 B"},
      {5000, 5000, false, "Moved 4.9 kiB to the Trash; empty the Trash to free the space"},
      {6000, 5000, false, "Freed 1000 B and moved 4.9 kiB to the Trash; empty the Trash to free the space"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_sentence(c.removed, c.trashed, c.dry_run), c.text);
}

// A second run must give up at once and leave no trace, neither a deleted file nor a log line.
// Called directly, it returns an error, while the command line turns the same case into exit code
// 0 with the message on standard output.
TEST_F(Schedule, OnlyOneRunAtATime) {
  ScopedEnv platform("BRIMLOCK_PLATFORM", "linux");
  write_file(home / "code/web/package.json", "{}");
  write_file(home / "code/web/node_modules/x/index.js", "abc");
  Config c;
  c.project_dirs = {"~/code"};
  c.cleanup.use_trash = false;
  c.schedule = ScheduleConfig{.enabled = true, .cron = "daily", .tasks = {.clean_dev = true}};
  ASSERT_TRUE(c.save());

  // Another process's run holds the lock (a lock of another open file, as another process's is).
  const int other = ::open((home / ".brimlock/schedule.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  // LOCK_NB makes the call fail at once if the lock is taken, so a problem here ends the test
  // instead of hanging it.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  auto busy = run_schedule_now();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "A scheduled cleanup is already running");
  EXPECT_TRUE(exists_here(home / "code/web/node_modules"));
  EXPECT_FALSE(exists_here(home / ".brimlock/schedule.log"));
  test::Capture out, err;
  EXPECT_EQ(schedule_run_now_main(out.get(), err.get()), 0);  // the timer's run ends quietly
  EXPECT_EQ(out.text(), "A scheduled cleanup is already running\n");

  ::close(other);  // that run ends
  test::Capture out2, err2;
  EXPECT_EQ(schedule_run_now_main(out2.get(), err2.get()), 0);
  EXPECT_EQ(out2.text(), "Freed 3 B (1 item) | Tasks: Dev artifacts\n");
  EXPECT_FALSE(exists_here(home / "code/web/node_modules"));

  // This is valid TOML with a value of the wrong type, which must be reported like a syntax error.
  // Unlike the busy lock, it is a real failure: exit code 1, with the message on standard error.
  write_file(home / ".brimlock/config.toml", "project_dirs = 7\n");
  test::Capture out3, err3;
  EXPECT_EQ(schedule_run_now_main(out3.get(), err3.get()), 1);
  EXPECT_TRUE(err3.text().starts_with("Failed to parse config file: ")) << err3.text();
}

}  // namespace
}  // namespace brimlock
