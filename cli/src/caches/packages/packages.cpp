#include "caches/packages/packages.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>

#include "config/config.h"
#include "deletion/deletion.h"
#include "util/dir_size.h"
#include "util/home.h"
#include "util/parallel.h"
#include "util/paths.h"
#include "util/process.h"
#include "util/text.h"
#include "util/which.h"
#include "deletion/batch.h"
#include "util/files.h"
#include "util/fs_status.h"
#include "util/listing.h"

namespace brimlock {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using K = PackageManagerKind;

constexpr std::array<PackageManagerKind, kPackageManagerCount> kKinds = {
    K::Npm, K::Yarn, K::Pnpm, K::Pip, K::Cargo, K::Rustup, K::Go, K::Gem, K::Brew, K::Composer};

constexpr std::array<std::string_view, kPackageManagerCount> kIds = {
    "npm", "yarn", "pnpm", "pip", "cargo", "rustup", "go", "gem", "brew", "composer"};

// The yarn row for the folder `yarn cache dir` names has no fixed path; it is added after the
// fixed rows by the scan itself.
constexpr std::string_view kYarnCacheDirDescription = "Yarn cache (from yarn cache dir)";

constexpr PackageCacheLocation kLocations[] = {
    {K::Npm, ".npm", "npm cache", true},
    {K::Npm, "node_modules", "Global node_modules (unusual location)", false},
    {K::Yarn, ".yarn/cache", "Yarn cache", true},
    {K::Yarn, ".cache/yarn", "Yarn berry cache", true},
    {K::Pnpm, ".local/share/pnpm/store", "pnpm store", false},
    {K::Pnpm, ".pnpm-store", "pnpm store (alt)", false},
    {K::Pip, "Library/Caches/pip", "pip cache", true},
    {K::Pip, ".cache/pip", "pip cache (Linux style)", true},
    {K::Cargo, ".cargo/registry", "Cargo registry (crates index + cache)", true},
    {K::Cargo, ".cargo/git", "Cargo git dependencies", true},
    {K::Rustup, ".rustup/toolchains", "Rust toolchains", false},
    {K::Rustup, ".rustup/downloads", "Rustup downloads cache", true},
    {K::Go, "go/pkg/mod/cache", "Go modules cache", true},
    {K::Go, "go/pkg", "Go packages", false},
    {K::Gem, ".gem", "Ruby gems", false},
    {K::Brew, "Library/Caches/Homebrew", "Homebrew cache", true},
    {K::Brew, "Library/Caches/Homebrew/downloads", "Homebrew downloads", true},
    {K::Composer, ".composer/cache", "Composer cache", true},
    {K::Composer, "Library/Caches/composer", "Composer cache (macOS)", true},
};

constexpr std::string_view kRustupToolchains = ".rustup/toolchains";

struct ToolRow {
  std::string_view which_target;
  std::string_view name;
  std::array<std::string_view, 4> command;  // argv, unused entries empty; none at all for cargo
  // Relative to the home folder unless absolute.
  std::array<std::string_view, 4> folders;
};

constexpr ToolRow kToolRows[] = {
    {"npm", "npm", {"npm", "cache", "clean", "--force"}, {".npm/_cacache", ".npm/_logs"}},
    {"cargo",
     "Cargo",
     {},
     {".cargo/registry/cache", ".cargo/registry/src", ".cargo/git/db", ".cargo/git/checkouts"}},
    {"brew", "Homebrew", {"brew", "cleanup", "--prune=all"}, {"Library/Caches/Homebrew", "/usr/local/Homebrew/Library/Taps"}},
    {"pip3", "pip", {"pip", "cache", "purge"}, {".cache/pip", "Library/Caches/pip"}},
};

const ToolRow& tool_row(PackageCacheTool tool) { return kToolRows[static_cast<size_t>(tool)]; }

// A folder of our own for one tool run, removed with what the tool left in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (auto made = make_private_dir(ec ? fs::path("/tmp") : tmp, "brimlock-tool-")) path_ = std::move(*made);
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every package tool runs with the same bound; a run that hit it counts as failed. npm writes a
// debug log of every run, and an update check, into ~/.npm: the very cache a scan measures. Its
// runs write their log to a scratch folder instead and skip the check, so a scan never counts
// its own traces and a clean leaves none behind.
Result<ProcessOutput> run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ScratchDir logs;
  ProcessOptions options;
  options.timeout = timeout;
  if (!logs.path().empty()) options.env.push_back({"npm_config_logs_dir", logs.path().string()});
  options.env.push_back({"npm_config_update_notifier", "false"});
  return run_process(argv, options);
}

std::string seconds_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
  return std::to_string(ms) + " milliseconds";
}

// A location to be sized, and what it will be reported as.
struct PlannedPath {
  fs::path raw;
  std::string text;
  std::string description;
  bool safe_to_clean = false;
};

struct PlannedToolchain {
  fs::path raw;
  std::string name;
};

// Everything about one manager except the sizes, which are measured afterwards for all
// managers at once.
struct ManagerPlan {
  PackageManagerKind kind = K::Npm;
  bool installed = false;
  std::vector<PlannedPath> locations;
  std::vector<PlannedToolchain> toolchains;
};

void add_location(ManagerPlan& plan, fs::path raw, std::string text, std::string_view description, bool safe) {
  // Nested or printed locations may name a place already listed; it is reported once.
  for (const auto& l : plan.locations) {
    if (same_path(std::string_view(l.text), std::string_view(text))) return;
  }
  plan.locations.push_back({std::move(raw), std::move(text), std::string(description), safe});
}

std::vector<GlobalPackage> npm_global_packages(std::chrono::milliseconds timeout) {
  auto run = run_tool({"npm", "ls", "-g", "--depth=0", "--json"}, timeout);
  // The exit status says nothing useful: npm exits non-zero for problems such as an extraneous
  // package while still printing the full list. A killed run may have printed half of it.
  if (!run || run->timed_out) return {};
  return parse_npm_global_packages(run->stdout_text);
}

std::optional<std::string> yarn_cache_dir(std::chrono::milliseconds timeout) {
  auto run = run_tool({"yarn", "cache", "dir"}, timeout);
  if (!run || run->timed_out) return std::nullopt;
  std::string dir(trim(lossy_utf8(run->stdout_text)));
  if (dir.empty()) return std::nullopt;
  return dir;
}

// The direct entries of the toolchains folder that are directories (links followed), in the
// order the file system lists them.
std::vector<PlannedToolchain> list_toolchains(const fs::path& dir) {
  std::vector<PlannedToolchain> out;
  for (SubDirectory& d : list_subdirectories(dir)) out.push_back({std::move(d.path), std::move(d.name)});
  return out;
}

ManagerPlan plan_manager(const fs::path& home, PackageManagerKind kind, std::chrono::milliseconds timeout) {
  ManagerPlan plan;
  plan.kind = kind;
  plan.installed = package_manager_installed(kind);

  if (kind == K::Rustup) {
    const fs::path toolchains = home / kRustupToolchains;
    if (status_readable(toolchains)) plan.toolchains = list_toolchains(toolchains);
  }
  for (const auto& row : kLocations) {
    if (row.manager != kind) continue;
    fs::path raw = home / row.relative_path;
    if (!status_readable(raw)) continue;
    std::string text = path_text(raw);
    add_location(plan, std::move(raw), std::move(text), row.description, row.safe_to_clean);
  }
  if (kind == K::Yarn && plan.installed) {
    if (auto dir = yarn_cache_dir(timeout); dir && status_readable(*dir)) {
      add_location(plan, fs::path(*dir), *dir, kYarnCacheDirDescription, true);
    }
  }
  return plan;
}

// Sizes every location and toolchain of the plans — the walks are nearly all of a scan's cost
// and independent of each other, so they run at once — and assembles the answers in order.
// npm's global packages are listed by npm itself, which takes a while: it runs beside the walks.
std::vector<PackageManagerInfo> measure(std::vector<ManagerPlan> plans, std::chrono::milliseconds timeout) {
  const bool list_npm = std::any_of(plans.begin(), plans.end(), [](const ManagerPlan& p) {
    return p.kind == K::Npm && p.installed;
  });
  std::future<std::vector<GlobalPackage>> npm_packages;
  if (list_npm) npm_packages = std::async(std::launch::async, [timeout] { return npm_global_packages(timeout); });

  std::vector<fs::path> targets;
  for (const auto& plan : plans) {
    for (const auto& t : plan.toolchains) targets.push_back(t.raw);
    for (const auto& l : plan.locations) targets.push_back(l.raw);
  }
  const auto sizes = parallel_map(targets, [](const fs::path& p) { return dir_size(p).bytes; });

  std::vector<PackageManagerInfo> out;
  out.reserve(plans.size());
  size_t next = 0;
  for (auto& plan : plans) {
    PackageManagerInfo info;
    info.manager = plan.kind;
    info.is_installed = plan.installed;
    if (plan.kind == K::Npm && npm_packages.valid()) info.global_packages = npm_packages.get();
    for (auto& t : plan.toolchains) {
      info.global_packages.push_back({std::move(t.name), std::nullopt, sizes[next++]});
    }
    for (auto& l : plan.locations) {
      const uint64_t size = sizes[next++];
      info.total_cache_size += size;
      info.cache_paths.push_back({std::move(l.text), size, std::move(l.description), l.safe_to_clean});
    }
    out.push_back(std::move(info));
  }
  return out;
}

fs::path scan_home() { return home_dir().value_or(fs::path("/")); }

void print_running(std::FILE* out, const std::vector<std::string>& argv) {
  const bool colour = isatty(fileno(out)) != 0;
  std::string line = argv.front();
  for (size_t i = 1; i < argv.size(); ++i) line += " " + argv[i];
  std::fprintf(out, "%sRunning%s %s\n", colour ? "\x1b[36m" : "", colour ? "\x1b[0m" : "", line.c_str());
}

CleanResult single_error(std::string message) {
  CleanResult r;
  r.errors.push_back(std::move(message));
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::span<const PackageManagerKind> package_manager_kinds() { return kKinds; }

std::string_view package_manager_id(PackageManagerKind kind) { return kIds[static_cast<size_t>(kind)]; }

Result<PackageManagerKind> package_manager_from_id(std::string_view text) {
  // ASCII lower-casing is enough: no other character lower-cases to a letter of these
  // identifiers.
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (size_t i = 0; i < kIds.size(); ++i) {
    if (kIds[i] == lower) return kKinds[i];
  }
  return fail("Unknown package manager: " + std::string(text));
}

bool package_manager_installed(PackageManagerKind kind) {
  if (kind == K::Pip) return is_installed("pip3") || is_installed("pip");
  return is_installed(package_manager_id(kind));
}

std::span<const PackageCacheLocation> package_cache_locations() { return kLocations; }

Json PackageCachePath::to_json() const {
  return {{"path", path}, {"size_bytes", size_bytes}, {"description", description}, {"safe_to_clean", safe_to_clean}};
}

Json GlobalPackage::to_json() const {
  Json j;
  j["name"] = name;
  j["version"] = version ? Json(*version) : Json(nullptr);
  j["size_bytes"] = size_bytes ? Json(*size_bytes) : Json(nullptr);
  return j;
}

Json PackageManagerInfo::to_json() const {
  Json paths = Json::array();
  for (const auto& p : cache_paths) paths.push_back(p.to_json());
  Json packages = Json::array();
  for (const auto& p : global_packages) packages.push_back(p.to_json());
  Json j;
  j["manager"] = package_manager_id(manager);
  j["cache_paths"] = std::move(paths);
  j["total_cache_size"] = total_cache_size;
  j["global_packages"] = std::move(packages);
  j["is_installed"] = is_installed;
  return j;
}

Json PackageScanResult::to_json() const {
  Json list = Json::array();
  for (const auto& m : managers) list.push_back(m.to_json());
  Json j;
  j["managers"] = std::move(list);
  j["total_cache_size"] = total_cache_size;
  j["scan_duration_ms"] = scan_duration_ms;
  return j;
}

Json PackageCleanOutcome::to_json() const {
  return {{"path", path}, {"bytes_freed", bytes_freed}, {"success", success}, {"message", message}};
}

std::vector<GlobalPackage> parse_npm_global_packages(std::string_view output) {
  if (!is_valid_utf8(output)) return {};
  const auto doc = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const auto deps = doc.find("dependencies");
  if (deps == doc.end() || !deps->is_object()) return {};
  std::vector<GlobalPackage> out;
  for (const auto& [name, info] : deps->items()) {
    GlobalPackage p{name, std::nullopt, std::nullopt};
    if (info.is_object()) {
      const auto v = info.find("version");
      if (v != info.end() && v->is_string()) p.version = v->get<std::string>();
    }
    out.push_back(std::move(p));
  }
  // Byte order of the names, whatever order the output had.
  std::sort(out.begin(), out.end(), [](const GlobalPackage& a, const GlobalPackage& b) { return a.name < b.name; });
  return out;
}

PackageManagerInfo scan_manager(const fs::path& home, PackageManagerKind kind, std::chrono::milliseconds tool_timeout) {
  std::vector<ManagerPlan> plans;
  plans.push_back(plan_manager(home, kind, tool_timeout));
  return std::move(measure(std::move(plans), tool_timeout).front());
}

PackageScanResult scan_packages(std::chrono::milliseconds tool_timeout) {
  const auto start = std::chrono::steady_clock::now();
  const fs::path home = scan_home();
  // Planning starts npm and yarn, which may each take a while; they run side by side.
  std::vector<PackageManagerKind> kinds(kKinds.begin(), kKinds.end());
  auto plans = concurrent_map(kinds, [&](PackageManagerKind k) { return plan_manager(home, k, tool_timeout); });

  PackageScanResult result;
  result.managers = measure(std::move(plans), tool_timeout);
  for (const auto& m : result.managers) result.total_cache_size += m.total_cache_size;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  result.scan_duration_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return result;
}

Result<PackageManagerInfo> scan_package_manager(std::string_view manager) {
  auto kind = package_manager_from_id(manager);
  if (!kind) return fail(kind.error());
  return scan_manager(scan_home(), *kind);
}

std::vector<std::string> get_installed_package_managers() {
  std::vector<std::string> ids;
  for (const auto& m : scan_packages().managers) {
    if (m.is_installed) ids.emplace_back(package_manager_id(m.manager));
  }
  return ids;
}

PackageCleanOutcome clean_package_cache(std::string_view path, bool dry_run) {
  PackageCleanOutcome out;
  out.path = std::string(path);
  if (!status_readable(fs::path(out.path))) {
    out.success = true;
    out.message = "Path does not exist";
    return out;
  }
  if (dry_run) {
    out.bytes_freed = path_size(path);
    out.success = true;
    out.message = "Would free " + std::to_string(out.bytes_freed) + " bytes";
    return out;
  }
  if (auto allowed = check_deletion_allowed(path); !allowed) {
    out.message = allowed.error();
    return out;
  }
  auto removed = remove_path(path, {.dry_run = false, .use_trash = configured_use_trash()});
  if (!removed) {
    out.message = removed.error();
    return out;
  }
  out.bytes_freed = *removed;
  out.success = true;
  out.message = "Cache cleaned successfully";
  return out;
}

// ---------------------------------------------------------------------------------------------

std::string_view package_cache_tool_name(PackageCacheTool tool) { return tool_row(tool).name; }

std::string_view package_cache_tool_which_target(PackageCacheTool tool) { return tool_row(tool).which_target; }

std::vector<std::string> package_cache_tool_command(PackageCacheTool tool) {
  std::vector<std::string> argv;
  for (std::string_view a : tool_row(tool).command) {
    if (!a.empty()) argv.emplace_back(a);
  }
  return argv;
}

std::vector<fs::path> package_cache_tool_folders(PackageCacheTool tool) {
  std::vector<fs::path> out;
  // Without a home folder there is no user's setup to measure, so the absolute Homebrew folder
  // is left out as well.
  const auto home = home_dir();
  if (!home) return out;
  for (std::string_view f : tool_row(tool).folders) {
    if (f.empty()) continue;
    out.push_back(f.front() == '/' ? fs::path(f) : *home / f);
  }
  return out;
}

namespace {

// The tool's folders that exist now, each with its size (measured side by side), in table order.
struct FolderSizes {
  std::vector<fs::path> folders;
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
};

FolderSizes measure_tool_folders(PackageCacheTool tool) {
  FolderSizes out;
  for (auto& f : package_cache_tool_folders(tool)) {
    if (status_readable(f)) out.folders.push_back(std::move(f));
  }
  out.sizes = parallel_map(out.folders, [](const fs::path& p) { return dir_size(p).bytes; });
  for (uint64_t s : out.sizes) out.total += s;
  return out;
}

}  // namespace

CleanResult clean_tool_cache(PackageCacheTool tool, const CacheCleanOptions& options, TerminalStreams streams,
                             std::chrono::milliseconds tool_timeout) {
  const auto& row = tool_row(tool);
  auto which = run_tool({"which", std::string(row.which_target)}, tool_timeout);
  if (!which || !which->success()) return single_error(std::string(row.name) + " is not installed");

  const FolderSizes before = measure_tool_folders(tool);

  const auto argv = package_cache_tool_command(tool);
  if (!argv.empty()) {
    if (options.verbose) {
      print_running(streams.out, argv);
      std::fflush(streams.out);
    }
    CleanResult result;
    if (options.dry_run) {
      result.items_removed = 1;
      result.bytes_freed = before.total;
      return result;
    }
    auto run = run_tool(argv, tool_timeout);
    if (!run) return single_error("Failed to run command: " + run.error());
    if (run->timed_out) {
      return single_error("Command failed: timed out after " + seconds_text(tool_timeout));
    }
    if (!run->success()) return single_error("Command failed: " + lossy_utf8(run->stderr_text));
    // Measured afresh: the command may also have created a folder that was missing before.
    const uint64_t after = measure_tool_folders(tool).total;
    result.items_removed = 1;
    result.bytes_freed = before.total > after ? before.total - after : 0;
    return result;
  }

  // No cleaning command: the known folders themselves go, each measured before it is removed.
  std::vector<RemovalItem> items;
  for (size_t i = 0; i < before.folders.size(); ++i) {
    items.push_back({before.folders[i].native(), path_text(before.folders[i]), before.sizes[i]});
  }
  return remove_items(items, options.removal(), streams);
}

}  // namespace brimlock
