// Stopping `brimlock serve`: a signal ends the process promptly even while a call waits for a
// program that never finishes, and that program does not outlive it.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "fixture.h"
#include "util/process.h"

namespace brimlock {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

template <typename Pred>
bool eventually(Pred ready, std::chrono::seconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ready();
}

// Processes whose command line names `needle` and that still run (a zombie has ended).
std::vector<pid_t> running_with(const std::string& needle) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (text.find(needle) == std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') continue;
    found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

class ServeShutdown : public ::testing::TestWithParam<int> {
 protected:
  test::TempDir dir;
  fs::path home = fs::canonical(dir.path()) / "home";
  fs::path bin = fs::canonical(dir.path()) / "bin";
  fs::path marks = fs::canonical(dir.path()) / "marks";
  // A copy of sleep under a name no other process has, so a survivor can be found by name.
  fs::path stall = marks / "brimlock-stalled-push";

  void SetUp() override {
    test::make_dir(home / "project");
    test::make_dir(marks);
    fs::copy_file("/bin/sleep", stall);
    fs::permissions(stall, fs::perms::owner_all);
    // git as the push needs it: one remote, a branch, and a push that never ends.
    test::write_script(bin / "git",
                       "while [ $# -gt 0 ]; do\n"  // past -C <path> and the global options
                       "  case \"$1\" in -C|-c) shift 2 ;; --*) shift ;; *) break ;; esac\n"
                       "done\n"
                       "case \"$1\" in\n"
                       "  remote) echo origin ;;\n"
                       "  branch) echo main ;;\n"
                       "  push) : > \"$BRIMLOCK_TEST_MARKS/push-started\"; exec \"$BRIMLOCK_TEST_MARKS/brimlock-stalled-push\" 1000 ;;\n"
                       "esac\n");
    // Records its own process id, then becomes the server.
    test::write_script(dir / "serve", "echo $$ > \"$2/pid\"\nexec \"$1\" serve --no-open > \"$2/out\" 2> \"$2/err\"\n");
  }

  void TearDown() override {
    // Whatever a failure left behind.
    for (pid_t pid : running_with(stall.string())) ::kill(pid, SIGKILL);
  }
};

TEST_P(ServeShutdown, ASignalEndsTheServerWhileAProgramHangsAndTheProgramEndsToo) {
  const int sig = GetParam();
  std::promise<Result<ProcessOutput>> served;
  auto serve_ended = served.get_future();
  std::thread server([&] {
    ProcessOptions opts;
    opts.env = {{"HOME", home.string()},
                {"BRIMLOCK_PLATFORM", "linux"},
                {"BRIMLOCK_TEST_MARKS", marks.string()},
                {"PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}};
    // Past this the server is taken to hang (and is killed so that the test ends).
    opts.timeout = 60s;
    served.set_value(run_process({(dir / "serve").string(), BRIMLOCK_BIN, marks.string()}, opts));
  });
  struct Joiner {
    std::thread& t;
    ~Joiner() { t.join(); }
  } join_server{server};

  // The address, with the port and the token, once the server listens.
  std::smatch m;
  std::string out;
  const std::regex address(R"(running at http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))");
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(marks / "out");
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return std::regex_search(out, m, address);
  })) << out;
  const int port = std::stoi(m[1].str());
  const std::string token = m[2].str();
  const pid_t pid = static_cast<pid_t>(std::stol(test::read_file(marks / "pid")));

  // The call waits for the push, which never ends on its own.
  std::thread caller([&] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    const nlohmann::json args = {{"path", (home / "project").string()}, {"remote", "origin"}};
    c.Post("/ipc/push_project", {{"X-Brimlock-Token", token}}, args.dump(), "application/json");
  });
  struct Joiner join_caller{caller};
  ASSERT_TRUE(eventually([&] { return fs::exists(marks / "push-started"); })) << "the push never started";
  ASSERT_TRUE(eventually([&] { return !running_with(stall.string()).empty(); }));

  ASSERT_EQ(::kill(pid, sig), 0);
  // A hang check, not a speed check: the run's own timeout ends a server that never stops.
  auto run = serve_ended.get();
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->timed_out) << "the server did not stop on " << strsignal(sig);
  EXPECT_EQ(run->signal, 0);
  EXPECT_EQ(run->exit_code, 0) << test::read_file(marks / "err");
  EXPECT_TRUE(eventually([&] { return running_with(stall.string()).empty(); }, 10s))
      << "the stalled push outlived the server";
}

INSTANTIATE_TEST_SUITE_P(Signals, ServeShutdown, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Interrupt"; });

}  // namespace
}  // namespace brimlock
