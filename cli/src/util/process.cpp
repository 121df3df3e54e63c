#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "util/growing_pool.h"
#include "util/which.h"
#include "util/errors.h"
#include "platform/sys.h"

extern char** environ;

namespace brimlock {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    // Not retried on EINTR: Linux releases the descriptor even when close() is interrupted.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Moves a descriptor above the standard three. If our own stdin/stdout/stderr are closed, a
// fresh pipe could land on 0-2 and be clobbered by the child's redirections before they read it.
int lift_above_stdio(int fd) {
  if (fd > 2) return fd;
  int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return lifted;
}

// Both ends close-on-exec so that a program another thread starts meanwhile never inherits
// them (a leaked write end would keep our read from ever seeing end-of-file).
Result<Pipe> make_pipe() {
  int fds[2];
  if (const int err = sys::pipe_cloexec(fds); err != 0) return fail(os_error_text(err));
  Pipe p;
  int r = lift_above_stdio(fds[0]);
  if (r < 0) {
    int err = errno;
    ::close(fds[1]);
    return fail(os_error_text(err));
  }
  p.read = Fd(r);
  int w = lift_above_stdio(fds[1]);
  if (w < 0) return fail(os_error_text(errno));
  p.write = Fd(w);
  return p;
}

// The inherited environment with the overrides applied. environ is copied in one pass rather
// than mutated: setenv() here would race with every other thread reading the environment.
std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : options.env) {
    std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

std::optional<std::string_view> path_of(const std::vector<std::string>& env) {
  for (const std::string& entry : env) {
    if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
  }
  return std::nullopt;
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&fa_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

class SpawnAttr {
 public:
  SpawnAttr() { ::posix_spawnattr_init(&attr_); }
  ~SpawnAttr() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The process groups of the programs run_process started and has not yet collected. A fixed
// table of lock-free atomics rather than a locked container, so that stop_all_processes() may
// run inside a signal handler. Each running program takes one slot while a thread waits for it,
// and the thread pools are capped far below this.
constexpr size_t kGroupSlots = 4096;
std::atomic<pid_t> g_groups[kGroupSlots];
std::atomic<bool> g_stopped{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// One program's place in the table, from its start until it is collected.
class GroupEntry {
 public:
  GroupEntry() = default;
  ~GroupEntry() { remove(); }
  GroupEntry(const GroupEntry&) = delete;
  GroupEntry& operator=(const GroupEntry&) = delete;

  // Records `group`; false when every slot is taken.
  bool add(pid_t group) {
    const size_t first = static_cast<size_t>(group) % kGroupSlots;
    for (size_t i = 0; i < kGroupSlots; ++i) {
      const size_t at = (first + i) % kGroupSlots;
      pid_t expected = 0;
      if (g_groups[at].compare_exchange_strong(expected, group)) {
        slot_ = at;
        return true;
      }
    }
    return false;
  }
  // Called before the program is collected: until then its process id, and so its group id,
  // cannot pass to another process, so a kill from another thread never reaches a stranger.
  void remove() {
    if (slot_ < kGroupSlots) g_groups[slot_].store(0);
    slot_ = kGroupSlots;
  }

 private:
  size_t slot_ = kGroupSlots;
};

struct StartPlan {
  int stdin_fd = -1;  // -1: /dev/null
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool new_group = false;
  bool new_session = false;
};

// Starts the child; the error is the OS text for why it could not be.
Result<pid_t> start(const std::vector<std::string>& argv, const ProcessOptions& options,
                    const StartPlan& plan) {
  if (argv.empty()) return fail(os_error_text(EINVAL));
  for (const auto& [name, value] : options.env) {
    if (name.empty() || name.find('=') != std::string::npos) return fail(os_error_text(EINVAL));
  }

  std::vector<std::string> env = child_environment(options);
  // The child's PATH decides, not ours: an override of PATH must change which program runs.
  // (posix_spawnp would search the parent's PATH.)
  Result<std::filesystem::path> program = resolve_program(argv[0], path_of(env));
  if (!program) return fail(program.error());

  FileActions fa;
  int rc = 0;
  auto redirect = [&](int fd, int target, int null_flags) {
    if (rc != 0) return;
    rc = fd >= 0 ? ::posix_spawn_file_actions_adddup2(fa.get(), fd, target)
                 : ::posix_spawn_file_actions_addopen(fa.get(), target, "/dev/null", null_flags, 0);
  };
  redirect(plan.stdin_fd, STDIN_FILENO, O_RDONLY);
  redirect(plan.stdout_fd, STDOUT_FILENO, O_WRONLY);
  redirect(plan.stderr_fd, STDERR_FILENO, O_WRONLY);
  // Our own pipes are close-on-exec, but other code in the process may open descriptors
  // without it; the child gets exactly 0, 1 and 2.
  if (rc == 0 && options.cwd) {
    rc = ::posix_spawn_file_actions_addchdir_np(fa.get(), options.cwd->c_str());
  }
  if (rc != 0) return fail(os_error_text(rc));

  SpawnAttr attr;
  // Start the child with a clean signal state: an app that ignores SIGPIPE or blocks signals
  // must not hand that on (a `yes | head` in a script would never end).
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  ::posix_spawnattr_setsigmask(attr.get(), &none);
  ::posix_spawnattr_setsigdefault(attr.get(), &all);
  if (const int err = sys::spawn_close_others(fa.get(), &flags); err != 0) return fail(os_error_text(err));
  if (plan.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (plan.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(attr.get(), 0);
  }
  ::posix_spawnattr_setflags(attr.get(), flags);

  std::vector<char*> argv_ptrs = pointers(argv);
  std::vector<char*> env_ptrs = pointers(env);
  pid_t pid = -1;
  // glibc reports a failed chdir or exec in the child as this return value.
  rc = ::posix_spawn(&pid, program->c_str(), fa.get(), attr.get(), argv_ptrs.data(),
                     env_ptrs.data());
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

// The child's wait status, or the errno that kept us from learning it (ECHILD when someone
// else reaped it). An unknown ending is never taken for a clean exit.
std::expected<int, int> wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return status;
}

std::string unknown_ending(int err) { return "cannot tell how the program ended: " + os_error_text(err); }

// Whether the child has ended, without collecting it (so its process id stays ours); with
// `block`, waits until it has. The error is the errno that kept us from learning it.
std::expected<bool, int> has_ended(pid_t pid, bool block) {
  siginfo_t info{};
  const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (::waitid(P_PID, pid, &info, flags) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return info.si_pid == pid;
}

// Takes the child off the list of running programs, then collects it.
std::expected<int, int> collect(pid_t pid, GroupEntry& entry) {
  if (auto ended = has_ended(pid, true); !ended) return std::unexpected(ended.error());
  entry.remove();
  return wait_blocking(pid);
}

// Writes without letting a child that closed its stdin kill us with SIGPIPE: the signal is
// blocked for this thread only and a pending one we caused is consumed.
ssize_t write_no_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set;
  sigset_t old_mask;
  ::sigemptyset(&pipe_set);
  ::sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  sigset_t pending;
  ::sigpending(&pending);
  bool already_pending = ::sigismember(&pending, SIGPIPE) == 1;

  ssize_t n = ::write(fd, data, size);
  int err = errno;
  if (n < 0 && err == EPIPE && !already_pending) {
    // Pending now, so sigwait takes it at once.
    ::sigpending(&pending);
    int taken = 0;
    if (::sigismember(&pending, SIGPIPE) == 1) ::sigwait(&pipe_set, &taken);
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = err;
  return n;
}

void fill_status(ProcessOutput& out, int status) {
  if (WIFSIGNALED(status)) {
    out.exit_code = -1;
    out.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    out.exit_code = WEXITSTATUS(status);
    out.signal = 0;
  }
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options) {
  Result<Pipe> out_pipe = make_pipe();
  if (!out_pipe) return fail(out_pipe.error());
  Result<Pipe> err_pipe = make_pipe();
  if (!err_pipe) return fail(err_pipe.error());
  Pipe in_pipe;
  if (options.stdin_text) {
    Result<Pipe> p = make_pipe();
    if (!p) return fail(p.error());
    in_pipe = std::move(*p);
  }

  StartPlan plan;
  plan.stdin_fd = in_pipe.read.get();
  plan.stdout_fd = out_pipe->write.get();
  plan.stderr_fd = err_pipe->write.get();
  // The child leads its own process group, so that a kill (on timeout or at shutdown) also
  // reaches the helpers it started, which could otherwise keep the pipes open and run on.
  plan.new_group = true;
  if (g_stopped.load()) return fail(kShuttingDown);
  Result<pid_t> started = start(argv, options, plan);
  if (!started) return fail(started.error());
  const pid_t pid = *started;
  GroupEntry entry;
  if (!entry.add(pid)) {
    ::kill(-pid, SIGKILL);
    (void)wait_blocking(pid);
    return fail("Too many programs are running at once");
  }
  // A shutdown that began while the child was starting may have missed its entry: with both
  // sides using sequentially consistent atomics, at least one of them sees the other.
  if (g_stopped.load()) ::kill(-pid, SIGKILL);

  // Only the child keeps these; holding them would hide end-of-file.
  out_pipe->write.reset();
  err_pipe->write.reset();
  in_pipe.read.reset();

  Fd out_fd = std::move(out_pipe->read);
  Fd err_fd = std::move(err_pipe->read);
  Fd in_fd = std::move(in_pipe.write);
  std::string_view to_write = options.stdin_text ? std::string_view(*options.stdin_text) : "";
  if (in_fd.open()) {
    if (to_write.empty()) {
      in_fd.reset();
    } else {
      // A blocking write bigger than the pipe would stall until the child reads, while the
      // child may itself be stalled on a full stdout we are not reading.
      ::fcntl(in_fd.get(), F_SETFL, ::fcntl(in_fd.get(), F_GETFL) | O_NONBLOCK);
    }
  }

  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  ProcessOutput result;
  bool expired = false;
  char buffer[65536];

  auto drain = [&](Fd& fd, std::string& sink) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.reset();
    }
  };

  while (out_fd.open() || err_fd.open() || in_fd.open()) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        expired = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }

    pollfd fds[3];
    nfds_t count = 0;
    int out_slot = -1, err_slot = -1, in_slot = -1;
    if (out_fd.open()) {
      out_slot = static_cast<int>(count);
      fds[count++] = {out_fd.get(), POLLIN, 0};
    }
    if (err_fd.open()) {
      err_slot = static_cast<int>(count);
      fds[count++] = {err_fd.get(), POLLIN, 0};
    }
    if (in_fd.open()) {
      in_slot = static_cast<int>(count);
      fds[count++] = {in_fd.get(), POLLOUT, 0};
    }

    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int err = errno;
      ::kill(-pid, SIGKILL);
      (void)collect(pid, entry);
      return fail(os_error_text(err));
    }
    if (ready == 0) continue;  // the deadline check at the top decides

    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    if (out_slot >= 0 && (fds[out_slot].revents & (kReadable | POLLNVAL))) {
      drain(out_fd, result.stdout_text);
    }
    if (err_slot >= 0 && (fds[err_slot].revents & (kReadable | POLLNVAL))) {
      drain(err_fd, result.stderr_text);
    }
    if (in_slot >= 0 && fds[in_slot].revents) {
      ssize_t n = write_no_sigpipe(in_fd.get(), to_write.data(), to_write.size());
      if (n > 0) {
        to_write.remove_prefix(static_cast<size_t>(n));
        if (to_write.empty()) in_fd.reset();  // end-of-file for the child
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        in_fd.reset();  // the child stopped reading (EPIPE); the rest is dropped
      }
    }
  }

  // The pipes are closed but the child may still run (it can close its output early).
  if (!expired && deadline) {
    auto nap = std::chrono::milliseconds(1);
    while (true) {
      auto ended = has_ended(pid, false);
      if (!ended) return fail(unknown_ending(ended.error()));  // collected by someone else
      if (*ended) break;
      auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) {
        expired = true;
        break;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(nap, left));
      nap = std::min(nap * 2, std::chrono::milliseconds(25));
    }
  }

  if (expired) {
    ::kill(-pid, SIGKILL);
    // Whatever the killed group still had in flight is not worth waiting for.
    out_fd.reset();
    err_fd.reset();
    in_fd.reset();
    result.timed_out = true;
  }
  auto waited = collect(pid, entry);
  if (!waited) return fail(unknown_ending(waited.error()));
  fill_status(result, *waited);
  return result;
}

Status spawn_detached(const std::vector<std::string>& argv, const ProcessOptions& options) {
  StartPlan plan;  // all three standard streams on /dev/null
  // Its own session: an opened editor or file manager outlives us and ignores our terminal.
  plan.new_session = true;
  if (g_stopped.load()) return fail(kShuttingDown);
  Result<pid_t> started = start(argv, options, plan);
  if (!started) return fail(started.error());
  const pid_t pid = *started;
  // Collected when it ends, however long it runs, by a thread of the waiting pool (queued
  // until one frees up should the pool be at its cap).
  waiting_pool().submit([pid] { (void)wait_blocking(pid); });
  return {};
}

void stop_all_processes() {
  // Set first: a run that registers after this sees it and kills its own child.
  g_stopped.store(true);
  for (auto& group : g_groups) {
    const pid_t g = group.load();
    if (g > 0) ::kill(-g, SIGKILL);
  }
}

bool processes_stopped() { return g_stopped.load(); }

}  // namespace brimlock
