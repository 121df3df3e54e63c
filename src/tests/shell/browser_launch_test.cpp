// Opening the browser without the secret on a command line: the private launch page, its
// modes, its removal, and serve using it.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "shell/browser_launch.h"
#include "shell/http_transport.h"
#include "util/process.h"

namespace brimlock {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Every test starts with a shell script named xdg-open first on PATH, so a launch runs it in place
// of a real opener, and it leaves its argument list, the page's modes and the page's text behind
// as files. The tests compare what they find with the token and address made for that test. Some
// call the page functions directly, one launches through open_in_browser, and the last runs the
// whole program as a child process that must pick up the same PATH and runtime folder. An empty
// parent folder at the end shows that the page was removed.
class BrowserLaunch : public ::testing::Test {
 protected:
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared. For the same reason token comes before address.
  test::TempDir dir;
  fs::path runtime_dir = dir / "run";
  // Appears by a rename as the script's last step, after modes and copy are written, so once it
  // exists all three files are complete.
  fs::path record = dir / "xdg-open.argv";    // its arguments, one a line
  fs::path modes = dir / "xdg-open.modes";    // the page's folder and file modes when it ran
  fs::path copy = dir / "xdg-open.page";      // the page's text when it ran
  const std::string token = random_token();
  const std::string address = "http://127.0.0.1:4242/#token=" + token;
  std::optional<test::ScopedEnv> path, runtime, chosen_platform;

  void SetUp() override {
    test::make_dir(runtime_dir);
    fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
    // A stand-in for xdg-open that writes down what it was given and what it found there.
    test::write_script(dir / "bin/xdg-open",
                       "p=\"${1#file://}\"\n"
                       "stat -c %a \"$(dirname \"$p\")\" \"$p\" > '" + modes.string() + "'\n"
                       "cat \"$p\" > '" + copy.string() + "'\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + ".part'\n"
                       "mv '" + record.string() + ".part' '" + record.string() + "'\n");
    // The fake comes first, and the old PATH stays behind it because the script itself needs stat,
    // cat and mv.
    path.emplace("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
    runtime.emplace("XDG_RUNTIME_DIR", runtime_dir.string());
    chosen_platform.emplace("BRIMLOCK_PLATFORM", "linux");
  }

  // The fake opener's arguments, once it has run (it runs detached).
  std::vector<std::string> opener_argv() {
    // Waits at most 1000 times 10 ms, about 10 s. If the opener never ran, the list comes back
    // empty and the caller's size check fails instead of the test hanging.
    for (int i = 0; i < 1000 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
    std::vector<std::string> lines;
    if (!fs::exists(record)) return lines;
    std::istringstream in(test::read_file(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// The mask drops the set-uid, set-gid and sticky bits, so a set-gid bit inherited from a parent
// folder does not upset a comparison with 0700.
fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

TEST_F(BrowserLaunch, OpensAPrivatePageInPlaceOfTheAddress) {
  auto page = open_in_browser(address);
  ASSERT_TRUE(page) << page.error();
  const auto argv = opener_argv();
  ASSERT_EQ(argv.size(), 1u);
  EXPECT_EQ(argv[0], "file://" + page->file.string());
  // A command line can be read in the process list, so the opener may be given the page's path but
  // not the token.
  EXPECT_EQ(argv[0].find(token), std::string::npos);

  EXPECT_EQ(page->folder.parent_path(), runtime_dir);
  EXPECT_EQ(page->file.parent_path(), page->folder);
  EXPECT_EQ(mode_of(page->folder), fs::perms::owner_all);
  EXPECT_EQ(mode_of(page->file), fs::perms::owner_read | fs::perms::owner_write);
  const std::string html = test::read_file(page->file);
  EXPECT_NE(html.find("http-equiv=\"refresh\" content=\"0;url=" + address + "\""), std::string::npos) << html;
  EXPECT_NE(html.find("location.replace(\"" + address + "\")"), std::string::npos) << html;

  remove_launch_page(*page);
  EXPECT_FALSE(test::exists_here(page->file));
  EXPECT_FALSE(test::exists_here(page->folder));
  remove_launch_page(*page);  // already gone: nothing to do, nothing thrown
  EXPECT_TRUE(fs::is_empty(runtime_dir));
}

TEST_F(BrowserLaunch, WithoutAUsableRuntimeFolderUsesAPrivateTemporaryOne) {
  test::ScopedEnv tmpdir("TMPDIR", (dir / "tmp").string());
  test::make_dir(dir / "tmp");
  // Unset, a relative path and an absolute path to a folder that does not exist are among the
  // values that must lead to TMPDIR instead.
  const std::vector<std::optional<std::string>> runtime_values = {
      std::nullopt, "", "relative/run", (dir / "missing").string()};
  for (const auto& value : runtime_values) {
    test::ScopedEnv env("XDG_RUNTIME_DIR", value);
    auto page = write_launch_page(address);
    ASSERT_TRUE(page) << value.value_or("(unset)") << ": " << page.error();
    EXPECT_EQ(page->folder.parent_path(), dir / "tmp") << value.value_or("(unset)");
    EXPECT_EQ(mode_of(page->folder), fs::perms::owner_all);
    EXPECT_EQ(mode_of(page->file), fs::perms::owner_read | fs::perms::owner_write);
    // Removed in each round, so the emptiness check after the loop covers the pages of all the
    // values.
    remove_launch_page(*page);
  }
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(BrowserLaunch, EscapesTheAddressInThePage) {
  const std::string html = launch_page_html(R"(http://x/?a=1&b="><script>alert('x')</script>)");
  EXPECT_NE(html.find(R"(url=http://x/?a=1&amp;b=&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;")"),
            std::string::npos)
      << html;
  // Once in the page's own script, never in the text.
  EXPECT_EQ(html.find("<script>alert"), std::string::npos) << html;
  // The search resumes one character past the first closing tag, so a second one, brought in by
  // the address, would fail. Entities are not decoded inside a script element, so the address
  // needs a different escaping there than in the attribute.
  EXPECT_EQ(html.find("</script>", html.find("</script>") + 1), std::string::npos) << html;
}

TEST_F(BrowserLaunch, ServeOpensThePageAndRemovesItAtShutdown) {
  // Serves until the fake opener has run, then is told to stop as Ctrl+C would.
  const std::string script =
      "\"$1\" serve > \"$3/out\" 2> \"$3/err\" &\n"
      "pid=$!\n"
      "i=0; while [ ! -e \"$2\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
      "kill -TERM $pid\n"
      "wait $pid\n";
  ProcessOptions opts;
  opts.env = {{"HOME", (dir / "home").string()}};
  // The script waits up to 300 times 0.1 s for the opener, about 30 s, which leaves as long again
  // for start and shutdown.
  opts.timeout = 60s;
  test::make_dir(dir / "home");
  // The word after the script becomes $0, so the program is $1, the record $2 and the folder $3.
  auto run = run_process({"/bin/sh", "-c", script, "sh", BRIMLOCK_BIN, record.string(), dir.path().string()}, opts);
  ASSERT_TRUE(run) << run.error();
  // The script ends with wait, so this is serve's own exit status. Dying from the signal would
  // give 143 (128 + 15) rather than 0.
  EXPECT_EQ(run->exit_code, 0) << test::read_file(dir / "err");

  const std::string out = test::read_file(dir / "out");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Brimlock is running at (http://127\.0\.0\.1:\d+/#token=([0-9a-f]+))\n)")))
      << out;
  const std::string url = m[1], served_token = m[2];
  const auto argv = opener_argv();
  ASSERT_EQ(argv.size(), 1u);
  EXPECT_TRUE(argv[0].starts_with("file://" + runtime_dir.string() + "/")) << argv[0];
  EXPECT_EQ(argv[0].find(served_token), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "err").find(served_token), std::string::npos);
  EXPECT_EQ(test::read_file(modes), "700\n600\n");
  // Read from the script's copy, since the page itself is gone by now.
  EXPECT_NE(test::read_file(copy).find("url=" + url + "\""), std::string::npos);
  // Gone once serve has stopped, well before the page's 60 seconds are up.
  EXPECT_TRUE(fs::is_empty(runtime_dir));
}

}  // namespace
}  // namespace brimlock
