#pragma once
// Package manager caches: where the language package managers keep downloads, unpacked sources
// and toolchains, how big each place is and whether deleting it is harmless, which packages are
// installed globally (npm and rustup), and two ways of cleaning: one path the user picked,
// through the guarded removal, or one manager at a time through its own cleaning command (or,
// for cargo, by deleting its known cache folders).
//
// macOS knows ten managers, each below the home folder. Linux knows the same ten at their Linux
// places and eight more after them; there every place honours the tool's own environment
// variable (CARGO_HOME, XDG_CACHE_HOME, ...) before its default below the home folder.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "deletion/clean_result.h"
#include "deletion/batch.h"
#include "util/result.h"

namespace brimlock {

// The managers the scanner knows, in the order every answer lists them. The first ten are known
// on every system; the rest only on Linux.
enum class PackageManagerKind : uint8_t {
  Npm = 0,
  Yarn = 1,
  Pnpm = 2,
  Pip = 3,
  Cargo = 4,
  Rustup = 5,
  Go = 6,
  Gem = 7,
  Brew = 8,
  Composer = 9,
  Maven = 10,
  Gradle = 11,
  Poetry = 12,
  Uv = 13,
  Conda = 14,
  Bun = 15,
  Nuget = 16,
  Ccache = 17,
};

// Every manager of every system.
inline constexpr std::size_t kPackageManagerCount = 18;

// The managers of the current platform, in order: the ten on macOS, all of them on Linux.
std::span<const PackageManagerKind> package_manager_kinds();

// The identifier used in JSON both ways, e.g. "npm", "rustup", "nuget".
std::string_view package_manager_id(PackageManagerKind kind);

// The identifier of one of the current platform's managers, compared after lower-casing `text`,
// so "NPM" selects npm; any other text fails with "Unknown package manager: {}" naming the text
// as given.
Result<PackageManagerKind> package_manager_from_id(std::string_view text);

// Whether the manager's executable is on the search path (pip: "pip3", else "pip"; NuGet:
// "dotnet", else "nuget"; Maven: "mvn"). Decided in-process; nothing is started.
bool package_manager_installed(PackageManagerKind kind);

// The systems a row of a location table belongs to.
enum class PackagePlatforms : uint8_t { MacOS = 1, Linux = 2, Both = 3 };

// How an environment variable names a place.
enum class EnvForm : uint8_t {
  Path,         // the whole value is one folder
  FirstOfList,  // a ':'-separated list whose first entry counts (GOPATH)
  EachOfList,   // a ','-separated list whose every entry is a place of its own (CONDA_PKGS_DIRS)
};

// One variable that overrides a default place: its value (each entry, for a list) joined with
// `suffix`. Only absolute values count: a relative one would name a place below whatever folder
// the app happened to start in, which is not where the tool looks.
struct EnvOverride {
  std::string_view var;  // empty: unused slot
  std::string_view suffix = {};
  EnvForm form = EnvForm::Path;
};

// Where one place is: the first override that is set wins, else `path` (relative to the home
// folder unless absolute).
struct PackagePlace {
  std::string_view path;
  std::array<EnvOverride, 2> env = {};
};

// One row of the location table: a place where a manager keeps a cache.
struct PackageCacheLocation {
  PackageManagerKind manager;
  PackagePlatforms platforms;
  PackagePlace place;
  std::string_view description;
  bool safe_to_clean;
  // Its folders are rustup's toolchains, each listed as a global package.
  bool toolchains = false;
};

// Every row of every system, grouped by manager in manager order, each manager's rows in the
// order reported.
std::span<const PackageCacheLocation> package_cache_locations();

// The folders a place names below `home` in the current environment (several only for a list
// variable), whether they exist or not.
std::vector<std::filesystem::path> resolve_package_place(const std::filesystem::path& home, const PackagePlace& place);

// Every folder the location table names on the current platform below `home`, whether it
// exists or not: the places Package Caches lists, for the other screens to leave to it.
std::vector<std::filesystem::path> package_cache_places(const std::filesystem::path& home);

struct PackageCachePath {
  std::string path;  // full path
  uint64_t size_bytes = 0;
  std::string description;
  bool safe_to_clean = false;

  nlohmann::ordered_json to_json() const;
};

struct GlobalPackage {
  std::string name;
  std::optional<std::string> version;
  std::optional<uint64_t> size_bytes;

  nlohmann::ordered_json to_json() const;
};

struct PackageManagerInfo {
  PackageManagerKind manager = PackageManagerKind::Npm;
  std::vector<PackageCachePath> cache_paths;  // in table order
  // Every cache path, safe or not, each byte once: a path inside another listed one (Homebrew's
  // downloads inside its cache) is listed with its own size but adds nothing here.
  uint64_t total_cache_size = 0;
  std::vector<GlobalPackage> global_packages;
  bool is_installed = false;

  nlohmann::ordered_json to_json() const;
};

struct PackageScanResult {
  std::vector<PackageManagerInfo> managers;  // the platform's managers, installed or not
  uint64_t total_cache_size = 0;             // every listed path of every manager, each byte once
  uint64_t scan_duration_ms = 0;

  nlohmann::ordered_json to_json() const;
};

// The answer of clean_package_cache: failures are inside the record, never an error answer.
struct PackageCleanOutcome {
  std::string path;  // as given
  uint64_t bytes_freed = 0;
  bool success = false;
  std::string message;
  bool moved_to_trash = false;  // the bytes went to the Trash: not free until it is emptied

  nlohmann::ordered_json to_json() const;
};

// How long any package tool (npm, yarn, which, a cleaning command) may run before it is killed
// and its run counts as failed: a hung tool must not hang a screen or a scheduled run forever.
inline constexpr std::chrono::milliseconds kPackageToolTimeout{std::chrono::seconds(120)};

// The globally installed packages in the output of `npm ls -g --depth=0 --json`: one per member
// of the "dependencies" object, in byte order of the names, `version` when it is a string, no
// size. Output that is not UTF-8, not JSON or without that object yields nothing.
std::vector<GlobalPackage> parse_npm_global_packages(std::string_view output);

// One manager's cache locations that exist (below `home`, or where the tool's own variable
// points on Linux), with their sizes, and its global packages (npm asks `npm ls` when
// installed; yarn adds the folder `yarn cache dir` names when installed; rustup lists its
// toolchains whether installed or not).
PackageManagerInfo scan_manager(const std::filesystem::path& home, PackageManagerKind kind,
                                std::chrono::milliseconds tool_timeout = kPackageToolTimeout);

// The platform's managers below the home folder ("/" when none is known), every location sized
// anew.
PackageScanResult scan_packages(std::chrono::milliseconds tool_timeout = kPackageToolTimeout);

// scan_manager for the manager named by `manager` (see package_manager_from_id).
Result<PackageManagerInfo> scan_package_manager(std::string_view manager);

// The identifiers of the installed managers, in manager order, after the same full scan.
std::vector<std::string> get_installed_package_managers();

// Removes one cache path the user picked (any path the protected-path check allows), to the
// Trash when the configuration says so; a dry run only measures.
PackageCleanOutcome clean_package_cache(std::string_view path, bool dry_run);

// The managers the tool cleaner handles, in the order the cleanup runs know them. The first four
// are known on every system; the rest only on Linux.
enum class PackageCacheTool : uint8_t {
  Npm = 0,
  Cargo = 1,
  Homebrew = 2,
  Pip = 3,
  Go = 4,
  Uv = 5,
  Poetry = 6,
  Conda = 7,
  Bun = 8,
  Nuget = 9,
  Ccache = 10,
};

// The tools of the current platform, in order.
std::span<const PackageCacheTool> package_cache_tools();

// The name used in messages: "npm", "Cargo", "Homebrew", "pip", "Go", "uv", ...
std::string_view package_cache_tool_name(PackageCacheTool tool);

// The program whose presence `which` must confirm: "npm", "cargo", "brew", "pip3", "go", ...
std::string_view package_cache_tool_which_target(PackageCacheTool tool);

// The manager's own cleaning command as an argv vector; empty for cargo, whose folders are
// deleted instead.
std::vector<std::string> package_cache_tool_command(PackageCacheTool tool);

// The folders measured before and after a clean (and, for cargo, deleted) on the current
// platform, resolved like the scan's places; empty when no home folder is known.
std::vector<std::filesystem::path> package_cache_tool_folders(PackageCacheTool tool);

// Cleans one manager's caches (`min_age_days` is ignored): checks with `which` that the tool is
// there, then runs its cleaning command and reports what the folders shrank by, or, for cargo,
// removes each existing folder through the guarded removal. A dry run runs nothing and reports
// the folders' current size. Verbose lines go to `streams.out`. Never fails as a whole; a tool
// the platform does not know is answered with an error and nothing is started.
CleanResult clean_tool_cache(PackageCacheTool tool, const CacheCleanOptions& options, TerminalStreams streams = {},
                             std::chrono::milliseconds tool_timeout = kPackageToolTimeout);

}  // namespace brimlock
