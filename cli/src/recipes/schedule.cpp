#include "recipes/schedule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "caches/devtools/devtools.h"
#include "caches/packages/packages.h"
#include "caches/system/system_cache.h"
#include "platform/schedule_agent.h"
#include "recipes/recipes.h"
#include "util/files.h"
#include "util/size_text.h"
#include "util/time.h"

namespace brimlock {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Held for the whole of a run: a run started from the screen and one started by the timer at
// the same moment would otherwise both try to delete the same items and report each other's
// removals as failures. An advisory lock, so a crashed run releases it with its process.
class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

  // False only when another run holds the lock. A lock file that cannot be made (a read-only
  // configuration folder) does not stop the run.
  bool acquire() {
    auto dir = config_dir();
    if (!dir) return true;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    fd_ = ::open((*dir / "schedule.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return true;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      return errno != EWOULDBLOCK;
    }
    return true;
  }

 private:
  int fd_ = -1;
};

void append_log_line(const std::string& line) {
  auto path = schedule_log_path();
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write with O_APPEND: lines of runs in two processes never interleave.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

std::optional<std::string> last_log_line() {
  auto path = schedule_log_path();
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path);
  if (!text || text->empty()) return std::nullopt;
  std::string_view t = *text;
  if (t.ends_with('\n')) t.remove_suffix(1);
  if (t.ends_with('\r')) t.remove_suffix(1);
  const size_t nl = t.rfind('\n');
  std::string_view last = nl == std::string_view::npos ? t : t.substr(nl + 1);
  if (last.ends_with('\r')) last.remove_suffix(1);
  return std::string(last);
}

std::string joined(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& l : labels) {
    if (!out.empty()) out += ", ";
    out += l;
  }
  return out;
}

}  // namespace

Json schedule_tasks_json(const ScheduleTasks& t) {
  return Json{{"clean_dev", t.clean_dev},         {"clean_packages", t.clean_packages}, {"clean_docker", t.clean_docker},
              {"clean_system", t.clean_system},   {"clean_browsers", t.clean_browsers}, {"empty_trash", t.empty_trash}};
}

Json ScheduleStatus::to_json() const {
  return Json{{"enabled", enabled},
              {"cron", cron},
              {"plist_path", plist_path},
              {"plist_exists", plist_exists},
              {"is_loaded", is_loaded},
              {"tasks", schedule_tasks_json(tasks)},
              {"last_run", last_run ? Json(*last_run) : Json(nullptr)},
              {"next_run", next_run ? Json(*next_run) : Json(nullptr)}};
}

Json ScheduleRunResult::to_json() const {
  return Json{{"result", result.to_json()}, {"timestamp", timestamp}, {"tasks_run", tasks_run}};
}

// "Freed" counts only what was deleted for good; what went to the Trash has a field of its own
// (before "Tasks", so a reader of the first fields still finds the time and the freed bytes).
std::string schedule_log_line(const ScheduleRunResult& run) {
  const CleanResult& r = run.result;
  const uint64_t trashed = std::min(r.bytes_trashed, r.bytes_freed);
  std::string line = run.timestamp + " | Freed " + format_size_terminal(r.bytes_freed - trashed);
  if (trashed > 0) line += " | Moved to the Trash " + format_size_terminal(trashed);
  return line + " | Tasks: " + joined(run.tasks_run) + "\n";
}

std::string schedule_notification(const ScheduleRunResult& run) {
  return "Brimlock: " + outcome_sentence(run.result, false) + ". Tasks: " + joined(run.tasks_run);
}

Result<ScheduleStatus> get_schedule_status() {
  const ScheduleAgent& agent = schedule_agent();
  auto path = agent.file_path();
  if (!path) return fail(path.error());
  auto config = Config::load();
  if (!config) return fail(config.error());

  ScheduleStatus s;
  s.plist_path = path->native();
  std::error_code ec;
  s.plist_exists = fs::exists(fs::symlink_status(*path, ec));
  s.is_loaded = s.plist_exists && agent.is_loaded();
  if (config->schedule) {
    s.cron = config->schedule->cron;
    s.tasks = config->schedule->tasks;
    s.enabled = config->schedule->enabled && s.is_loaded;
  } else {
    s.cron = "daily";
  }
  s.last_run = last_log_line();
  if (s.is_loaded) s.next_run = agent.next_run();
  return s;
}

Status enable_schedule(std::string_view cron, const ScheduleTasks& tasks) {
  auto when = parse_schedule_expression(cron);
  if (!when) return fail(when.error());
  // A timer that runs nothing would only look like a cleanup.
  if (!(tasks.clean_dev || tasks.clean_packages || tasks.clean_docker || tasks.clean_system || tasks.clean_browsers ||
        tasks.empty_trash)) {
    return fail("Choose at least one task for the scheduled cleanup");
  }
  const ScheduleAgent& agent = schedule_agent();
  if (auto path = agent.file_path(); !path) return fail(path.error());
  // A configuration that cannot be read would stop the save at the end: find out before
  // anything is written.
  if (auto config = Config::load(); !config) return fail(config.error());

  // The configuration is saved last, once the agent is written and registered, so that a failed
  // step leaves it as it was; the agent's files and registration are put back.
  auto backup = back_up_agent(agent);
  if (!backup) return fail(backup.error());
  if (auto w = agent.write(*when); !w) {
    restore_agent(agent, *backup, false);
    return w;
  }
  if (auto l = agent.load(); !l) {
    restore_agent(agent, *backup, true);
    return l;
  }
  auto saved = update_config([&](Config& c) -> Status {
    c.schedule = ScheduleConfig{.enabled = true, .cron = std::string(cron), .tasks = tasks};
    return {};
  });
  if (!saved) {
    restore_agent(agent, *backup, true);
    return fail(saved.error());
  }
  return {};
}

Status disable_schedule() {
  if (auto r = schedule_agent().remove(); !r) return r;
  auto saved = update_config([](Config& c) -> Status {
    if (c.schedule) c.schedule->enabled = false;
    return {};
  });
  if (!saved) return fail(saved.error());
  return {};
}

Result<ScheduleRunResult> run_schedule_now() {
  auto config = Config::load();
  if (!config) return fail(config.error());
  RunLock lock;
  if (!lock.acquire()) return fail(std::string(kScheduleBusy));

  const CacheCleanOptions options{.use_trash = config->cleanup.use_trash};
  const TerminalStreams quiet = quiet_streams();
  ScheduleRunResult run;
  if (config->schedule) {
    const ScheduleTasks& t = config->schedule->tasks;
    if (t.clean_dev) {
      run.result.add(clean_project_artifacts(*config, DevArtifactFilter::All, options));
      run.tasks_run.emplace_back("Dev artifacts");
    }
    if (t.clean_packages) {
      for (auto tool : {PackageCacheTool::Npm, PackageCacheTool::Cargo, PackageCacheTool::Pip, PackageCacheTool::Homebrew}) {
        run.result.add(clean_tool_cache(tool, options, quiet));
      }
      run.tasks_run.emplace_back("Package caches");
    }
    if (t.clean_docker) {
      run.result.add(clean_dev_target(DevCacheTarget::DockerPrune, options, quiet.out));
      run.tasks_run.emplace_back("Docker");
    }
    if (t.clean_system) {
      run.result.add(clean_category(SystemCategory::SystemLogs, options, quiet));
      run.tasks_run.emplace_back("System logs");
    }
    if (t.clean_browsers) {
      run.result.add(clean_category(SystemCategory::BrowserCaches, options, quiet));
      run.tasks_run.emplace_back("Browser caches");
    }
    if (t.empty_trash) {
      // What the tasks before moved to the Trash is emptied with it: freed now, and counted
      // once, by the emptying.
      CleanResult& r = run.result;
      r.bytes_freed -= std::min(r.bytes_trashed, r.bytes_freed);
      r.items_removed -= std::min(r.items_trashed, r.items_removed);
      r.bytes_trashed = r.items_trashed = 0;
      run.result.add(clean_category(SystemCategory::Trash, options, quiet));
      run.tasks_run.emplace_back("Trash");
    }
  }
  run.timestamp = format_local_time(static_cast<std::time_t>(unix_now()), "%Y-%m-%d %H:%M:%S");
  append_log_line(schedule_log_line(run));
  schedule_agent().notify(kScheduleNotificationTitle, schedule_notification(run));
  return run;
}

int schedule_run_now_main(std::FILE* out, std::FILE* err) {
  auto run = run_schedule_now();
  if (!run) {
    const bool busy = run.error() == kScheduleBusy;
    std::fprintf(busy ? out : err, "%s\n", run.error().c_str());
    return busy ? 0 : 1;
  }
  const CleanResult& r = run->result;
  std::fprintf(out, "%s (%llu item%s) | Tasks: %s%s\n", outcome_sentence(r, false).c_str(),
               static_cast<unsigned long long>(r.items_removed), r.items_removed == 1 ? "" : "s",
               run->tasks_run.empty() ? "none" : joined(run->tasks_run).c_str(),
               r.errors.empty() ? "" : (" | " + std::to_string(r.errors.size()) + (r.errors.size() == 1 ? " error" : " errors")).c_str());
  for (const auto& e : r.errors) std::fprintf(err, "%s\n", e.c_str());
  return 0;
}

}  // namespace brimlock
