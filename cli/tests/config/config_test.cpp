// The settings file: defaults, partial files, failures, refused nesting, the fixed layout,
// atomic saves and concurrent load-change-save cycles.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "config/config.h"
#include "config/config_edit.h"
#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Each test gets an empty temporary home through HOME and places its own settings file there. env
// reads home when it is initialised, so home must be declared first.
class ConfigFile : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  fs::path file() const { return home / ".brimlock/config.toml"; }
};

// A missing file is not an error: load answers with the defaults. Reading must have no side
// effects, so even the directory is checked to be absent afterwards.
TEST_F(ConfigFile, MissingFileGivesDefaultsAndCreatesNothing) {
  auto c = Config::load();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, Config::defaults());
  EXPECT_EQ(c->scan.max_depth, 10u);
  EXPECT_EQ(c->scan.artifact_types.size(), 10u);
  EXPECT_TRUE(c->cleanup.use_trash);
  EXPECT_FALSE(c->schedule);
  EXPECT_FALSE(fs::exists(home / ".brimlock"));
  // Both paths are derived from HOME and can be asked for before anything exists on disk.
  EXPECT_EQ(config_path().value(), home / ".brimlock/config.toml");
  EXPECT_EQ(schedule_log_path().value(), home / ".brimlock/schedule.log");
}

TEST_F(ConfigFile, PartialFilesKeepEveryOtherDefault) {
  write_file(file(), "project_dirs = []\n");
  auto c = Config::load();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, Config::defaults());

  // A table that sets one key keeps the defaults of its other keys, and a key the program does not
  // know is ignored instead of failing the load.
  write_file(file(), "[cleanup]\nolder_than_days = 30\n[archive]\nscan_batch_size = 7\nunknown_key = 1\n");
  c = Config::load();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->cleanup.older_than_days, 30u);
  EXPECT_TRUE(c->cleanup.confirm_before_delete);
  EXPECT_TRUE(c->cleanup.use_trash);
  EXPECT_TRUE(c->cleanup.log_deletions);
  EXPECT_EQ(c->archive.scan_batch_size, 7u);
  EXPECT_TRUE(c->archive.clean_artifacts_before_archive);
  EXPECT_TRUE(c->archive.compress_to_zip);

  // The schedule as a whole is optional, but once its table is present the missing tasks table is
  // filled with default tasks.
  write_file(file(), "[schedule]\nenabled = true\ncron = \"0 3 * * *\"\n");
  c = Config::load();
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(c->schedule);
  EXPECT_EQ(c->schedule->tasks, ScheduleTasks{});
}

TEST_F(ConfigFile, ParseFailuresNameTheProblemAndLeaveTheFile) {
  struct Case {
    const char* text;
    const char* detail;  // part of the message after "Failed to parse config file: "
  };
  // Once a schedule table exists, both enabled and cron are required. Numbers out of range are
  // refused rather than wrapped: -1 for an unsigned depth, and 4294967296, which is 2^32 and one
  // more than 32 unsigned bits can hold. A single element of the wrong type refuses the whole
  // list.
  const Case cases[] = {
      {"[schedule]\nenabled = true\n", "missing field `cron`"},
      {"[schedule]\ncron = \"x\"\n", "missing field `enabled`"},
      {"project_dirs = \"~/code\"\n", "invalid type for `project_dirs`"},
      {"project_dirs = [\"a\", 1]\n", "invalid type for `project_dirs`"},
      {"[scan]\nmax_depth = -1\n", "scan.max_depth"},
      {"[scan]\ninclude_hidden = \"yes\"\n", "invalid type for `scan.include_hidden`: expected a boolean, found a string"},
      {"[cleanup]\nolder_than_days = 4294967296\n", "cleanup.older_than_days"},
      {"scan = 3\n", "invalid type for `scan`"},
      {"[scan]\nmore_kinds = 1\n", "invalid type for `scan.more_kinds`: expected a boolean"},
      {"[scan]\ncustom_kinds = 5\n", "invalid type for `scan.custom_kinds`: expected an array of tables"},
      {"[scan]\ncustom_kinds = [\"x\"]\n", "invalid type for `scan.custom_kinds`: expected an array of tables"},
      {"[[scan.custom_kinds]]\nname = \"A\"\ndirs = \"out\"\n", "invalid type for `scan.custom_kinds.dirs`"},
      {"[[scan.custom_kinds]]\nname = 3\n", "invalid type for `scan.custom_kinds.name`"},
      {"project_dirs = [\n", "line"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto r = Config::load();
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().starts_with("Failed to parse config file: ")) << r.error();
    EXPECT_NE(r.error().find(c.detail), std::string::npos) << r.error();
    // A failed load must leave the user's text in place so that it can still be mended.
    EXPECT_EQ(read_file(file()), c.text);
  }
}

TEST_F(ConfigFile, ReadFailures) {
  // The byte 0xFF cannot occur in valid UTF-8, so this fails as a read error before any TOML is
  // parsed.
  write_file(file(), "project_dirs = [\"\xFF\"]\n");
  EXPECT_EQ(Config::load().error(), "Failed to read config file: stream did not contain valid UTF-8");

  fs::remove(file());
  // A directory now stands where the file should be, which gives the system's own error text after
  // the prefix.
  fs::create_directories(file());
  auto r = Config::load();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to read config file: Is a directory");
}

std::string repeat(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// The message as load reports it. parse_config gives the same detail without the prefix about the
// file.
constexpr const char* kTooDeep = "Failed to parse config file: nesting too deep";

// The bound counts tables and arrays together along one path, whether they come from dotted keys,
// headers or brackets. Each form is tried on both sides of the limit, then mixtures, then text
// that merely looks like nesting.
TEST_F(ConfigFile, NestingDeeperThanTheBoundIsRefusedAndStringsAndCommentsDoNotCount) {
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  };
  // The last part of a dotted key names the value, so 64 times "a." plus "b" makes 64 tables,
  // while every part of a header is a table. A header of 40 with 24 more from the key gives 64.
  // Six inline tables that each add a ten-part key prefix give 6 * (1 + 10) = 66, and one array
  // around 32 pairs of table and array gives 1 + 32 * 2 = 65.
  const Case cases[] = {
      // 64 levels load, 65 do not, whichever way they are built.
      {"dotted key, 64 tables", repeat("a.", 64) + "b = 1\n", false},
      {"dotted key, 65 tables", repeat("a.", 65) + "b = 1\n", true},
      {"dotted key of quoted parts and spaces, 65 tables", repeat("\"a\" . ", 65) + "'b' = 1\n", true},
      {"header, 64 tables", "[" + repeat("a.", 63) + "a]\nx = 1\n", false},
      {"header, 65 tables", "[" + repeat("a.", 64) + "a]\n", true},
      {"array-of-tables header, 64", "[[" + repeat("a.", 63) + "a]]\nx = 1\n", false},
      {"array-of-tables header, 65", "[[" + repeat("a.", 64) + "a]]\n", true},
      {"key below a header, 64 together", "[" + repeat("a.", 39) + "a]\n" + repeat("b.", 24) + "c = 1\n", false},
      {"key below a header, 65 together", "[" + repeat("a.", 39) + "a]\n" + repeat("b.", 25) + "c = 1\n", true},
      {"inline tables, 64", "x = " + repeat("{a = ", 63) + "{}" + repeat("}", 63) + "\n", false},
      {"inline tables, 65", "x = " + repeat("{a = ", 64) + "{}" + repeat("}", 64) + "\n", true},
      {"arrays, 64", "x = " + repeat("[", 64) + repeat("]", 64) + "\n", false},
      {"arrays, 65", "x = " + repeat("[", 65) + repeat("]", 65) + "\n", true},
      {"arrays over many lines, 65", "x = [\n" + repeat("  [ # ]\n", 64) + repeat("]\n", 65), true},
      // Few brackets, each holding a short dotted key: the levels add up.
      {"inline tables keyed by dotted keys", "x = " + repeat("{" + repeat("k.", 10) + "v = ", 6) + "1" + repeat("}", 6) + "\n",
       true},
      {"array of inline tables holding arrays", "x = [" + repeat("{a = [", 32) + repeat("]}", 32) + "]\n", true},
      // Dots and brackets inside strings, quoted keys and comments are not structure.
      {"basic strings", "project_dirs = [\"" + repeat("a.[{", 100) + "\", \"]]\"]\n", false},
      {"escaped quote inside a basic string", "archive_dir = \"\\\"" + repeat("[", 100) + "\"\n", false},
      {"literal string", "archive_dir = '" + repeat("a.{[", 100) + "'\n", false},
      {"multi-line basic string with an escaped quote run",
       "archive_dir = \"\"\"\n" + repeat("[", 100) + "\\\"\"\"" + repeat("{", 100) + "\n\"\"\"\n", false},
      {"multi-line literal string with quotes inside", "archive_dir = '''" + repeat("]", 10) + "''" + repeat("[", 100) + "'''\n",
       false},
      {"comments", "# " + repeat("[{a.", 100) + "\nonboarding_completed = true # " + repeat("a.[", 100) + "\n", false},
      {"quoted keys", "\"" + repeat("a.", 100) + "\" = 1\n'" + repeat("b.[", 100) + "' = 2\n[\"" + repeat("c.", 100) + "\"]\n",
       false},
      {"dots in numbers and times", "x = 1.5\ny = 1979-05-27T07:32:00.999Z\nz = [1.5, {w = 0.25}]\n", false},
      // A string that ends where it might seem to go on must not hide the brackets after it.
      {"escaped backslash before the closing quote", "x = [\"\\\\\", " + repeat("[", 64) + repeat("]", 64) + "]\n", true},
      {"backslash ending a literal string", "x = ['C:\\', " + repeat("[", 64) + repeat("]", 64) + "]\n", true},
      {"after a multi-line string ending in quotes", "s = \"\"\"\n]]\n\"\"\"\"\"\n" + repeat("a.", 65) + "b = 1\n", true},
      {"after a comment", "# \"\"\"\n" + repeat("a.", 65) + "b = 1\n", true},
  };
  // The last cases check that the scan finds where a string ends. In a literal string a backslash
  // escapes nothing, so the quote after it closes the string. Five quotes at the end of a
  // multi-line string are two of content and three that close it.
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto r = Config::load();
    if (c.refused) {
      // If the load wrongly succeeds there is no error to read, so the word "loaded" stands in and
      // the comparison fails with a clear message.
      EXPECT_EQ(r ? std::string("loaded") : r.error(), kTooDeep) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    }
    EXPECT_EQ(read_file(file()), c.text) << c.name;
  }
}

TEST_F(ConfigFile, AKeyDottedThousandsDeepFailsEveryCommandAndStaysByteForByte) {
  // 120 KB that used to overflow the parser's stack and kill the process.
  make_dir(home / "code");
  // 60000 repeats of two bytes make the 120 KB. The depth must be refused before the recursive
  // parser sees the text.
  const std::string deep = repeat("a.", 60000) + "b = 1\n";
  write_file(file(), deep);

  EXPECT_EQ(Config::load().error(), kTooDeep);
  // Called directly, the parser gives the bare reason; load adds the prefix.
  EXPECT_EQ(parse_config(deep).error(), "nesting too deep");
  bool changed = false;
  // The flag records whether the change function ran. It must not be called when the file cannot
  // be loaded, because there is no config to hand it.
  auto updated = update_config([&](Config&) -> Status {
    changed = true;
    return {};
  });
  EXPECT_EQ(updated.error(), kTooDeep);
  EXPECT_FALSE(changed);
  // This has no way to report an error here and answers true, which is also the default of
  // cleanup.use_trash.
  EXPECT_TRUE(configured_use_trash());

  const std::vector<std::pair<const char*, std::function<std::string()>>> commands = {
      {"get_config", [] { return get_config_view().error(); }},
      {"save_config", [] { return save_config_input({}).error(); }},
      {"add_project_dir", [] { return add_project_dir("~/code").error(); }},
      {"remove_excluded_dir", [] { return remove_excluded_dir("~/code").error(); }},
      {"set_archive_dir", [] { return set_archive_dir("~/code").error(); }},
      {"set_onboarding_completed", [] { return set_onboarding_completed(true).error(); }},
  };
  for (const auto& [name, run] : commands) {
    EXPECT_EQ(run(), kTooDeep) << name;
    // Each command starts from the file the previous one left, so any write would be caught here.
    EXPECT_EQ(read_file(file()), deep) << name;
  }
}

// A config with every optional setting filled in and several values moved off their defaults. The
// rest, such as include_hidden and scan_batch_size, stay at the default, so the layout test sees
// both sorts.
Config sample() {
  Config c;
  c.project_dirs = {"~/code"};
  c.excluded_dirs = {"~/code/old", "/mnt/backup"};
  c.archive_dir = "~/Archive";
  c.onboarding_completed = true;
  c.scan.max_depth = 4;
  c.scan.min_size_bytes = 1048576;
  c.scan.artifact_types = {"node_modules"};
  c.cleanup.use_trash = false;
  c.cleanup.older_than_days = 14;
  // The six flags are positional and follow the order of the [schedule.tasks] keys in the expected
  // layout: clean_dev, clean_packages, clean_docker, clean_system, clean_browsers, empty_trash.
  c.schedule = ScheduleConfig{true, "0 9 * * 1", ScheduleTasks{true, false, true, false, false, true}};
  c.archive.compress_to_zip = false;
  return c;
}

TEST_F(ConfigFile, SaveWritesTheFixedLayoutAndReadsBack) {
  const Config c = sample();
  ASSERT_TRUE(c.save());
  // A list of one entry stays on one line, while two entries get a line each with a trailing
  // comma. The top-level keys have to come before [scan], since in TOML a key after a header
  // belongs to that table.
  EXPECT_EQ(read_file(file()),
            "project_dirs = [\"~/code\"]\n"
            "archive_dir = \"~/Archive\"\n"
            "excluded_dirs = [\n"
            "    \"~/code/old\",\n"
            "    \"/mnt/backup\",\n"
            "]\n"
            "onboarding_completed = true\n"
            "\n[scan]\n"
            "max_depth = 4\n"
            "include_hidden = false\n"
            "min_size_bytes = 1048576\n"
            "artifact_types = [\"node_modules\"]\n"
            "\n[cleanup]\n"
            "confirm_before_delete = true\n"
            "use_trash = false\n"
            "log_deletions = true\n"
            "older_than_days = 14\n"
            "\n[schedule]\n"
            "enabled = true\n"
            "cron = \"0 9 * * 1\"\n"
            "\n[schedule.tasks]\n"
            "clean_dev = true\n"
            "clean_packages = false\n"
            "clean_docker = true\n"
            "clean_system = false\n"
            "clean_browsers = false\n"
            "empty_trash = true\n"
            "\n[archive]\n"
            "scan_batch_size = 3\n"
            "clean_artifacts_before_archive = true\n"
            "compress_to_zip = false\n");
  // The layout is also read back, so a value written in the right place but in the wrong form
  // would still be noticed.
  EXPECT_EQ(Config::load().value(), c);

  // Absent optionals are left out entirely.
  ASSERT_TRUE(Config::defaults().save());
  const std::string text = read_file(file());
  for (const char* key : {"archive_dir", "min_size_bytes", "older_than_days", "[schedule]"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  // Empty lists are written out, unlike optional settings that have no value.
  EXPECT_TRUE(text.starts_with("project_dirs = []\nexcluded_dirs = []\n"));
}

// The kinds of the user's own and the switch for the larger set are kept through every save,
// as written (a malformed kind too: the scans refuse it, the file keeps it for the user to mend),
// and only written when they differ from the defaults.
TEST_F(ConfigFile, CustomKindsAndTheKindSwitchSurviveASave) {
  // The second kind has no markers and a path in dirs. Loading accepts both, and the missing list
  // becomes an empty one.
  write_file(file(),
             "[scan]\nmore_kinds = false\n\n"
             "[[scan.custom_kinds]]\nname = \"Jekyll site\"\ndirs = [\"_site\", \".jekyll-cache\"]\nmarkers = [\"_config.yml\"]\n\n"
             "[[scan.custom_kinds]]\nname = \"Half written\"\ndirs = [\"a/b\"]\n");
  const auto loaded = Config::load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->scan.more_kinds);
  const std::vector<CustomKind> want = {{"Jekyll site", {"_site", ".jekyll-cache"}, {"_config.yml"}},
                                        {"Half written", {"a/b"}, {}}};
  EXPECT_EQ(loaded->scan.custom_kinds, want);
  // The change touches project_dirs alone, so the kinds and the switch have to travel through the
  // load and the save by themselves.
  ASSERT_TRUE(update_config([](Config& c) -> Status {
    c.project_dirs = {"~/code"};
    return {};
  }));
  const auto again = Config::load();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->scan.custom_kinds, want);
  EXPECT_FALSE(again->scan.more_kinds);

  ASSERT_TRUE(Config::defaults().save());
  const std::string text = read_file(file());
  EXPECT_EQ(text.find("more_kinds"), std::string::npos);
  EXPECT_EQ(text.find("custom_kinds"), std::string::npos);
}

TEST_F(ConfigFile, StringsSurviveTheRoundTrip) {
  Config c;
  // The samples cover quotes, backslashes, characters of two and four bytes, control characters
  // and an empty string. An unescaped backslash would change the text: TOML reads "\b" in a basic
  // string as a backspace.
  c.project_dirs = {"/with \"quotes\"", "C:\\back\\slash", "caf\xC3\xA9 \xF0\x9F\x93\xA6", "tab\there\nnew", ""};
  ASSERT_TRUE(c.save());
  EXPECT_EQ(Config::load().value().project_dirs, c.project_dirs);
}

TEST_F(ConfigFile, FailedSavesLeaveTheOldFileReadable) {
  const Config c = sample();
  ASSERT_TRUE(c.save());
  const std::string before = read_file(file());

  Config too_big = c;
  // TOML integers are signed 64-bit values, so the largest is 2^63 - 1 and this one is past it.
  // The save has to fail before it touches the file.
  too_big.scan.max_depth = UINT64_MAX;  // not representable as a TOML integer
  EXPECT_EQ(too_big.save().error(), "Failed to serialize config");
  EXPECT_EQ(read_file(file()), before);

  // The target cannot be replaced: nothing half-written is left behind, no temporary file.
  fs::remove(file());
  // The entry inside keeps the directory from being empty, so neither a rename over it nor a plain
  // remove can clear the way.
  fs::create_directories(file() / "occupied");
  auto r = c.save();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to write config file: ")) << r.error();
  // Temporary files carry ".tmp-" in their names and sit beside the settings file, so that
  // directory is the place to look for leftovers.
  for (const auto& e : fs::directory_iterator(home / ".brimlock")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

TEST_F(ConfigFile, ASaveClearsTemporaryFilesThatAKilledSaveLeft) {
  ASSERT_TRUE(sample().save());
  const fs::path stale = home / ".brimlock/.config.toml.tmp-K1lled";
  const fs::path fresh = home / ".brimlock/.config.toml.tmp-Busy42";
  write_file(stale, "project_dirs = [");
  write_file(fresh, "project_dirs = [");
  // Age separates the two files: one is set back two minutes and the other was written just now.
  // The save has to treat the first as abandoned and the second as possibly in use.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(2));

  ASSERT_TRUE(Config::defaults().save());
  EXPECT_FALSE(exists_here(stale));
  EXPECT_TRUE(exists_here(fresh));  // a save in another process may still be writing it
  EXPECT_EQ(Config::load().value(), Config::defaults());
}

TEST_F(ConfigFile, SaveCreatesTheDirectoryOrSaysWhyNot) {
  ASSERT_TRUE(sample().save());
  EXPECT_TRUE(fs::is_regular_file(file()));

  TempDir other;
  // This points HOME at the second directory for the rest of the test. It is declared after other
  // because it needs that path.
  ScopedEnv home2("HOME", other.path().string());
  // A regular file already holds the name, so the directory cannot be created.
  write_file(other / ".brimlock", "a file where the directory should be");
  auto r = sample().save();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to create config directory: ")) << r.error();
}

TEST_F(ConfigFile, ALinkedConfigStaysALink) {
  // The linked file starts with onboarding_completed false while sample() has true, so the load at
  // the end shows that new content was written.
  write_file(home / "dotfiles/brimlock.toml", "onboarding_completed = false\n");
  fs::create_directories(home / ".brimlock");
  fs::create_symlink(home / "dotfiles/brimlock.toml", file());
  ASSERT_TRUE(sample().save());
  // Renaming a temporary file onto the link itself would replace it with a plain file and cut it
  // off from the file in dotfiles.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(Config::load().value(), sample());
}

// Each cycle adds one unique entry; a lost update would lose an entry.
void add_entries(const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) {
    // Loading, changing and saving must happen as one locked step. If two writers loaded the same
    // list, the later save would drop the earlier one's entry.
    auto r = update_config([&](Config& c) -> Status {
      c.excluded_dirs.push_back(tag + "-" + std::to_string(i));
      return {};
    });
    // The failure is recorded and the loop goes on. In a child process it reaches the parent
    // through the exit code.
    if (!r) ADD_FAILURE() << r.error();
  }
}

// Two children with two threads each and two threads in the parent make six writers, so 6 * 40 =
// 240 entries are expected.
TEST_F(ConfigFile, ConcurrentCyclesInThreadsAndProcessesLoseNothing) {
  constexpr int kCycles = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    // The children are forked before the parent starts its own threads. A child gets a copy of
    // just the calling thread, so a lock held by another thread at that moment would stay locked
    // in the child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::thread a(add_entries, "proc" + std::to_string(p) + "a", kCycles);
      std::thread b(add_entries, "proc" + std::to_string(p) + "b", kCycles);
      a.join();
      b.join();
      // _exit ends the child here, without the fixture's teardown or the remaining tests. Failures
      // noted in the child's memory are invisible to the parent, so they are turned into the exit
      // status.
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    children.push_back(pid);
  }
  std::thread a(add_entries, "parent-a", kCycles);
  std::thread b(add_entries, "parent-b", kCycles);
  a.join();
  b.join();
  // All writers must be finished before the file is counted. WEXITSTATUS has a meaning only after
  // a normal exit, so WIFEXITED is tested first.
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto c = Config::load();
  ASSERT_TRUE(c) << c.error();
  std::set<std::string> unique(c->excluded_dirs.begin(), c->excluded_dirs.end());
  // The total shows that no entry was lost, and the equal number of unique entries shows that none
  // was written twice in place of another.
  EXPECT_EQ(c->excluded_dirs.size(), 6u * kCycles);
  EXPECT_EQ(unique.size(), 6u * kCycles);
}

TEST_F(ConfigFile, ARefusedChangeSavesNothing) {
  ASSERT_TRUE(sample().save());
  const std::string before = read_file(file());
  // The function clears the list in memory and then refuses. The altered copy must be dropped, and
  // the caller gets the function's own error text without a prefix.
  auto r = update_config([](Config& c) -> Status {
    c.project_dirs.clear();
    return fail("no");
  });
  EXPECT_EQ(r.error(), "no");
  EXPECT_EQ(read_file(file()), before);
}

}  // namespace
}  // namespace brimlock
