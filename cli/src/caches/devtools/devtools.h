#pragma once
// Developer tool caches: where Xcode, Android Studio, Docker and virtual machines (and on Linux
// also JetBrains IDEs, VS Code and Podman) keep large, rebuildable data in the user's home, how
// big each place is and whether deleting it is harmless; and the cleaners for one reported path, a named target of the recipes and the
// scheduled cleanup, and a Docker prune through the `docker` command-line tool.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "caches/tool_places.h"
#include "caches/records.h"
#include "deletion/clean_result.h"
#include "deletion/deletion.h"
#include "platform/platform.h"
#include "util/result.h"

namespace brimlock {

enum class DevTool : uint8_t {
  Xcode = 0,
  AndroidStudio = 1,
  Docker = 2,
  VirtualMachines = 3,
  JetBrains = 4,
  VsCode = 5,
  Podman = 6,
};

// The tools a platform reports, in reporting order: on macOS Xcode, Android Studio, Docker and
// virtual machines; on Linux Xcode (never installed there), Android Studio, JetBrains, VS Code,
// Docker, Podman and virtual machines.
std::span<const DevTool> dev_tools(PlatformKind kind);

// The JSON identifier: "xcode", "android_studio", "docker", "virtual_machines", "jetbrains",
// "vscode", "podman".
std::string_view dev_tool_id(DevTool tool);

// A tool name as the user may write it, in any letter case: "xcode"; "android" or
// "android_studio"; "docker"; "vm", "vms" or "virtual_machines"; and where the platform reports
// them, "jetbrains"; "vscode" or "code"; "podman". Nothing for a tool the platform does not
// report.
std::optional<DevTool> parse_dev_tool(std::string_view name, PlatformKind kind);

// How a location is measured.
enum class SizeMeasure : uint8_t {
  Apparent,   // file lengths
  Allocated,  // allocated blocks: Docker Desktop's disk image is sparse and its length says little
};

// The platforms a row of the location table applies to.
enum class OnPlatforms : uint8_t { MacOS = 1, Linux = 2, Both = 3 };

bool applies_on(OnPlatforms platforms, PlatformKind kind);

// One row of the location table: a place where a tool keeps its data.
struct DevToolLocation {
  DevTool tool;
  std::string_view relative;  // below the base folder; empty: the base folder itself
  std::string_view description;
  std::string_view category;
  bool safe_to_clean;
  SizeMeasure measure = SizeMeasure::Apparent;
  OnPlatforms platforms = OnPlatforms::MacOS;
  ToolBase base = {};  // the home folder unless the tool's variables move it
};

// Every known location of both platforms, grouped by tool and in reporting order within a
// tool. The objects that `docker system df` and `podman system df` list are not places on disk
// and are not here.
std::span<const DevToolLocation> dev_tool_locations();

// The folders a row stands for below `home`: tool_places of its base and relative path.
std::vector<std::filesystem::path> location_places(const std::filesystem::path& home, const DevToolLocation& row);

struct DevToolInfo {
  DevTool tool = DevTool::Xcode;
  bool is_installed = false;
  std::vector<DevToolCachePath> cache_paths;  // in table order
  uint64_t total_size = 0;
  // Docker and Podman when installed: whether the daemon answered `system df`. An installed
  // tool whose daemon is down has objects nobody can count; the screen says so instead of
  // showing none. Nothing for tools without a daemon, or not installed.
  std::optional<bool> service_running;

  nlohmann::ordered_json to_json() const;
};

struct DevToolScanResult {
  std::vector<DevToolInfo> tools;  // the platform's tools, in dev_tools order
  uint64_t total_size = 0;         // a byte once, even where tools' places nest
  uint64_t scan_duration_ms = 0;

  nlohmann::ordered_json to_json() const;
};

struct DevToolScanOptions {
  // A wedged Docker daemon can leave `docker system df` waiting forever; past this it is killed
  // and counted as a failed run, so the scan still answers.
  std::chrono::milliseconds docker_timeout = std::chrono::seconds(60);
  // The same for `podman system df`.
  std::chrono::milliseconds podman_timeout = std::chrono::seconds(60);
};

// A size as docker prints it ("1.2GB", "512kB", "0B", "3.4GB (75%)") in bytes. Docker's decimal
// units are read as binary ones (1GB is 2^30 bytes); text that is not a number gives 0.
uint64_t parse_docker_size(std::string_view text);

// The entries for the standard output of `docker system df --format {{json .}}`: one per JSON
// line with a non-zero Size, path "docker://<type in lower case>". Lines that are not JSON
// objects are skipped.
std::vector<DevToolCachePath> parse_docker_df(std::string_view output);

// The entries for the standard output of `podman system df --format {{json .}}`: one per JSON
// object (a line, or each object of a line holding an array) with a non-zero Size, path
// "podman://<type in lower case>". Podman writes sizes as numbers of bytes; a size written as
// docker writes it is read too. Anything else is skipped.
std::vector<DevToolCachePath> parse_podman_df(std::string_view output);

// Scans one tool below `home` with the rows of the current platform: its installed test, its
// locations in table order (missing, unreadable and empty ones left out) and their total, where
// a place inside another listed place adds nothing. For docker this runs `docker system df`
// when docker is on the search path, and a Docker Desktop disk image stands for everything;
// podman likewise runs `podman system df`, and its storage folder stands for everything.
// A tool the platform does not report is not installed and has nothing.
DevToolInfo scan_tool(const std::filesystem::path& home, DevTool tool, const DevToolScanOptions& options = {});

// The sum of a scan's tools where each byte counts once, also across tools whose places nest.
uint64_t devtools_total(std::span<const DevToolInfo> tools);

// The platform's tools below the user's home ("/" when none is known), timed.
DevToolScanResult scan_devtools(const DevToolScanOptions& options = {});

// One tool of the platform by its user-facing name; "Unknown dev tool: {}" for any other name.
Result<DevToolInfo> scan_devtool(std::string_view name, const DevToolScanOptions& options = {});

// What the target cleaner removes. The members other than Path name fixed places below the
// home folder (or a Docker prune); Path carries one path given by the caller.
struct DevCacheTarget {
  enum Member : uint8_t {
    DerivedData = 0,
    Archives = 1,
    Simulators = 2,
    DeviceSupport = 3,
    XcodeCache = 4,
    Gradle = 5,
    DockerPrune = 6,     // dangling images, stopped containers, unused networks, build cache
    DockerPruneAll = 7,  // also every unused image and the unused volumes
    Path = 8,
  };

  Member member;
  std::string path;  // used by Path only, as given

  DevCacheTarget(Member m) : member(m) {}  // NOLINT: lets callers write DevCacheTarget::Gradle
  static DevCacheTarget at(std::string path) {
    DevCacheTarget t(Path);
    t.path = std::move(path);
    return t;
  }
};

// The home-relative paths a member removes on macOS, in order; empty for the Docker members and
// Path. On Linux the Gradle member removes the same folders below GRADLE_USER_HOME and ~/.gradle.
std::span<const std::string_view> dev_cache_target_paths(DevCacheTarget::Member member);

// Removes a target through the guarded removal (or, in a dry run, only measures it). Paths that
// do not exist are passed over; nothing happens without a home directory. Verbose lines go to
// `out`. `min_age_days` is not used. Never fails as a whole; failures are listed in `errors`.
CleanResult clean_dev_target(const DevCacheTarget& target, const CacheCleanOptions& options, std::FILE* out = stdout);

// What a Docker prune takes: unused data only, or every image and volume too.
enum class DockerPruneScope { Unused, All };

// Runs `docker system prune -f` (with "--all" and "--volumes" for All) and answers one item
// with the space docker says it reclaimed. A dry run starts nothing and answers nothing freed;
// only `dry_run` and `verbose` of the options matter, Docker removes for good.
CleanResult docker_prune(const RemoveOptions& options, DockerPruneScope scope, std::FILE* out = stdout);

// The desktop clean of one reported path: the protected-path check (real runs only, its refusal
// is the error), then the target cleaner with the configured Trash setting.
Result<CleanResult> clean_devtool_cache(std::string_view path, bool dry_run);

}  // namespace brimlock
