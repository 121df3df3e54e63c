// The window module: only the window door loads GTK and WebKit; the other doors never map them,
// and a window door without its module still serves the screens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "util/process.h"

#if BRIMLOCK_HAS_WINDOW
#include "app/desktop_module.h"
#endif

namespace brimlock {
namespace {

namespace fs = std::filesystem;

// Libraries of the window toolkit, as they appear in /proc/<pid>/maps.
constexpr const char* kWindowLibraries[] = {"libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libayatana",
                                            "libbrimlock_desktop"};

// Starts `brimlock <args>` with stdin held open, waits until it is running past start-up (its
// first output line for serve; a second for invoke, which then waits for its arguments on
// stdin), and answers its memory map.
std::string maps_of_running(const std::vector<std::string>& args, const fs::path& home) {
  test::TempDir dir;
  std::string command = "\"$1\"";
  for (size_t i = 0; i < args.size(); ++i) command += " \"${" + std::to_string(i + 2) + "}\"";
  test::write_script(dir / "probe",
                     "out=\"$(mktemp)\"\n"
                     "sleep 20 2>/dev/null | " + command + " > \"$out\" 2>&1 &\n"
                     "pid=$!\n"
                     "i=0\n"
                     "while [ \"$(readlink /proc/$pid/exe)\" != \"$1\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                     // serve prints its address once it listens; invoke blocks reading stdin.
                     "while ! grep -q . \"$out\" && [ \"$(cut -d' ' -f3 /proc/$pid/stat)\" != S ] && [ $i -lt 400 ]; do\n"
                     "  sleep 0.05; i=$((i+1)); done\n"
                     "sleep 0.3\n"
                     "cat /proc/$pid/maps\n"
                     "kill $pid 2>/dev/null\n"
                     "rm -f \"$out\"\n");
  std::vector<std::string> argv{(dir / "probe").string(), BRIMLOCK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions opts;
  opts.env = {{"HOME", home.string()}};
  opts.timeout = std::chrono::seconds(60);
  auto r = run_process(argv, opts);
  EXPECT_TRUE(r && r->success()) << (r ? r->stderr_text : r.error());
  return r ? r->stdout_text : std::string();
}

TEST(DesktopModule, DoorsOtherThanTheWindowNeverMapTheWindowToolkit) {
  test::TempDir home;
  const std::vector<std::vector<std::string>> doors = {
      {"invoke", "get_config", "-"},
      {"serve", "--no-open"},
  };
  for (const auto& door : doors) {
    SCOPED_TRACE(door[0]);
    const std::string maps = maps_of_running(door, home.path());
    ASSERT_NE(maps.find("libc.so"), std::string::npos) << "no memory map read:\n" << maps;
    for (const char* lib : kWindowLibraries) EXPECT_EQ(maps.find(lib), std::string::npos) << lib;
  }
}

TEST(DesktopModule, AWindowDoorWithoutItsModuleServesTheScreensAndSaysWhy) {
#if !BRIMLOCK_HAS_WINDOW
  GTEST_SKIP() << "a build without the window has no module to miss";
#endif
  // A copy of the executable in a folder without the module beside it.
  test::TempDir dir;
  fs::copy_file(BRIMLOCK_BIN, dir / "brimlock");
  fs::permissions(dir / "brimlock", fs::perms::owner_all);
  test::write_script(dir / "bin/xdg-open", "exit 0\n");
  test::write_script(dir / "run",
                     "\"$1\" > \"$2/out\" 2> \"$2/err\" &\n"
                     "pid=$!\n"
                     "i=0; while ! grep -q 'running at' \"$2/out\" && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                     "kill $pid; wait $pid 2>/dev/null\n"
                     "cat \"$2/out\" \"$2/err\"\n");
  ProcessOptions opts;
  opts.env = {{"HOME", dir.path().string()},
              {"DISPLAY", ":97"},
              {"WAYLAND_DISPLAY", std::nullopt},
              {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
  opts.timeout = std::chrono::seconds(60);
  auto r = run_process({(dir / "run").string(), (dir / "brimlock").string(), dir.path().string()}, opts);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(r->stdout_text.find("Brimlock is running at http://127.0.0.1:"), std::string::npos) << r->stdout_text;
  EXPECT_NE(r->stdout_text.find("Brimlock: the window could not be loaded ("), std::string::npos) << r->stdout_text;
  EXPECT_NE(r->stdout_text.find("libbrimlock_desktop"), std::string::npos) << r->stdout_text;
  EXPECT_NE(r->stdout_text.find("); serving the screens to the browser instead."), std::string::npos) << r->stdout_text;
}

#if BRIMLOCK_HAS_WINDOW
TEST(DesktopModule, IsFoundBesideTheExecutableOrWhereTheInstallPutsIt) {
  test::TempDir tree;
  const fs::path executable = tree / "usr/bin/brimlock";
  test::write_file(executable, "program");
  const fs::path installed = (executable.parent_path() / BRIMLOCK_MODULE_FROM_BIN / BRIMLOCK_DESKTOP_MODULE_NAME).lexically_normal();
  const fs::path beside = executable.parent_path() / BRIMLOCK_DESKTOP_MODULE_NAME;
  // Installed under the same prefix as the executable, in its library folder.
  EXPECT_TRUE(installed.string().starts_with((tree / "usr/lib").string())) << installed;

  auto none = find_desktop_module(executable);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find(executable.parent_path().string()), std::string::npos) << none.error();
  EXPECT_NE(none.error().find(installed.parent_path().string()), std::string::npos) << none.error();

  test::write_file(installed, "module");
  auto found = find_desktop_module(executable);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, installed);

  // A build tree keeps it beside the executable, and that one is taken first.
  test::write_file(beside, "module");
  found = find_desktop_module(executable);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, beside);
}
#endif

}  // namespace
}  // namespace brimlock
