#pragma once
// Where the operating system keeps the scheduled cleanup: a per-user launch agent on macOS, a
// systemd user timer (with its service) on Linux. Brimlock keeps no timer of its own; the
// agent starts `brimlock schedule run-now` at the chosen times.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

inline constexpr std::string_view kScheduleLabel = "com.brimlock.scheduled-cleanup";
inline constexpr std::string_view kScheduleNotificationTitle = "Brimlock Scheduled Cleanup";

// When a schedule runs: "daily" (03:00), "weekly" (Sunday 03:00), "monthly" (the 1st, 03:00),
// or "M H", every day at H:M.
struct ScheduleTime {
  enum Kind : uint8_t { Daily, Weekly, Monthly, Custom };
  Kind kind = Daily;
  uint32_t hour = 3;
  uint32_t minute = 0;
};
// The one reading of an expression, for every system. Exactly "daily", "weekly", "monthly", or
// a minute 0-59 and an hour 0-23, each one or two decimal digits ("5 7" and "05 07" alike),
// with one space between them and nothing around them. Anything else fails with
// "Invalid schedule: {cron}" rather than quietly becoming some other time: a cron line with
// more fields, signs, exponents, "@reboot", "Daily", the empty text.
Result<ScheduleTime> parse_schedule_expression(std::string_view cron);

// The launch agent's property list for `program` started at `when`, its output files in
// `output_dir`.
std::string launchd_plist_text(std::string_view program, const ScheduleTime& when, std::string_view output_dir);
// The systemd service that runs `program schedule run-now`, and the timer that starts it.
std::string systemd_service_text(std::string_view program);
std::string systemd_timer_text(const ScheduleTime& when);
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
  // Every file write() makes, the one of file_path() among them.
  virtual Result<std::vector<std::filesystem::path>> files() const = 0;
  // Creates the folder (error: the system's text) and writes the agent's files for `when`,
  // replacing earlier ones (error: "Failed to write plist: …" / "Failed to write unit file: …").
  virtual Status write(const ScheduleTime& when) const = 0;
  // Registers the written agent with the OS; registering twice succeeds.
  virtual Status load() const = 0;
  // Unregisters the agent and leaves its files; whatever the OS answers.
  virtual void unregister() const = 0;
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

// The agent's files and registration as they were before an enable, so that an enable that
// fails half way leaves things as it found them.
struct AgentBackup {
  struct File {
    enum Kind : uint8_t { Absent, Regular, Link };
    std::filesystem::path path;
    Kind kind = Absent;
    std::string content;                // a regular file's bytes
    std::filesystem::perms perms{};     // and its mode
    std::filesystem::path link_target;  // a link's target, as written in the link
  };
  std::vector<File> files;
  std::vector<std::filesystem::path> made_folders;  // missing before, deepest first
  bool was_loaded = false;                          // asked only when a file was there
};
// Fails with the system's text when an existing file cannot be read: a file that could not be
// put back is not replaced.
Result<AgentBackup> back_up_agent(const ScheduleAgent& agent);
// Puts back the files (a file that was not there is deleted, a folder the attempt made is
// removed when empty). With `registration_touched`, the attempt reached the OS, and the agent
// is registered again or unregistered as it was before.
void restore_agent(const ScheduleAgent& agent, const AgentBackup& backup, bool registration_touched);

// The error of a failed `systemctl --user <step>`, from its standard error: "systemctl enable
// failed: …", or, when no systemd user session can be reached, "The systemd user session is not
// running, so the timer cannot be installed (systemctl --user: Failed to connect to bus: …)".
std::string systemctl_failure(std::string_view step, std::string_view stderr_text);

}  // namespace brimlock
