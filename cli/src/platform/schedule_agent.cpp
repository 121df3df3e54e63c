/*
 * Installs and looks after the timed cleanup job, as a launchd agent or a systemd user timer, by
 * writing its definition files and running launchctl or systemctl on them.
 * parse_schedule_expression turns the user's text into a ScheduleTime, the text builders render
 * it, and an agent's write() puts it on disk; load() comes after that, because the tools read
 * those files. back_up_agent has to run before write() to see the old files and the missing
 * folders, and restore_agent works from that record. The agents keep no state of their own: they
 * ask the disk, the environment and the tools afresh.
 */
#include "platform/schedule_agent.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/executable.h"
#include "platform/platform.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/home.h"
#include "util/process.h"
#include "util/text.h"
#include "util/time.h"
#include "util/which.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

// launchctl and systemctl answer at once; a hung one must not hold a command forever.
constexpr std::chrono::seconds kToolTimeout{30};

// Spelled out because std::isspace depends on the locale and is undefined for negative chars,
// which bytes above 0x7F are where char is signed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Keeps the first line of what systemctl printed, with trailing blanks cut beforehand. `step` is
// named in the general message alone; when the text points to a missing session bus, the cause is
// the same whatever the step was.
std::string systemctl_failure(std::string_view step, std::string_view stderr_text) {
  std::string detail = lossy_utf8(stderr_text);
  while (!detail.empty() && is_space(detail.back())) detail.pop_back();
  if (const size_t eol = detail.find('\n'); eol != std::string::npos) detail.resize(eol);
  // No user manager to talk to (a login without systemd's user session, a container, su): the
  // words systemctl has for it ("Failed to connect to bus: No medium found") tell a user nothing.
  if (detail.find("Failed to connect to bus") != std::string::npos ||
      detail.find("DBUS_SESSION_BUS_ADDRESS") != std::string::npos ||
      detail.find("XDG_RUNTIME_DIR") != std::string::npos) {
    return "The systemd user session is not running, so the timer cannot be installed (systemctl --user: " + detail + ")";
  }
  return "systemctl " + std::string(step) + " failed: " + detail;
}

namespace {

// Splits at runs of white space and yields no empty fields, so " a  b " gives "a" and "b". The
// views point into `text`, which must outlive them.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// A minute or an hour: one or two decimal digits, nothing else (no sign, no exponent, no
// spaces), so "5" and "05" read alike.
std::optional<uint32_t> clock_field(std::string_view field) {
  // The two-digit limit also rules out overflow: the largest value is 99. Whether it fits a minute
  // or an hour is for the caller to check.
  if (field.empty() || field.size() > 2) return std::nullopt;
  uint32_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}


// The program of ExecStart=, quoted so that systemd reads back exactly `text`: inside double
// quotes backslash escapes apply, "%" starts a specifier, and a line break would end the
// setting. ("$" stays as it is: variables are not expanded in the program's own path.)
std::string unit_quoted(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up reach the default case as large values and are
  // copied as they are. A tab becomes \x09, and "50%" becomes "50%%".
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '%': out += "%%"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Text for a double-quoted AppleScript string.
std::string applescript_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // An unescaped quote would end the string early and leave the rest to be read as script; an
    // unescaped backslash would change the character after it.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

Result<fs::path> home() {
  auto h = os_home_dir();
  if (!h) return fail("Could not find home directory");
  return *h;
}

// A failed Result means the tool gave no outcome to look at; a tool that ran and exited with an
// error still comes back as a value, so callers check success() as well.
Result<ProcessOutput> run_tool(const std::vector<std::string>& argv) {
  return run_process(argv, {.timeout = std::chrono::milliseconds(kToolTimeout)});
}

// Creates the missing parent folders first, since a new account may have none of them. `what`
// names the kind of file in the error text.
Status write_text(const fs::path& path, const std::string& text, std::string_view what) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(os_error_with_code(ec.value()));
  if (auto w = write_file_atomically(path, text, 0644); !w) return fail(fmt::format("Failed to write {}: {}", what, w.error()));
  return {};
}

// A file that is already gone counts as deleted: fs::remove reports an error code for real
// failures, not for a missing path.
Status delete_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fail(os_error_with_code(ec.value()));
  return {};
}

// Looks at the path itself without following a link, so a link whose target is missing still
// counts as present and gets removed or restored like a file.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The launchd form: one plist in the user's LaunchAgents folder, which carries both the command
// and the times. launchctl load and unload take the plist's path, while list takes the label.
class LaunchdAgent final : public ScheduleAgent {
 public:
  std::string_view description() const override { return "macOS LaunchAgent"; }
  std::string_view short_name() const override { return "LaunchAgent"; }
  std::string_view file_label() const override { return "Plist path"; }

  Result<fs::path> file_path() const override {
    auto h = home();
    if (!h) return fail(h.error());
    return *h / fmt::format("Library/LaunchAgents/{}.plist", kScheduleLabel);
  }

  Result<std::vector<fs::path>> files() const override {
    auto path = file_path();
    if (!path) return fail(path.error());
    return std::vector<fs::path>{*path};
  }

  Status write(const ScheduleTime& when) const override {
    auto path = file_path();
    if (!path) return fail(path.error());
    // Dereferenced unchecked because file_path() has just succeeded, and that needs the same home
    // folder. This is the folder the job's two log files go to.
    const fs::path output = *home() / ".brimlock";
    auto program = running_executable();
    if (!program) return fail(program.error());
    return write_text(*path, launchd_plist_text(program->native(), when, output.native()), "plist");
  }

  Status load() const override {
    auto path = file_path();
    if (!path) return fail(path.error());
    auto run = run_tool({"launchctl", "load", path->native()});
    if (!run) return fail("Failed to run launchctl load");
    if (run->success()) return {};
    const std::string err = lossy_utf8(run->stderr_text);
    // An agent that launchd already holds is the state asked for, so this error counts as success.
    if (err.find("already loaded") != std::string::npos) return {};
    return fail("launchctl load failed: " + err);
  }

  // unload names the agent by its plist, so the file has to exist when this runs. The outcome is
  // dropped: an agent that was not loaded is no obstacle to the callers.
  void unregister() const override {
    if (auto path = file_path()) (void)run_tool({"launchctl", "unload", path->native()});
  }

  Status remove() const override {
    auto path = file_path();
    if (!path) return fail(path.error());
    // Nothing installed is success, and launchctl is not run. Otherwise the agent is unloaded
    // before its plist goes, because unload reads the plist.
    if (!file_exists(*path)) return {};
    unregister();
    return delete_file(*path);
  }

  // Needs both the plist and launchd's knowledge of the label. An agent still registered after its
  // file was deleted by hand counts as not loaded.
  bool is_loaded() const override {
    auto path = file_path();
    if (!path || !file_exists(*path)) return false;
    auto run = run_tool({"launchctl", "list", std::string(kScheduleLabel)});
    return run && run->success();
  }

  // launchd does not say when it will next start an agent.
  std::optional<std::string> next_run() const override { return std::nullopt; }

  void notify(std::string_view title, std::string_view message) const override {
    // Both texts are quoted because they become part of the script's source. The result is
    // ignored, so a notification that cannot be shown does not disturb the caller.
    const std::string script =
        fmt::format("display notification {} with title {}", applescript_quoted(message), applescript_quoted(title));
    (void)run_tool({"osascript", "-e", script});
  }
};

// The systemd form: a service unit holds the command and a timer unit holds the times and starts
// that service. The timer is the unit that is enabled, queried and shown as the agent's file; the
// service is only written, backed up and removed along with it.
class SystemdAgent final : public ScheduleAgent {
 public:
  std::string_view description() const override { return "a systemd user timer"; }
  std::string_view short_name() const override { return "systemd timer"; }
  std::string_view file_label() const override { return "Timer unit"; }

  Result<fs::path> file_path() const override {
    auto dir = unit_dir();
    if (!dir) return fail(dir.error());
    return *dir / timer_name();
  }

  Result<std::vector<fs::path>> files() const override {
    auto dir = unit_dir();
    if (!dir) return fail(dir.error());
    return std::vector<fs::path>{*dir / service_name(), *dir / timer_name()};
  }

  Status write(const ScheduleTime& when) const override {
    auto dir = unit_dir();
    if (!dir) return fail(dir.error());
    auto program = running_executable();
    if (!program) return fail(program.error());
    // The service goes first, so a failure here leaves no new timer pointing at a service that was
    // never written.
    if (auto s = write_text(*dir / service_name(), systemd_service_text(program->native()), "unit file"); !s) return s;
    return write_text(*dir / timer_name(), systemd_timer_text(when), "unit file");
  }

  Status load() const override {
    // systemd works from unit files it has already read, so without the reload, enable --now could
    // start the timer with its previous times.
    auto reload = run_tool({"systemctl", "--user", "daemon-reload"});
    if (!reload) return fail("Failed to run systemctl");
    if (!reload->success()) return fail(systemctl_failure("daemon-reload", reload->stderr_text));
    auto enable = run_tool({"systemctl", "--user", "enable", "--now", timer_name()});
    if (!enable) return fail("Failed to run systemctl");
    if (!enable->success()) return fail(systemctl_failure("enable", enable->stderr_text));
    return {};
  }

  // The reload makes systemd read the unit files as they are now, put back or gone.
  void unregister() const override {
    (void)run_tool({"systemctl", "--user", "disable", "--now", timer_name()});
    (void)run_tool({"systemctl", "--user", "daemon-reload"});
  }

  Status remove() const override {
    auto dir = unit_dir();
    if (!dir) return fail(dir.error());
    const fs::path timer = *dir / timer_name();
    const fs::path service = *dir / service_name();
    // Either file alone is enough to go on, so a half-finished installation is cleaned up too. The
    // timer is disabled while its unit file still exists, then the files go, and the last reload
    // makes systemd forget them.
    if (!file_exists(timer) && !file_exists(service)) return {};
    (void)run_tool({"systemctl", "--user", "disable", "--now", timer_name()});
    if (file_exists(timer)) {
      if (auto d = delete_file(timer); !d) return d;
    }
    if (file_exists(service)) {
      if (auto d = delete_file(service); !d) return d;
    }
    (void)run_tool({"systemctl", "--user", "daemon-reload"});
    return {};
  }

  bool is_loaded() const override {
    auto path = file_path();
    if (!path || !file_exists(*path)) return false;
    // Both must hold: an enabled timer that was stopped will not fire in this session, and an
    // active one that is not enabled will not come back at the next login.
    for (const char* question : {"is-enabled", "is-active"}) {
      auto run = run_tool({"systemctl", "--user", "--quiet", question, timer_name()});
      if (!run || !run->success()) return false;
    }
    return true;
  }

  // The property is printed as one name=value line. The text after "=" up to the line's end is
  // passed on; an empty value, for a timer with no next start, yields nothing.
  std::optional<std::string> next_run() const override {
    auto run = run_tool({"systemctl", "--user", "show", "-p", "NextElapseUSecRealtime", timer_name()});
    if (!run || !run->success()) return std::nullopt;
    std::string_view text = run->stdout_text;
    constexpr std::string_view key = "NextElapseUSecRealtime=";
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at + key.size());
    return systemd_elapse_text(text.substr(0, text.find('\n')));
  }

  void notify(std::string_view title, std::string_view message) const override {
    // A desktop without notify-send simply gets no notification. The "--" keeps a title or message
    // that begins with "-" from being read as an option.
    if (!is_installed("notify-send")) return;
    (void)run_tool({"notify-send", "--app-name=Brimlock", "--", std::string(title), std::string(message)});
  }

 private:
  static std::string timer_name() { return fmt::format("{}.timer", kScheduleLabel); }
  static std::string service_name() { return fmt::format("{}.service", kScheduleLabel); }

  // Where systemd looks for a user's own units: $XDG_CONFIG_HOME/systemd/user, else
  // ~/.config/systemd/user.
  static Result<fs::path> unit_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored in favour of the home folder, as the XDG rules ask; it
    // would otherwise depend on the current directory.
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "systemd/user";
    auto h = home();
    if (!h) return fail(h.error());
    return *h / ".config/systemd/user";
  }
};

}  // namespace

// Takes three words, in lower case, or "minute hour" in cron's order: "30 2" means 02:30 each day.
Result<ScheduleTime> parse_schedule_expression(std::string_view cron) {
  if (cron == "daily") return ScheduleTime{ScheduleTime::Daily};
  if (cron == "weekly") return ScheduleTime{ScheduleTime::Weekly};
  if (cron == "monthly") return ScheduleTime{ScheduleTime::Monthly};
  const size_t space = cron.find(' ');
  if (space != std::string_view::npos) {
    const auto minute = clock_field(cron.substr(0, space));
    // Everything after the first space is the hour, so a full cron line such as "30 2 * * *" is
    // refused: "2 * * *" is longer than two characters. "30  2" with two spaces fails as well.
    const auto hour = clock_field(cron.substr(space + 1));
    if (minute && hour && *minute <= 59 && *hour <= 23) return ScheduleTime{ScheduleTime::Custom, *hour, *minute};
  }
  return fail(fmt::format("Invalid schedule: {}", cron));
}

std::string launchd_plist_text(std::string_view program, const ScheduleTime& t, std::string_view output_dir) {
  // Paths may hold "&" or "<", which would break the XML, so each inserted text is escaped.
  const std::string out = xml_escaped(output_dir);
  std::vector<std::string> lines = {
      R"(<?xml version="1.0" encoding="UTF-8"?>)",
      R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
      R"(<plist version="1.0">)",
      "<dict>",
      "    <key>Label</key>",
      fmt::format("    <string>{}</string>", xml_escaped(kScheduleLabel)),
      "    <key>ProgramArguments</key>",
      "    <array>",
      fmt::format("        <string>{}</string>", xml_escaped(program)),
      "        <string>schedule</string>",
      "        <string>run-now</string>",
      "    </array>",
      "    <key>StartCalendarInterval</key>",
      "    <dict>",
  };
  auto entry = [&](std::string_view key, uint32_t value) {
    lines.push_back(fmt::format("        <key>{}</key>", key));
    lines.push_back(fmt::format("        <integer>{}</integer>", value));
  };
  // launchd treats a missing calendar key as "any", so Hour and Minute alone mean each day.
  // Weekday 0 is Sunday and Day 1 the first of the month, the same days systemd_timer_text picks.
  if (t.kind == ScheduleTime::Weekly) entry("Weekday", 0);
  if (t.kind == ScheduleTime::Monthly) entry("Day", 1);
  entry("Hour", t.hour);
  entry("Minute", t.minute);
  lines.insert(lines.end(), {
                                "    </dict>",
                                "    <key>StandardOutPath</key>",
                                fmt::format("    <string>{}/schedule-stdout.log</string>", out),
                                "    <key>StandardErrorPath</key>",
                                fmt::format("    <string>{}/schedule-stderr.log</string>", out),
                                "</dict>",
                                "</plist>",
                            });
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

std::string systemd_service_text(std::string_view program) {
  return fmt::format(
      "[Unit]\n"
      "Description=Brimlock scheduled cleanup\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      "ExecStart={} schedule run-now\n",
      unit_quoted(program));
}

// The date part comes from the kind and the time from the fields, zero-padded: weekly at hour 9,
// minute 5 gives "Sun *-*-* 09:05:00", monthly "*-*-01 09:05:00". Custom shares the daily pattern.
std::string systemd_timer_text(const ScheduleTime& t) {
  const char* days = t.kind == ScheduleTime::Weekly ? "Sun *-*-*" : t.kind == ScheduleTime::Monthly ? "*-*-01" : "*-*-*";
  return fmt::format(
      "[Unit]\n"
      "Description=Start the Brimlock scheduled cleanup\n"
      "\n"
      "[Timer]\n"
      "OnCalendar={} {:02}:{:02}:00\n"
      // A run missed while the machine was off happens at the next start.
      "Persistent=true\n"
      "Unit={}.service\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n",
      days, t.hour, t.minute, kScheduleLabel);
}

// Brings both forms systemctl prints to "YYYY-MM-DD HH:MM:SS", and gives nothing for text that
// fits neither, such as an empty value.
std::optional<std::string> systemd_elapse_text(std::string_view value) {
  const auto f = fields(value);
  if (f.size() == 1) {
    // Some versions print microseconds since the epoch.
    uint64_t usec = 0;
    auto [end, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), usec);
    // The whole field has to be a number, so "n/a" is refused. Zero and the largest 64-bit value
    // stand for no planned start, not for a time.
    if (ec != std::errc() || end != f[0].data() + f[0].size() || usec == 0 || usec == UINT64_MAX) return std::nullopt;
    return format_local_time(static_cast<std::time_t>(usec / 1000000), "%Y-%m-%d %H:%M:%S");
  }
  // "Mon 2026-12-21 03:00:00 UTC": the date and time fields, whatever the weekday and zone.
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    const auto d = f[i];
    const auto tm = f[i + 1];
    // Judges by length and separators alone. In the example "Mon" fails on length, then
    // "2026-12-21" and "03:00:00" match and are returned as printed, without a zone conversion.
    if (d.size() == 10 && d[4] == '-' && d[7] == '-' && tm.size() == 8 && tm[2] == ':' && tm[5] == ':') {
      return fmt::format("{} {}", d, tm);
    }
  }
  return std::nullopt;
}

// Records each of the agent's files as absent, a link or a regular file with content and
// permissions, and changes nothing. It fails if a file that is there cannot be read, so the caller
// learns that before anything is overwritten.
Result<AgentBackup> back_up_agent(const ScheduleAgent& agent) {
  auto paths = agent.files();
  if (!paths) return fail(paths.error());
  AgentBackup backup;
  bool any = false;
  for (const auto& path : *paths) {
    AgentBackup::File f;
    f.path = path;
    std::error_code ec;
    const auto st = fs::symlink_status(path, ec);
    if (fs::is_symlink(st)) {
      // A unit kept as a link into a dotfiles folder goes back as that link.
      f.kind = AgentBackup::File::Link;
      f.link_target = fs::read_symlink(path, ec);
      if (ec) return fail(os_error_text(ec.value()));
    } else if (fs::exists(st)) {
      auto text = read_whole_file(path);
      if (!text) return fail(text.error());
      f.kind = AgentBackup::File::Regular;
      f.content = std::move(*text);
      f.perms = st.permissions();
    }
    any = any || f.kind != AgentBackup::File::Absent;
    backup.files.push_back(std::move(f));

    // Climbs from the file to the nearest existing folder and notes the missing ones, which
    // write() will create. With ~/.config present but empty, that is ~/.config/systemd/user, then
    // ~/.config/systemd. Both units share a folder, hence the check for duplicates.
    for (fs::path dir = path.parent_path(); !dir.empty() && dir != dir.parent_path(); dir = dir.parent_path()) {
      std::error_code dir_ec;
      if (fs::exists(fs::symlink_status(dir, dir_ec))) break;
      if (std::find(backup.made_folders.begin(), backup.made_folders.end(), dir) == backup.made_folders.end()) {
        backup.made_folders.push_back(dir);
      }
    }
  }
  // With no files there is nothing to ask about, so the tools are not run.
  backup.was_loaded = any && agent.is_loaded();
  return backup;
}

// Puts the files back first and the registration second, because load and unregister act on what
// is on disk. `registration_touched` tells whether load() or unregister() may have run since the
// backup; if not, the tools are left alone. Errors are dropped, so one failed step does not stop
// the others.
void restore_agent(const ScheduleAgent& agent, const AgentBackup& backup, bool registration_touched) {
  const bool any = std::any_of(backup.files.begin(), backup.files.end(),
                               [](const AgentBackup::File& f) { return f.kind != AgentBackup::File::Absent; });
  if (registration_touched && !any) {
    // Unregister while the files are still there to name the agent, then delete them.
    (void)agent.remove();
  } else {
    for (const auto& f : backup.files) {
      std::error_code ec;
      switch (f.kind) {
        case AgentBackup::File::Absent: fs::remove(f.path, ec); break;
        case AgentBackup::File::Regular:
          (void)write_file_atomically(f.path, f.content, static_cast<mode_t>(f.perms));
          break;
        case AgentBackup::File::Link:
          // A symlink cannot be created over an existing path, so the newly written file has to go
          // first.
          fs::remove(f.path, ec);
          fs::create_symlink(f.link_target, f.path, ec);
          break;
      }
    }
    if (registration_touched) {
      // An agent that was installed but switched off before is switched off again, with its files
      // kept.
      if (backup.was_loaded) {
        (void)agent.load();
      } else {
        agent.unregister();
      }
    }
  }
  // Deepest first; a folder that holds anything else stays.
  for (const auto& dir : backup.made_folders) {
    // fs::remove refuses a folder that is not empty, and the error is ignored.
    std::error_code ec;
    fs::remove(dir, ec);
  }
}

// Follows the chosen platform, so BRIMLOCK_PLATFORM switches the scheduler too. Both agents live
// until the program ends, so the reference may be kept.
const ScheduleAgent& schedule_agent() {
  static const LaunchdAgent launchd;
  static const SystemdAgent systemd;
  if (platform().kind() == PlatformKind::Linux) return systemd;
  return launchd;
}

}  // namespace brimlock
