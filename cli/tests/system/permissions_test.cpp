// Privacy permissions: the Full Disk Access decision over the three probe files (through an
// injected probe, since tests run as root and no refusal can be staged with modes), the real
// probes against a fake home, the standard-folder check, and starting the opener tools for the
// settings pane and for URLs.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "system/permissions.h"
#include "platform/open_url.h"
#include "platform/platform.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;

// Exercises the permission answers at two levels: pure decisions fed with chosen inputs, and the
// real entry points steered through HOME, PATH and BRIMLOCK_PLATFORM. The real calls read those
// variables from the process, so each test sets them before calling and holds them in scoped
// objects for as long as they matter. The opener tests replace PATH with a folder of small scripts
// and learn what was started from the files those scripts leave behind. A missing script is used
// as well, to provoke the error texts.
constexpr const char* kUserTcc = "/h/Library/Application Support/com.apple.TCC/TCC.db";
constexpr const char* kSafari = "/h/Library/Safari/CloudTabs.db";
constexpr const char* kSystemTcc = "/Library/Application Support/com.apple.TCC/TCC.db";

TEST(PermissionsProbe, OpenErrorsMapToOutcomes) {
  struct Case {
    int err;
    ProbeOutcome outcome;
  };
  // Zero stands for an open that succeeded. EPERM and EACCES both count as a refusal; a missing
  // file, a non-folder in the path or a symlink loop says nothing about the permission, so the
  // outcome stays Unknown.
  for (const auto& c : std::vector<Case>{{0, ProbeOutcome::Granted},
                                         {EPERM, ProbeOutcome::Denied},
                                         {EACCES, ProbeOutcome::Denied},
                                         {ENOENT, ProbeOutcome::Unknown},
                                         {ENOTDIR, ProbeOutcome::Unknown},
                                         {ELOOP, ProbeOutcome::Unknown}}) {
    EXPECT_EQ(probe_outcome(c.err), c.outcome) << c.err;
  }
  TempDir dir;
  write_file(dir / "present.db", "x");
  EXPECT_EQ(probe_file(dir / "present.db"), ProbeOutcome::Granted);
  EXPECT_EQ(probe_file(dir / "absent.db"), ProbeOutcome::Unknown);
  // A path below a regular file fails with ENOTDIR, so the real open is covered for a second kind
  // of no answer besides ENOENT.
  EXPECT_EQ(probe_file(dir / "present.db/child"), ProbeOutcome::Unknown);
}

TEST(PermissionsProbe, FirstFileWithAnAnswerDecides) {
  using O = ProbeOutcome;
  struct Case {
    std::string what;
    std::optional<std::string> home;
    std::map<std::string, O> outcomes;  // files not listed are Unknown
    bool granted;
    // Compared as a whole vector, so a file asked too often, too early or in the wrong order fails
    // the case even when the decision is right.
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {"user database readable", "/h", {{kUserTcc, O::Granted}}, true, {kUserTcc}},
      {"user database refused: nothing else is asked", "/h",
       {{kUserTcc, O::Denied}, {kSafari, O::Granted}, {kSystemTcc, O::Granted}}, false, {kUserTcc}},
      {"no user database: Safari grants", "/h", {{kSafari, O::Granted}}, true, {kUserTcc, kSafari}},
      {"no user database: Safari refuses", "/h", {{kSafari, O::Denied}, {kSystemTcc, O::Granted}}, false,
       {kUserTcc, kSafari}},
      {"only the system database answers", "/h", {{kSystemTcc, O::Granted}}, true, {kUserTcc, kSafari, kSystemTcc}},
      {"system database refused", "/h", {{kSystemTcc, O::Denied}}, false, {kUserTcc, kSafari, kSystemTcc}},
      {"nothing answers", "/h", {}, false, {kUserTcc, kSafari, kSystemTcc}},
      {"no HOME: only the system database", std::nullopt,
       {{kUserTcc, O::Granted}, {kSafari, O::Granted}, {kSystemTcc, O::Granted}}, true, {kSystemTcc}},
      {"no HOME, system database missing", std::nullopt, {{kUserTcc, O::Granted}}, false, {kSystemTcc}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // The probe notes the path before looking up its outcome, so files that answer Unknown are
    // recorded too. In the row where Safari refuses, the user database is Unknown and the search
    // goes on, Safari's Denied ends it with false, and the Granted listed for the system database
    // is never reached.
    const bool granted = decide_full_disk_access(c.home, [&](const fs::path& p) {
      asked.push_back(p.string());
      auto it = c.outcomes.find(p.string());
      return it == c.outcomes.end() ? O::Unknown : it->second;
    });
    EXPECT_EQ(granted, c.granted) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

class PermissionsHome : public ::testing::Test {
 protected:
  // Must stay above home_env: members are built in declaration order, and home_env's initializer
  // reads this folder's path.
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
};

TEST_F(PermissionsHome, MacProbesReadTheFakeHomesDatabases) {
  ScopedEnv chosen("BRIMLOCK_PLATFORM", "macos");
  // The system database has an absolute path that a fake HOME cannot redirect. Where it exists,
  // the first expectation below would depend on the machine instead of the test.
  if (fs::exists(kSystemTcc)) GTEST_SKIP() << "this machine has a system privacy database";
  EXPECT_FALSE(check_full_disk_access());  // nothing exists anywhere: no answer means no access
  // An empty file is enough, because being able to open it is the answer and its contents play no
  // part.
  write_file(home / "Library/Safari/CloudTabs.db", "");
  EXPECT_TRUE(check_full_disk_access());
  // Without this removal the last check could pass through Safari's file, even if the user
  // database were not found.
  fs::remove(home / "Library/Safari/CloudTabs.db");
  write_file(home / "Library/Application Support/com.apple.TCC/TCC.db", "");
  EXPECT_TRUE(check_full_disk_access());
}

TEST_F(PermissionsHome, LinuxHasNoSuchPermissionAndCountsAsGranted) {
  ScopedEnv chosen("BRIMLOCK_PLATFORM", "linux");
  EXPECT_TRUE(check_full_disk_access());  // the same empty home the macOS probes reject
  EXPECT_TRUE(open_full_disk_access_settings());
}

TEST_F(PermissionsHome, StandardFoldersInOrderWithWhetherTheyOpen) {
  make_dir(home / "Downloads");
  // Something with the right name that is not a folder must be reported as not accessible, not
  // turned into an error for the whole call.
  write_file(home / "Desktop", "a file, not a folder");
  make_dir(home / "Documents");
  auto folders = request_standard_folders();
  ASSERT_TRUE(folders) << folders.error();
  // ordered_json keeps keys in insertion order, so comparing the dumped text below also fixes the
  // field order name, path, accessible.
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& f : *folders) arr.push_back(f.to_json());
  const std::string h = home.path().string();
  EXPECT_EQ(arr.dump(), R"([{"name":"Downloads","path":")" + h + R"(/Downloads","accessible":true},)" +
                            R"({"name":"Desktop","path":")" + h + R"(/Desktop","accessible":false},)" +
                            R"({"name":"Documents","path":")" + h + R"(/Documents","accessible":true}])");

  // Now two folders are missing and Desktop is still a plain file, so both reasons for being
  // unreadable are covered at once.
  fs::remove_all(home / "Downloads");
  fs::remove_all(home / "Documents");
  folders = request_standard_folders();
  ASSERT_TRUE(folders) << folders.error();
  ASSERT_EQ(folders->size(), 3u);  // all three are answered, also when none is readable
  for (const auto& f : *folders) EXPECT_FALSE(f.accessible) << f.name;
}

TEST(PermissionsFolders, NoHomeIsAnError) {
  ScopedEnv unset("HOME", std::nullopt);
  auto folders = request_standard_folders();
  ASSERT_FALSE(folders);
  EXPECT_EQ(folders.error(), "No home directory");
}

// ---- starting the opener tools ----

// Waits for a fake tool's record; the tool runs detached, so it may finish after we return.
std::optional<std::string> wait_for_record(const fs::path& p) {
  // The limit only bounds a failing run, since the loop returns as soon as the record appears. A
  // timeout gives nullopt, which compares unequal to any expected text, so the test fails instead
  // of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(p)) return read_file(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// A PATH holding only a folder of fake openers, each of which records its arguments (one per
// line) in `<name>.args`, written aside and renamed so that a reader never sees half of it.
class PermissionsOpeners : public ::testing::Test {
 protected:
  // Declaration order matters here: bin is derived from dir, and path_env from bin.
  TempDir dir;
  fs::path bin = dir / "bin";
  ScopedEnv path_env{"PATH", bin.string()};

  void SetUp() override { make_dir(bin); }

  void fake(const std::string& name) {
    const std::string record = (dir / (name + ".args")).string();
    // printf repeats its format for each argument, and the quoted "$@" keeps an argument with
    // spaces on one line. mv needs its full path because PATH holds only the fake tools. The
    // record path sits inside single quotes, so it must not contain one itself.
    write_script(bin / name, "printf '%s\\n' \"$@\" > '" + record + ".tmp'\n/bin/mv '" + record + ".tmp' '" +
                                 record + "'\n");
  }
  fs::path record(const std::string& name) { return dir / (name + ".args"); }
};

TEST_F(PermissionsOpeners, MacSettingsPaneIsOpenedWithItsUrl) {
  ScopedEnv chosen("BRIMLOCK_PLATFORM", "macos");
  fake("open");
  auto opened = open_full_disk_access_settings();
  ASSERT_TRUE(opened) << opened.error();
  // The single line shows that the tool received exactly one argument.
  EXPECT_EQ(wait_for_record(record("open")),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles\n");
}

// No fake is installed, so PATH leads to an empty folder and the start fails with ENOENT, whose
// system text ends the message.
TEST_F(PermissionsOpeners, MacSettingsWithoutTheOpenToolSaysWhy) {
  ScopedEnv chosen("BRIMLOCK_PLATFORM", "macos");
  auto opened = open_full_disk_access_settings();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Failed to open System Settings: No such file or directory");
}

TEST_F(PermissionsOpeners, UrlsGoToEachSystemsOpener) {
  struct Case {
    const char* platform;
    std::string tool;
  };
  for (const auto& c : std::vector<Case>{{"macos", "open"}, {"linux", "xdg-open"}}) {
    ScopedEnv chosen("BRIMLOCK_PLATFORM", c.platform);
    fake(c.tool);
    // The space, ampersand and quotes would be split or interpreted by a shell. Arriving unchanged
    // as one line shows that the URL is handed over as a single argument.
    const std::string url = "https://example.com/a b?q=1&r='2'";
    auto opened = platform().open_url(url);
    ASSERT_TRUE(opened) << c.platform << ": " << opened.error();
    // Records are named after the tool, so the wrong opener would leave this file absent, even
    // though the fake "open" is still installed during the Linux round.
    EXPECT_EQ(wait_for_record(record(c.tool)), url + "\n") << c.platform;
  }
}

TEST_F(PermissionsOpeners, OpenerThatCannotStartAndTextThatIsNotAUrl) {
  for (const auto* chosen_platform : {"macos", "linux"}) {
    ScopedEnv chosen("BRIMLOCK_PLATFORM", chosen_platform);
    auto opened = platform().open_url("https://example.com/");
    ASSERT_FALSE(opened) << chosen_platform;
    EXPECT_EQ(opened.error(), "No such file or directory") << chosen_platform;
  }
  struct Case {
    std::string text;
    bool url;
  };
  const std::vector<Case> cases = {
      {"https://example.com/", true},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles", true},
      {"mailto:someone@example.com", true},
      {"", false},
      {"-a Calculator", false},
      {"--help", false},
      {"/etc/passwd", false},
      {"example.com", false},
      {":nothing", false},
      {"1http://x", false},
      {"ht tp://x", false},
      {"https://example.com/\n--args", false},
      {"https://example.com/\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.text), c.url) << c.text;

  // What a page may send out of the window: web and mail links only.
  const std::pair<std::string, bool> links[] = {
      {"https://example.com/", true},      {"HTTP://example.com/", true},    {"mailto:a@example.com", true},
      {"file:///etc/passwd", false},       {"brimlock://app/x", false},      {"javascript:alert(1)", false},
      {"ssh://host", false},               {"x-apple.systempreferences:x", false}, {"https://a/\n-x", false},
      {"httpsx://example.com/", false},    {"", false},
  };
  // The scheme is matched whole and without regard to case: "HTTP:" passes while "httpsx:" does
  // not. The settings pane's scheme shows that this check is narrower than is_openable_url, which
  // accepts it.
  for (const auto& [text, allowed] : links) EXPECT_EQ(is_web_link(text), allowed) << text;
  // Refused before any opener is looked for: the error is about the text, not a missing tool.
  ScopedEnv chosen("BRIMLOCK_PLATFORM", "linux");
  auto refused = platform().open_url("-a Calculator");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid URL: -a Calculator");
}

}  // namespace
}  // namespace brimlock
