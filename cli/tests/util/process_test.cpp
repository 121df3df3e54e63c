// Child processes and the in-process PATH lookup: what reaches the child, what comes back,
// and how start failures, timeouts and detached starts behave.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "util/process.h"
#include "util/which.h"

namespace brimlock {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;
namespace fs = std::filesystem;

// Polls `ready` until it holds or the deadline passes; answers whether it held.
template <typename Pred>
bool eventually(Pred ready, std::chrono::seconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ready();
}

// Single-letter state from /proc/<pid>/stat, or nullopt when the process is gone.
std::optional<char> process_state(pid_t pid, pid_t* parent = nullptr) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name is in parentheses and may contain spaces; fields resume after the last ')'.
  size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  char state = line[close + 2];
  if (parent) *parent = static_cast<pid_t>(std::stol(line.substr(close + 4)));
  return state;
}

int zombie_children() {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t parent = 0;
    auto state = process_state(static_cast<pid_t>(std::stol(name)), &parent);
    if (state == 'Z' && parent == ::getpid()) ++count;
  }
  return count;
}

// ---- run_process: exit status and captured streams ----

struct StatusCase {
  const char* name;
  const char* body;
  int exit_code;
  int signal;
  std::string out;
  std::string err;
};

TEST(RunProcess, ReportsExitStatusAndBothStreams) {
  const StatusCase cases[] = {
      {"clean exit", "printf 'to out'\nprintf 'to err' >&2\n", 0, 0, "to out", "to err"},
      {"non-zero exit", "printf 'partial\\n'\necho oops >&2\nexit 3\n", 3, 0, "partial\n", "oops\n"},
      {"high exit code", "exit 255\n", 255, 0, "", ""},
      {"binary output", "printf 'a\\000b\\377'\n", 0, 0, std::string("a\0b\xff", 4), ""},
      {"killed by a signal", "printf before\nkill -TERM $$\nprintf after\n", -1, SIGTERM, "before", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_script(dir / "tool", c.body);
    auto r = run_process({(dir / "tool").string()});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->exit_code, c.exit_code);
    EXPECT_EQ(r->signal, c.signal);
    EXPECT_EQ(r->stdout_text, c.out);
    EXPECT_EQ(r->stderr_text, c.err);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->success(), c.exit_code == 0 && c.signal == 0);
  }
}

// With SIGCHLD ignored the kernel reaps children itself and waitpid can only answer ECHILD: the
// exit status is lost. Such a run must fail, never pass for a clean exit (the failing child
// below exits 3).
TEST(RunProcess, UnknownExitStatusIsAFailureNotSuccess) {
  struct IgnoreChildSignal {
    struct sigaction old {};
    IgnoreChildSignal() {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGCHLD, &ignore, &old);
    }
    ~IgnoreChildSignal() { sigaction(SIGCHLD, &old, nullptr); }
  };
  for (std::optional<std::chrono::milliseconds> timeout : {std::optional<std::chrono::milliseconds>{}, std::optional(10000ms)}) {
    SCOPED_TRACE(timeout ? "with a timeout" : "without a timeout");
    IgnoreChildSignal ignoring;
    auto r = run_process({"sh", "-c", "exit 3"}, {.timeout = timeout});
    ASSERT_FALSE(r.has_value()) << "exit " << r->exit_code << ", success " << r->success();
    EXPECT_EQ(r.error(), "cannot tell how the program ended: No child processes");
  }
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // stderr is filled first: a runner reading stdout to its end before touching stderr stalls
  // here, and one reading stderr first stalls on the stdout that follows.
  TempDir dir;
  write_script(dir / "noisy",
               "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
               "head -c 1048576 /dev/zero | tr '\\0' o\n"
               "head -c 1000 /dev/zero | tr '\\0' E >&2\n");
  ProcessOptions opts;
  opts.timeout = 120s;  // turns a deadlock into a failure instead of a hung suite
  auto r = run_process({(dir / "noisy").string()}, opts);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_FALSE(r->timed_out);
  EXPECT_TRUE(r->success());
  EXPECT_EQ(r->stdout_text, std::string(1048576, 'o'));
  EXPECT_EQ(r->stderr_text, std::string(1048576, 'e') + std::string(1000, 'E'));
}

// ---- run_process / spawn_detached: programs that cannot start ----

TEST(StartFailure, ErrorIsTheOperatingSystemText) {
  TempDir dir;
  write_file(dir / "bin" / "plain", "#!/bin/sh\necho should not run\n");  // no execute bit
  write_script(dir / "bin" / "works", "echo ran\n");
  ScopedEnv path("PATH", (dir / "bin").string());

  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::optional<fs::path> cwd;
    const char* error;
  };
  const Case cases[] = {
      {"bare name not on PATH", {"brimlock-no-such-tool"}, std::nullopt, "No such file or directory"},
      {"absolute path missing", {(dir / "missing").string()}, std::nullopt, "No such file or directory"},
      {"file without execute bit", {(dir / "bin" / "plain").string()}, std::nullopt, "Permission denied"},
      {"only match on PATH not executable", {"plain"}, std::nullopt, "Permission denied"},
      {"working directory missing", {"works"}, dir / "no-such-dir", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions opts;
    opts.cwd = c.cwd;
    auto r = run_process(c.argv, opts);
    ASSERT_FALSE(r.has_value()) << "started; stdout: " << r->stdout_text;
    EXPECT_EQ(r.error(), c.error);
    auto d = spawn_detached(c.argv, opts);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error(), c.error);
  }
}

// ---- run_process: what reaches the child ----

TEST(RunProcess, ArgumentsReachTheChildVerbatim) {
  TempDir dir;
  write_script(dir / "args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  const std::vector<std::string> args = {
      "two words", "'single'", "\"double\"", "$(touch subst)", "`touch tick`",
      "x; touch semi", "a && touch and", "*", "", "$HOME", "back\\slash", "line\nbreak"};
  std::vector<std::string> argv = {(dir / "args").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions opts;
  opts.cwd = dir.path();
  auto r = run_process(argv, opts);
  ASSERT_TRUE(r.has_value()) << r.error();
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]";
  EXPECT_EQ(r->stdout_text, expected);
  for (const char* name : {"subst", "tick", "semi", "and"}) {
    EXPECT_FALSE(fs::exists(dir / name)) << name << " was created: a shell interpreted the arguments";
  }
}

TEST(RunProcess, RunsInTheGivenWorkingDirectory) {
  TempDir dir;
  test::make_dir(dir / "work" / "inner");
  write_script(dir / "where", "pwd -P\n");
  ProcessOptions opts;
  opts.cwd = dir / "work" / "inner";
  auto r = run_process({(dir / "where").string()}, opts);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_text, fs::canonical(dir / "work" / "inner").string() + "\n");
  // Our own directory is untouched.
  EXPECT_NE(fs::canonical(fs::current_path()), fs::canonical(dir / "work" / "inner"));
}

TEST(RunProcess, EnvironmentOverridesApplyToTheChildOnly) {
  TempDir dir;
  ScopedEnv keep("BRIMLOCK_T_KEEP", "kept");
  ScopedEnv drop("BRIMLOCK_T_DROP", "inherited");
  ScopedEnv over("BRIMLOCK_T_OVER", "old");
  ScopedEnv fresh("BRIMLOCK_T_NEW", std::nullopt);
  write_script(dir / "show",
               "printf '%s|%s|%s|%s' \"${BRIMLOCK_T_KEEP-unset}\" \"${BRIMLOCK_T_DROP-unset}\" "
               "\"${BRIMLOCK_T_OVER-unset}\" \"${BRIMLOCK_T_NEW-unset}\"\n");
  ProcessOptions opts;
  opts.env = {{"BRIMLOCK_T_DROP", std::nullopt},
              {"BRIMLOCK_T_OVER", "new = value"},
              {"BRIMLOCK_T_NEW", "first"},
              {"BRIMLOCK_T_NEW", "second"}};  // later overrides win
  auto r = run_process({(dir / "show").string()}, opts);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_text, "kept|unset|new = value|second");

  EXPECT_STREQ(std::getenv("BRIMLOCK_T_DROP"), "inherited");
  EXPECT_STREQ(std::getenv("BRIMLOCK_T_OVER"), "old");
  EXPECT_EQ(std::getenv("BRIMLOCK_T_NEW"), nullptr);
}

TEST(RunProcess, ProgramIsLookedUpOnTheChildsPath) {
  TempDir dir;
  write_script(dir / "ours" / "brimlock-which", "echo ours\n");
  write_script(dir / "childs" / "brimlock-which", "echo childs\n");
  ScopedEnv path("PATH", (dir / "ours").string());

  auto plain = run_process({"brimlock-which"});
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(plain->stdout_text, "ours\n");

  ProcessOptions opts;
  opts.env = {{"PATH", (dir / "childs").string()}};
  auto overridden = run_process({"brimlock-which"}, opts);
  ASSERT_TRUE(overridden.has_value()) << overridden.error();
  EXPECT_EQ(overridden->stdout_text, "childs\n");

  opts.env = {{"PATH", (dir / "empty").string()}};
  auto missing = run_process({"brimlock-which"}, opts);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(RunProcess, RelativePathEntryIsResolvedBeforeChangingDirectory) {
  TempDir dir;
  write_script(dir / "bin" / "brimlock-rel", "echo found\n");
  test::make_dir(dir / "elsewhere");
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  ProcessOptions opts;
  opts.env = {{"PATH", "bin"}};
  opts.cwd = dir / "elsewhere";
  auto r = run_process({"brimlock-rel"}, opts);
  fs::current_path(old);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_text, "found\n");
}

TEST(RunProcess, StdinTextReachesTheChild) {
  const std::string big(1 << 20, 'i');
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"small text", {"cat"}, "hello\nworld", "hello\nworld"},
      {"empty text is end-of-file", {"cat"}, "", ""},
      // Larger than any pipe buffer while the child echoes it: input and output must flow
      // together.
      {"echoed megabyte", {"cat"}, big, big},
      // The child stops reading early: the write fails with EPIPE, which must not kill us.
      {"child stops reading", {"head", "-c", "5"}, big, "iiiii"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions opts;
    opts.stdin_text = c.input;
    opts.timeout = 120s;
    auto r = run_process(c.argv, opts);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->timed_out);
    EXPECT_TRUE(r->success()) << r->stderr_text;
    EXPECT_EQ(r->stdout_text, c.expected);
  }
}

TEST(RunProcess, StdinIsDevNullByDefault) {
  auto r = run_process({"/bin/sh", "-c", "readlink /proc/$$/fd/0"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_text, "/dev/null\n");
}

TEST(RunProcess, ChildGetsOnlyTheStandardDescriptors) {
  // A descriptor someone opened without close-on-exec must still not reach the child.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  auto r = run_process({"/bin/sh", "-c", "ls /proc/$$/fd"});
  ::close(leaky);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_text, "0\n1\n2\n");
}

TEST(RunProcess, ChildStartsWithDefaultSignalHandling) {
  // An app may ignore or block signals for itself; the child must not inherit that.
  struct sigaction ignore {};
  struct sigaction old_term {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &old_term);
  sigset_t usr1;
  sigset_t old_mask;
  ::sigemptyset(&usr1);
  ::sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  auto term = run_process({"/bin/sh", "-c", "kill -TERM $$; exit 0"});
  auto user = run_process({"/bin/sh", "-c", "kill -USR1 $$; exit 0"});

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ASSERT_TRUE(term.has_value()) << term.error();
  ASSERT_TRUE(user.has_value()) << user.error();
  EXPECT_EQ(term->signal, SIGTERM);
  EXPECT_EQ(user->signal, SIGUSR1);
}

// ---- run_process: timeouts ----

TEST(RunProcess, TimeoutKillsTheChild) {
  ProcessOptions opts;
  opts.timeout = 200ms;
  auto r = run_process({"sleep", "30"}, opts);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_FALSE(r->success());
}

TEST(RunProcess, TimeoutAlsoKillsWhatTheChildStarted) {
  TempDir dir;
  // The background sleep holds the output pipes; it must die with its parent.
  write_script(dir / "parent", "printf started\nsleep 30 &\necho $! > \"$1\"\nwait\n");
  ProcessOptions opts;
  opts.timeout = 1500ms;
  auto r = run_process({(dir / "parent").string(), (dir / "pid").string()}, opts);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->stdout_text, "started");
  ASSERT_TRUE(fs::exists(dir / "pid"));
  const pid_t grandchild = static_cast<pid_t>(std::stol(test::read_file(dir / "pid")));
  EXPECT_TRUE(eventually([&] {
    auto state = process_state(grandchild);
    return !state || *state == 'Z';  // an unreaped orphan is dead too
  })) << "background sleep " << grandchild << " survived the timeout";
}

TEST(RunProcess, TimeoutCoversAChildThatClosedItsOutput) {
  // Output is finished early, but the run is not: the deadline must still apply while waiting.
  ProcessOptions opts;
  opts.timeout = 300ms;
  auto r = run_process({"/bin/sh", "-c", "printf done; exec >&- 2>&-; exec sleep 30"}, opts);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_EQ(r->stdout_text, "done");
}

TEST(RunProcess, ChildFinishingWithinTheTimeoutIsNotTimedOut) {
  ProcessOptions opts;
  opts.timeout = 60s;
  auto r = run_process({"/bin/sh", "-c", "echo quick; exit 7"}, opts);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 7);
  EXPECT_EQ(r->stdout_text, "quick\n");
}

// ---- run_process: process groups and shutdown ----

TEST(RunProcess, EveryChildLeadsItsOwnProcessGroup) {
  // A shutdown kills programs by process group; a child left in ours could not be reached
  // without killing ourselves, and its helpers would outlive it.
  for (std::optional<std::chrono::milliseconds> timeout : {std::optional<std::chrono::milliseconds>{}, std::optional(60000ms)}) {
    SCOPED_TRACE(timeout ? "with a timeout" : "without a timeout");
    // Field 5 of /proc/<pid>/stat is the process group ("sh" has no space in its name).
    auto r = run_process({"/bin/sh", "-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"}, {.timeout = timeout});
    ASSERT_TRUE(r.has_value()) << r.error();
    std::istringstream in(r->stdout_text);
    pid_t pid = 0, group = 0;
    ASSERT_TRUE(in >> pid >> group) << r->stdout_text;
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, ::getpgrp());
  }
}

// Ends the process with status 0 when every check held, else prints what failed and ends 1.
// Run in a child process of its own: once stopped, this process could start no program again.
void stop_all_processes_scenario() {
  TempDir dir;
  std::string failures;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  };
  // A program that started a helper of its own; both must end.
  write_script(dir / "parent", "sleep 1000 &\necho $! > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\nwait\n");
  const fs::path pid_file = dir / "pid";
  Result<ProcessOutput> run = fail("did not run");
  std::thread runner([&] { run = run_process({(dir / "parent").string(), pid_file.string()}); });
  check(eventually([&] { return fs::exists(pid_file); }), "the program never started its helper");
  check(!processes_stopped(), "stopped before being told to");
  stop_all_processes();
  runner.join();
  check(run.has_value() && run->signal == SIGKILL, "the running program was not killed: " +
                                                      (run ? std::to_string(run->signal) : run.error()));
  if (fs::exists(pid_file)) {
    const pid_t helper = static_cast<pid_t>(std::stol(test::read_file(pid_file)));
    check(eventually([&] {
            auto state = process_state(helper);
            return !state || *state == 'Z';
          }),
          "the helper " + std::to_string(helper) + " survived");
  }
  check(processes_stopped(), "not marked as stopped");
  auto later = run_process({"true"});
  check(!later && later.error() == kShuttingDown, "a program started after the stop");
  auto detached = spawn_detached({"true"});
  check(!detached && detached.error() == kShuttingDown, "a detached program started after the stop");
  std::fputs(failures.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(failures.empty() ? 0 : 1);
}

TEST(StopAllProcesses, KillsRunningProgramsWithTheirHelpersAndRefusesNewOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stop_all_processes_scenario(), ::testing::ExitedWithCode(0), "");
}

// ---- run_process: many threads at once ----

TEST(RunProcess, ConcurrentRunsKeepTheirOwnOutput) {
  constexpr int kThreads = 8;
  constexpr int kRuns = 10;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kRuns; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        ProcessOptions opts;
        opts.env = {{"BRIMLOCK_T_ID", id}};
        opts.stdin_text = id;
        opts.timeout = 120s;
        auto r = run_process(
            {"/bin/sh", "-c", "printf '%s:%s' \"$1\" \"$BRIMLOCK_T_ID\"; cat >&2; exit $2", "sh", id,
             std::to_string(t)},
            opts);
        if (!r) {
          failures[t] += id + " failed to start: " + r.error() + "\n";
        } else if (r->stdout_text != id + ":" + id || r->stderr_text != id || r->exit_code != t ||
                   r->timed_out) {
          failures[t] += id + " got out=" + r->stdout_text + " err=" + r->stderr_text +
                         " code=" + std::to_string(r->exit_code) + "\n";
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
}

// ---- spawn_detached ----

TEST(SpawnDetached, StartsWithoutWaitingAndLeavesNoZombie) {
  TempDir dir;
  // The child waits for a file we create only after spawn_detached returned: a start that
  // waited for the child would see the child give up and report "no go".
  write_script(dir / "opener",
               "i=0\n"
               "while [ ! -e \"$1/go\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
               "if [ -e \"$1/go\" ]; then r=go; else r='no go'; fi\n"
               "printf '%s %s' \"$r\" \"$2\" > \"$1/result.tmp\"\n"
               "mv \"$1/result.tmp\" \"$1/result\"\n");
  auto s = spawn_detached({(dir / "opener").string(), dir.path().string(), "with space"});
  ASSERT_TRUE(s.has_value()) << s.error();
  write_file(dir / "go", "");

  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "result"); }, 60s));
  EXPECT_EQ(test::read_file(dir / "result"), "go with space");
  EXPECT_TRUE(eventually([] { return zombie_children() == 0; }))
      << "a finished detached child was never reaped";
}

// ---- find_in_path / is_installed ----

TEST(FindInPath, FirstExecutableRegularFileWins) {
  TempDir dir;
  const fs::path a = dir / "a", b = dir / "b", c = dir / "c", d = dir / "d";
  write_file(a / "tool", "not executable");
  test::make_dir(b / "tool");
  fs::permissions(b / "tool", fs::perms::all);
  write_script(c / "tool", "");
  write_script(d / "tool", "");

  write_file(a / "onlyfile", "not executable");
  test::make_dir(b / "onlydir");
  write_script(b / "target", "");
  fs::create_symlink(b / "target", c / "linked");
  fs::create_symlink(dir / "nowhere", a / "dangling");
  write_script(d / "dangling", "");

  ScopedEnv path("PATH", a.string() + ":" + b.string() + ":" + c.string() + ":" + d.string());
  struct Case {
    const char* name;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"tool", c / "tool"},  // skips a's plain file and b's directory; c before d
      {"onlyfile", std::nullopt},
      {"onlydir", std::nullopt},
      {"linked", c / "linked"},  // a symlink to an executable counts
      {"dangling", d / "dangling"},
      {"absent", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c_ : cases) {
    SCOPED_TRACE(c_.name);
    EXPECT_EQ(find_in_path(c_.name), c_.expected);
    EXPECT_EQ(is_installed(c_.name), c_.expected.has_value());
  }
}

TEST(FindInPath, NamesWithSlashAreNotLookedUp) {
  TempDir dir;
  write_script(dir / "sub" / "tool", "");
  ScopedEnv path("PATH", dir.path().string());
  EXPECT_EQ(find_in_path("sub/tool"), std::nullopt);
  EXPECT_EQ(find_in_path((dir / "sub" / "tool").string()), std::nullopt);
  EXPECT_FALSE(is_installed("sub/tool"));
}

TEST(FindInPath, EmptyEntriesDoNotMeanTheWorkingDirectory) {
  TempDir dir;
  write_script(dir / "here" / "brimlock-here", "");
  fs::path old = fs::current_path();
  fs::current_path(dir / "here");
  ScopedEnv path("PATH", ":" + (dir / "other").string() + "::");
  auto found = find_in_path("brimlock-here");
  fs::current_path(old);
  EXPECT_EQ(found, std::nullopt);
}

TEST(FindInPath, UnsetPathFallsBackToTheSystemDefault) {
  ScopedEnv path("PATH", std::nullopt);
  auto sh = find_in_path("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_EQ(sh->filename(), "sh");
  EXPECT_FALSE(is_installed("brimlock-no-such-tool"));
}

}  // namespace
}  // namespace brimlock
