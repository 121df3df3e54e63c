#pragma once
// The scheduled cleanup. Its state lives in three places kept in step: the `schedule` section
// of the configuration, the agent's files, and the agent's registration with the operating
// system (platform/schedule_agent.h). A run cleans what the stored tasks select, appends one
// line to the run log and shows a notification.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "deletion/clean_result.h"
#include "util/result.h"

namespace brimlock {

struct ScheduleStatus {
  bool enabled = false;
  std::string cron;
  std::string plist_path;
  bool plist_exists = false;
  bool is_loaded = false;
  ScheduleTasks tasks;
  std::optional<std::string> last_run;
  std::optional<std::string> next_run;

  nlohmann::ordered_json to_json() const;
};

struct ScheduleRunResult {
  CleanResult result;
  std::string timestamp;  // local time, "%Y-%m-%d %H:%M:%S"
  std::vector<std::string> tasks_run;

  nlohmann::ordered_json to_json() const;
};

inline constexpr std::string_view kScheduleBusy = "A scheduled cleanup is already running";

nlohmann::ordered_json schedule_tasks_json(const ScheduleTasks& tasks);

Result<ScheduleStatus> get_schedule_status();
// Writes the agent, registers it, stores the schedule as enabled. An expression other than
// parse_schedule_expression() takes fails with "Invalid schedule: {cron}" before anything is
// touched; when a later step fails, the configuration is not changed and the agent's files and
// registration are put back as they were (no file of this attempt stays).
Status enable_schedule(std::string_view cron, const ScheduleTasks& tasks);
// Unregisters and deletes the agent; the stored schedule keeps its expression and tasks.
Status disable_schedule();
// One run now, whatever the stored `enabled` says. Only one run at a time on this machine: a
// run while another holds the run lock fails with kScheduleBusy and removes nothing.
Result<ScheduleRunResult> run_schedule_now();

// `brimlock schedule run-now`, as the agent starts it: one run, one summary line on `out`
// ("Freed 1.20 GB (14 items) | Tasks: Dev artifacts, Trash"), each item error on `err`. Exit
// status 0, also when another run is going (its message is the line); 1 when the
// configuration cannot be loaded.
int schedule_run_now_main(std::FILE* out, std::FILE* err);

// "{timestamp} | Freed {size} | Tasks: {labels}" and the notification text, both from a run.
std::string schedule_log_line(const ScheduleRunResult& run);
std::string schedule_notification(const ScheduleRunResult& run);

}  // namespace brimlock
