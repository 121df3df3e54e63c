// Starting at login: the entry written for the running program, read back as the desktop reads
// it, and removed when switched off.

#include "platform/login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "fixture.h"
#include "platform/executable.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

TEST(LoginItem, ExecArgumentsAreQuotedAsDesktopEntriesRequire) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/brimlock", "/usr/bin/brimlock"},
      {"/opt/my apps/brimlock", "\"/opt/my apps/brimlock\""},
      {"/home/a\"b/brimlock", "\"/home/a\\\"b/brimlock\""},
      {"/home/$USER/bin/brimlock", "\"/home/\\$USER/bin/brimlock\""},
      {"/x/50%/brimlock", "/x/50%%/brimlock"},
      {"/x/back\\slash", "\"/x/back\\\\slash\""},
      {"/x/it's", "\"/x/it's\""},
  };
  for (const auto& [given, written] : cases) EXPECT_EQ(desktop_exec_argument(given), written) << given;
}

class LinuxLoginItem : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "linux"};
  fs::path entry = home / ".config/autostart/dev.brimlock.Brimlock.desktop";
};

TEST_F(LinuxLoginItem, SwitchingOnWritesAnEntryForThisProgramAndOffRemovesIt) {
  auto off = login_item_state();
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(off->enabled);
  EXPECT_EQ(off->path, entry.string());

  auto on = set_login_item(true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->enabled);
  const std::string text = read_file(entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=" + desktop_exec_argument(running_executable()->string()) + " --tray\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nIcon=dev.brimlock.Brimlock\n"), std::string::npos) << text;

  // Switched off from the desktop's own settings: read back as off, as the session reads it.
  for (const std::string mark : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    write_file(entry, text + mark + "\n");
    auto state = login_item_state();
    ASSERT_TRUE(state) << state.error();
    EXPECT_FALSE(state->enabled) << mark;
  }
  // The same keys in another group are not the entry's.
  write_file(entry, text + "[Desktop Action x]\nHidden=true\n");
  EXPECT_TRUE(login_item_state()->enabled);

  auto removed = set_login_item(false);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->enabled);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(entry.parent_path()));
  // Off when already off changes nothing and is no error.
  ASSERT_TRUE(set_login_item(false));
}

TEST_F(LinuxLoginItem, FollowsAnAbsoluteXdgConfigHomeOnly) {
  {
    ScopedEnv relative{"XDG_CONFIG_HOME", "relative/config"};
    EXPECT_EQ(*login_item_path(), entry);
  }
  ScopedEnv absolute{"XDG_CONFIG_HOME", (home / "cfg").string()};
  ASSERT_TRUE(set_login_item(true));
  EXPECT_TRUE(fs::exists(home / "cfg/autostart/dev.brimlock.Brimlock.desktop"));
  EXPECT_FALSE(fs::exists(entry));
}

TEST(MacLoginItem, IsALaunchAgentThatStartsThisProgramWithOnlyTheTray) {
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "macos"};
  EXPECT_EQ(*login_item_path(), home / "Library/LaunchAgents/dev.brimlock.Brimlock.plist");
  const std::string plist = login_agent_plist_text("/Applications/A & B.app/Contents/MacOS/brimlock").value();
  EXPECT_NE(plist.find("<string>dev.brimlock.Brimlock</string>"), std::string::npos) << plist;
  EXPECT_NE(plist.find("<string>/Applications/A &amp; B.app/Contents/MacOS/brimlock</string>\n        <string>--tray</string>"),
            std::string::npos)
      << plist;
  EXPECT_NE(plist.find("<key>RunAtLoad</key>\n    <true/>"), std::string::npos) << plist;
  auto on = set_login_item(true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->enabled);
  EXPECT_TRUE(fs::exists(home / "Library/LaunchAgents/dev.brimlock.Brimlock.plist"));
  ASSERT_TRUE(set_login_item(false));
  EXPECT_FALSE(login_item_state()->enabled);
}

// A program path that could smuggle a second line into the entry is refused on both systems and
// nothing is written; the characters an entry can quote are written quoted.
TEST(LoginItemPaths, ControlCharactersAreRefusedAndTheRestQuoted) {
  struct Case {
    std::string program;
    const char* refused_as;  // the path as the refusal shows it; nullptr: written
  };
  const std::vector<Case> cases = {
      {"/opt/b\nExec=/tmp/evil/brimlock", "/opt/b\\nExec=/tmp/evil/brimlock"},
      {"/opt/b\rX/brimlock", "/opt/b\\rX/brimlock"},
      {"/opt/b\tX/brimlock", "/opt/b\\tX/brimlock"},
      {"/opt/\x1b]0;t\x07/brimlock", "/opt/\\e]0;t\\x07/brimlock"},
      {"/opt/50%/brimlock", nullptr},
      {"/opt/it's \"q\"/brimlock", nullptr},
  };
  for (const char* system : {"linux", "macos"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(system) + ": " + c.program);
      TempDir home;
      ScopedEnv home_env{"HOME", home.path().string()};
      ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
      ScopedEnv platform_env{"BRIMLOCK_PLATFORM", system};
      auto written = write_login_item(c.program);
      if (c.refused_as) {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), std::string("Cannot start at login from a path with control characters: ") + c.refused_as);
        EXPECT_FALSE(fs::exists(*login_item_path()));
      } else {
        ASSERT_TRUE(written) << written.error();
        EXPECT_TRUE(written->enabled);
        const std::string text = read_file(*login_item_path());
        // One program line, whatever the path holds.
        const std::string key = std::string(system) == "linux" ? "\nExec=" : "<key>ProgramArguments</key>";
        EXPECT_EQ(text.find(key), text.rfind(key)) << text;
      }
    }
  }
}

// Only a regular file is an entry: a folder, or a FIFO (which would hold the reader waiting for
// a writer), at the entry's path is answered at once as "not enabled".
TEST_F(LinuxLoginItem, AFolderOrAFifoAtTheEntryIsNotEnabled) {
  fs::create_directories(entry);
  auto folder = login_item_state();
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->enabled);
  fs::remove(entry);
  ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
  auto fifo = login_item_state();
  ASSERT_TRUE(fifo);
  EXPECT_FALSE(fifo->enabled);
}

}  // namespace
}  // namespace brimlock
