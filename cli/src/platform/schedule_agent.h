#pragma once
// Where the operating system keeps the scheduled cleanup: a per-user launch agent on macOS, a
// systemd user timer (with its service) on Linux. Brimlock keeps no timer of its own; the
// agent starts `brimlock schedule run-now` at the chosen times.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace brimlock {

inline constexpr std::string_view kScheduleLabel = "com.brimlock.scheduled-cleanup";
inline constexpr std::string_view kScheduleNotificationTitle = "Brimlock Scheduled Cleanup";

// When a stored expression runs: "daily" (03:00), "weekly" (Sunday 03:00), "monthly" (the 1st,
// 03:00), or "M H ..." (every day at H:M; further fields are ignored). A field that is not a
// number in range falls back to hour 3 and minute 0, so the agent always gets a time it can
// keep; so does an expression of fewer than two fields.
struct ScheduleTime {
  enum Kind : uint8_t { Daily, Weekly, Monthly, Custom };
  Kind kind = Daily;
  uint32_t hour = 3;
  uint32_t minute = 0;
};
ScheduleTime parse_schedule_expression(std::string_view cron);

// The path of this executable, written into the agent so that it starts the same program;
// "/usr/local/bin/brimlock" when it cannot be determined.
std::string running_executable();

// The launch agent's property list for `program` and `cron`, its output files in `output_dir`.
std::string launchd_plist_text(std::string_view program, std::string_view cron, std::string_view output_dir);
// The systemd service that runs `program schedule run-now`, and the timer that starts it.
std::string systemd_service_text(std::string_view program);
std::string systemd_timer_text(std::string_view cron);
// "Mon 2026-12-21 03:00:00 UTC" (or microseconds since the epoch) as "2026-12-21 03:00:00";
// nothing for "n/a", empty or unreadable text.
std::optional<std::string> systemd_elapse_text(std::string_view value);

class ScheduleAgent {
 public:
  virtual ~ScheduleAgent() = default;

  // Words the screens use for this mechanism.
  virtual std::string_view description() const = 0;  // "macOS LaunchAgent"
  virtual std::string_view short_name() const = 0;   // "LaunchAgent"
  virtual std::string_view file_label() const = 0;   // "Plist path"

  // The file whose presence means "installed" (the property list, or the timer unit); fails
  // with "Could not find home directory" when no home is known.
  virtual Result<std::filesystem::path> file_path() const = 0;
  // Creates the folder (error: the system's text) and writes the agent's files for `cron`,
  // replacing earlier ones (error: "Failed to write plist: …" / "Failed to write unit file: …").
  virtual Status write(std::string_view cron) const = 0;
  // Registers the written agent with the OS; registering twice succeeds.
  virtual Status load() const = 0;
  // Unregisters (whatever that answers) and deletes the files; the error is the system's text
  // of a failed deletion. Nothing happens when no file is there.
  virtual Status remove() const = 0;
  // The file exists and the OS has the agent registered.
  virtual bool is_loaded() const = 0;
  // When the OS will next start a run, as "%Y-%m-%d %H:%M:%S"; nothing when it does not say.
  virtual std::optional<std::string> next_run() const = 0;
  // Shows a desktop notification; silently nothing when the system has no way to.
  virtual void notify(std::string_view title, std::string_view message) const = 0;
};

// The agent of the platform in use.
const ScheduleAgent& schedule_agent();

}  // namespace brimlock
