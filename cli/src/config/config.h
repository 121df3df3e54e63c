#pragma once
// The settings record and its file ~/.brimlock/config.toml. There is no shared in-memory copy:
// every operation loads the file afresh, and every change is load, change, save of the whole
// file under update_config(), which keeps concurrent changes (threads and processes) apart.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

// A kind of rebuildable folder the user describes: folders named one of `dirs` beside a file
// named one of `markers` (a name or a "*.ext" pattern). Kept as written; the scans check it
// (check_custom_kinds) and refuse a bad one, so a slip here never stops the rest of the app.
struct CustomKind {
  std::string name;
  std::vector<std::string> dirs;
  std::vector<std::string> markers;
  bool operator==(const CustomKind&) const = default;
};

// What is wrong with a custom kind, or nothing: "dirs must be folder names". A name that is not
// blank; dirs that are single folder names (no "/", no "*", not "." or ".."); markers that are
// file names or "*.ext" patterns; at least one of each.
Status check_custom_kind(const CustomKind& kind);
// The first bad entry, numbered from 1: "custom kind 2: dirs must be folder names".
Status check_custom_kinds(std::span<const CustomKind> kinds);

struct ScanConfig {
  uint64_t max_depth = 10;
  bool include_hidden = false;
  std::optional<uint64_t> min_size_bytes;
  std::vector<std::string> artifact_types = default_artifact_types();
  // The kinds of many more project families besides the basic names (Unity, Zig, Terraform ...).
  bool more_kinds = true;
  std::vector<CustomKind> custom_kinds;  // [[scan.custom_kinds]]

  static std::vector<std::string> default_artifact_types();
  bool operator==(const ScanConfig&) const = default;
};

struct CleanupConfig {
  bool confirm_before_delete = true;
  bool use_trash = true;
  bool log_deletions = true;
  std::optional<uint32_t> older_than_days;
  // Paths no clean may remove ("~/" allowed), as the user added them.
  std::vector<std::string> keep;
  bool operator==(const CleanupConfig&) const = default;
};

struct ScheduleTasks {
  bool clean_dev = false;
  bool clean_packages = false;
  bool clean_docker = false;
  bool clean_system = false;
  bool clean_browsers = false;
  bool empty_trash = false;
  bool operator==(const ScheduleTasks&) const = default;
};

struct ScheduleConfig {
  bool enabled = false;
  std::string cron;
  ScheduleTasks tasks;
  bool operator==(const ScheduleConfig&) const = default;
};

struct ArchiveConfig {
  uint64_t scan_batch_size = 3;
  bool clean_artifacts_before_archive = true;
  bool compress_to_zip = true;
  bool operator==(const ArchiveConfig&) const = default;
};

struct Config {
  std::vector<std::string> project_dirs;
  std::vector<std::string> excluded_dirs;
  std::optional<std::string> archive_dir;
  bool onboarding_completed = false;
  ScanConfig scan;
  CleanupConfig cleanup;
  std::optional<ScheduleConfig> schedule;
  ArchiveConfig archive;

  bool operator==(const Config&) const = default;

  // Every default: no directories, no archive directory, no schedule, onboarding not done.
  static Config defaults() { return Config{}; }

  // Reads the file; a missing file gives the defaults and creates nothing. Errors:
  // "Could not find home directory", "Failed to read config file: …",
  // "Failed to parse config file: …" (among them "Failed to parse config file: nesting too
  // deep", see parse_config()).
  static Result<Config> load();

  // Writes the whole file in the fixed layout, atomically (temporary file, flush, rename), so a
  // failed save leaves the previous file intact. Errors: "Failed to create config directory: …",
  // "Failed to serialize config", "Failed to write config file: …".
  Status save() const;
};

// ~/.brimlock, from the operating system's home lookup; "Could not find home directory".
Result<std::filesystem::path> config_dir();
// ~/.brimlock/config.toml.
Result<std::filesystem::path> config_path();
// ~/.brimlock/schedule.log.
Result<std::filesystem::path> schedule_log_path();

// The record from TOML text, defaults for missing keys; the error is the parser's message.
// Text whose tables and arrays nest more than 64 levels below the root is refused with
// "nesting too deep" before it is parsed (the parser would exhaust the stack). A level is a
// part of a [header] or [[header]], a leading part of a dotted key (`a.b.c = 1` is two levels),
// or an array or inline table; dots and brackets in strings, quoted keys and comments count for
// nothing.
Result<Config> parse_config(std::string_view text);
// The record as TOML text in the fixed layout; fails when a number cannot be written as a
// TOML integer.
Result<std::string> serialize_config(const Config& config);

// Load, change, save as one step that no other update_config() in this or another process can
// interleave with. `change` may refuse with an error, and then nothing is saved. Answers the
// saved record. A load failure is answered as it is and the file is not touched.
Result<Config> update_config(const std::function<Status(Config&)>& change);

// The cleanup.use_trash setting. When the settings cannot be read the answer is true: the
// Trash is the side that can be undone.
bool configured_use_trash();

}  // namespace brimlock
