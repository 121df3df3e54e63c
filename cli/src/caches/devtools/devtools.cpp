#include "caches/devtools/devtools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <future>
#include <limits>

#include "config/config.h"
#include "deletion/deletion.h"
#include "util/dir_size.h"
#include "util/home.h"
#include "util/parallel.h"
#include "util/process.h"
#include "util/text.h"
#include "util/time.h"
#include "util/which.h"
#include "deletion/batch.h"
#include "util/fs_status.h"
#include "util/size_text.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDockerVmDisk = "Library/Containers/com.docker.docker/Data/vms";

constexpr DevToolLocation kLocations[] = {
    {DevTool::Xcode, "Library/Developer/Xcode/DerivedData", "Xcode DerivedData (build artifacts)", "build", true},
    {DevTool::Xcode, "Library/Developer/Xcode/Archives", "Xcode Archives", "archives", true},
    {DevTool::Xcode, "Library/Developer/Xcode/iOS DeviceSupport", "iOS DeviceSupport (debug symbols)", "device_support",
     true},
    {DevTool::Xcode, "Library/Developer/Xcode/watchOS DeviceSupport", "watchOS DeviceSupport", "device_support", true},
    {DevTool::Xcode, "Library/Developer/CoreSimulator/Devices", "Simulator Devices", "simulators", true},
    {DevTool::Xcode, "Library/Developer/CoreSimulator/Caches", "Simulator Caches", "simulators", true},
    {DevTool::Xcode, "Library/Caches/com.apple.dt.Xcode", "Xcode cache", "cache", true},
    {DevTool::AndroidStudio, "Library/Android/sdk", "Android SDK", "sdk", false},
    {DevTool::AndroidStudio, ".android/avd", "Android Virtual Devices (AVD)", "avd", true},
    {DevTool::AndroidStudio, ".gradle/caches", "Gradle caches", "gradle", true},
    {DevTool::AndroidStudio, ".gradle/wrapper/dists", "Gradle wrapper distributions", "gradle", true},
    {DevTool::Docker, kDockerVmDisk, "Docker Desktop VM disk (contains all Docker data)", "docker_vm", false,
     SizeMeasure::Allocated},
    {DevTool::VirtualMachines, "Parallels", "Parallels VMs", "parallels", false},
    {DevTool::VirtualMachines, "Library/Containers/com.utmapp.UTM/Data/Documents", "UTM VMs", "utm", false},
    {DevTool::VirtualMachines, "Virtual Machines.localized", "VMware Fusion VMs", "vmware", false},
    {DevTool::VirtualMachines, "VirtualBox VMs", "VirtualBox VMs", "virtualbox", false},
};

// How a tool counts as installed: its program on the search path, or a folder it creates, or
// (for virtual machines, which have no single program) any of its locations.
struct InstalledTest {
  std::string_view program;
  std::string_view marker;
  bool any_location = false;
};

constexpr InstalledTest kInstalledTests[] = {
    {"xcodebuild", "Library/Developer/Xcode"},
    {"adb", "Library/Android/sdk"},
    {"docker", ""},
    {"", "", true},
};

constexpr std::string_view kDockerCategory = "docker";

constexpr std::string_view kDerivedDataPaths[] = {"Library/Developer/Xcode/DerivedData"};
constexpr std::string_view kArchivesPaths[] = {"Library/Developer/Xcode/Archives"};
constexpr std::string_view kSimulatorPaths[] = {"Library/Developer/CoreSimulator/Devices",
                                                "Library/Developer/CoreSimulator/Caches"};
constexpr std::string_view kDeviceSupportPaths[] = {"Library/Developer/Xcode/iOS DeviceSupport",
                                                    "Library/Developer/Xcode/watchOS DeviceSupport"};
constexpr std::string_view kXcodeCachePaths[] = {"Library/Caches/com.apple.dt.Xcode"};
constexpr std::string_view kGradlePaths[] = {".gradle/caches", ".gradle/wrapper/dists"};

constexpr std::string_view kWhitespace = " \t\n\r\f\v";

// A location's size when its status can be read (links followed), by the one size rule;
// allocated blocks instead of lengths where the row says so.
std::optional<uint64_t> location_size(const fs::path& p, SizeMeasure measure) {
  if (measure == SizeMeasure::Allocated) {
    if (!status_readable(p)) return std::nullopt;
    return allocated_size(p).bytes;
  }
  return measure_path(p);
}

std::vector<const DevToolLocation*> locations_of(DevTool tool) {
  std::vector<const DevToolLocation*> rows;
  for (const auto& row : kLocations) {
    if (row.tool == tool) rows.push_back(&row);
  }
  return rows;
}

bool tool_installed(const fs::path& home, DevTool tool) {
  const InstalledTest& test = kInstalledTests[static_cast<size_t>(tool)];
  if (!test.program.empty() && is_installed(test.program)) return true;
  if (!test.marker.empty() && status_readable(home / test.marker)) return true;
  if (test.any_location) {
    for (const DevToolLocation* row : locations_of(tool)) {
      if (status_readable(home / row->relative)) return true;
    }
  }
  return false;
}

// `docker system df` as entries; nothing when it cannot be started, fails, runs past the
// timeout or prints something that is not UTF-8 text.
std::vector<DevToolCachePath> docker_df_entries(std::chrono::milliseconds timeout) {
  auto run = run_process({"docker", "system", "df", "--format", "{{json .}}"}, ProcessOptions{.timeout = timeout});
  if (!run || !run->success() || !is_valid_utf8(run->stdout_text)) return {};
  return parse_docker_df(run->stdout_text);
}

}  // namespace

std::string_view dev_tool_id(DevTool tool) {
  switch (tool) {
    case DevTool::Xcode: return "xcode";
    case DevTool::AndroidStudio: return "android_studio";
    case DevTool::Docker: return "docker";
    case DevTool::VirtualMachines: return "virtual_machines";
  }
  return "";
}

std::optional<DevTool> parse_dev_tool(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "xcode") return DevTool::Xcode;
  if (lower == "android" || lower == "android_studio") return DevTool::AndroidStudio;
  if (lower == "docker") return DevTool::Docker;
  if (lower == "vm" || lower == "vms" || lower == "virtual_machines") return DevTool::VirtualMachines;
  return std::nullopt;
}

std::span<const DevToolLocation> dev_tool_locations() { return kLocations; }

nlohmann::ordered_json DevToolInfo::to_json() const {
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  for (const auto& p : cache_paths) paths.push_back(p.to_json());
  return {{"tool", dev_tool_id(tool)}, {"is_installed", is_installed}, {"cache_paths", paths}, {"total_size", total_size}};
}

nlohmann::ordered_json DevToolScanResult::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& t : tools) list.push_back(t.to_json());
  return {{"tools", list}, {"total_size", total_size}, {"scan_duration_ms", scan_duration_ms}};
}

uint64_t parse_docker_size(std::string_view text) {
  std::string s = ascii_lower(trim(text.substr(0, text.find('('))));
  std::string_view rest = s;
  double multiplier = 1;
  constexpr std::pair<std::string_view, double> kUnits[] = {
      {"tb", 1099511627776.0}, {"gb", 1073741824.0}, {"mb", 1048576.0}, {"kb", 1024.0}};
  bool unit_found = false;
  for (const auto& [suffix, factor] : kUnits) {
    if (rest.ends_with(suffix)) {
      rest.remove_suffix(2);
      multiplier = factor;
      unit_found = true;
      break;
    }
  }
  if (!unit_found && rest.ends_with('b')) rest.remove_suffix(1);
  rest = trim(rest);
  // A leading "+" is a valid sign for a decimal number but from_chars does not take it.
  if (rest.size() > 1 && rest.front() == '+' && rest[1] != '-' && rest[1] != '+') rest.remove_prefix(1);
  double number = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return 0;
  const double bytes = number * multiplier;
  if (!(bytes > 0)) return 0;  // negative, zero or not a number
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(bytes);
}

std::vector<DevToolCachePath> parse_docker_df(std::string_view output) {
  std::vector<DevToolCachePath> entries;
  while (!output.empty()) {
    const size_t nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const auto obj = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!obj.is_object()) continue;
    auto text = [&](const char* key, std::string_view fallback) -> std::string {
      auto it = obj.find(key);
      if (it == obj.end() || !it->is_string()) return std::string(fallback);
      return it->get<std::string>();
    };
    const std::string type = text("Type", "");
    const uint64_t size = parse_docker_size(text("Size", "0B"));
    const uint64_t reclaimable = parse_docker_size(text("Reclaimable", "0B"));
    if (size == 0) continue;
    entries.push_back(DevToolCachePath{
        .path = "docker://" + ascii_lower(type),
        .size_bytes = size,
        .description = "Docker " + type + " (reclaimable: " + format_size_terminal(reclaimable) + ")",
        .category = std::string(kDockerCategory),
        .safe_to_clean = false,
    });
  }
  return entries;
}

DevToolInfo scan_tool(const fs::path& home, DevTool tool, const DevToolScanOptions& options) {
  DevToolInfo info;
  info.tool = tool;
  info.is_installed = tool_installed(home, tool);

  // Docker answers while the folders are walked.
  std::future<std::vector<DevToolCachePath>> docker_objects;
  if (tool == DevTool::Docker && info.is_installed) {
    docker_objects = std::async(std::launch::async, docker_df_entries, options.docker_timeout);
  }

  const auto rows = locations_of(tool);
  const auto sizes = parallel_map(rows, [&home](const DevToolLocation* row) {
    return location_size(home / row->relative, row->measure);
  });

  if (docker_objects.valid()) info.cache_paths = docker_objects.get();
  std::optional<uint64_t> vm_disk;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!sizes[i] || *sizes[i] == 0) continue;
    const DevToolLocation& row = *rows[i];
    if (row.relative == kDockerVmDisk) vm_disk = *sizes[i];
    info.cache_paths.push_back(DevToolCachePath{
        .path = path_text(home / row.relative),
        .size_bytes = *sizes[i],
        .description = std::string(row.description),
        .category = std::string(row.category),
        .safe_to_clean = row.safe_to_clean,
    });
  }

  if (tool == DevTool::Docker) {
    // Images, containers and volumes live inside Docker Desktop's disk image; counting both
    // would count the same bytes twice.
    if (vm_disk) {
      info.total_size = *vm_disk;
    } else {
      for (const auto& p : info.cache_paths) {
        if (p.category == kDockerCategory) info.total_size += p.size_bytes;
      }
    }
  } else {
    for (const auto& p : info.cache_paths) info.total_size += p.size_bytes;
  }
  return info;
}

DevToolScanResult scan_devtools(const DevToolScanOptions& options) {
  const uint64_t start = monotonic_ms();
  const fs::path home = home_dir().value_or(fs::path("/"));
  const std::vector<DevTool> tools(kDevTools.begin(), kDevTools.end());
  DevToolScanResult result;
  result.tools = parallel_map(tools, [&](DevTool tool) { return scan_tool(home, tool, options); });
  for (const auto& t : result.tools) result.total_size += t.total_size;
  result.scan_duration_ms = monotonic_ms() - start;
  return result;
}

Result<DevToolInfo> scan_devtool(std::string_view name, const DevToolScanOptions& options) {
  const auto tool = parse_dev_tool(name);
  if (!tool) return fail("Unknown dev tool: " + std::string(name));
  return scan_tool(home_dir().value_or(fs::path("/")), *tool, options);
}

std::span<const std::string_view> dev_cache_target_paths(DevCacheTarget::Member member) {
  switch (member) {
    case DevCacheTarget::DerivedData: return kDerivedDataPaths;
    case DevCacheTarget::Archives: return kArchivesPaths;
    case DevCacheTarget::Simulators: return kSimulatorPaths;
    case DevCacheTarget::DeviceSupport: return kDeviceSupportPaths;
    case DevCacheTarget::XcodeCache: return kXcodeCachePaths;
    case DevCacheTarget::Gradle: return kGradlePaths;
    case DevCacheTarget::DockerPrune:
    case DevCacheTarget::DockerPruneAll:
    case DevCacheTarget::Path: return {};
  }
  return {};
}

CleanResult clean_dev_target(const DevCacheTarget& target, const CacheCleanOptions& options, std::FILE* out) {
  if (target.member == DevCacheTarget::DockerPrune || target.member == DevCacheTarget::DockerPruneAll) {
    const DockerPruneScope scope =
        target.member == DevCacheTarget::DockerPruneAll ? DockerPruneScope::All : DockerPruneScope::Unused;
    return docker_prune(options.removal(), scope, out);
  }
  const auto home = home_dir();
  if (!home) return {};

  std::vector<RemovalItem> items;
  auto add = [&items](std::string native, std::string shown) {
    // What is not there is passed over rather than reported.
    if (const auto size = measure_path(native)) items.push_back({std::move(native), std::move(shown), *size});
  };
  if (target.member == DevCacheTarget::Path) {
    add(target.path, lossy_utf8(target.path));
  } else {
    for (std::string_view rel : dev_cache_target_paths(target.member)) {
      const fs::path p = *home / rel;
      add(p.native(), path_text(p));
    }
  }
  return remove_items(items, options.removal(), {.out = out, .err = stderr});
}

CleanResult docker_prune(const RemoveOptions& options, DockerPruneScope scope, std::FILE* out) {
  const bool dry_run = options.dry_run;
  const bool verbose = options.verbose;
  const bool all = scope == DockerPruneScope::All;
  CleanResult result;
  if (!is_installed("docker")) {
    result.errors.push_back("Docker is not installed");
    return result;
  }
  if (dry_run) {
    // Docker has no way to tell what a prune would free without doing it.
    if (verbose) {
      const bool colour = isatty(fileno(out)) != 0;
      std::fprintf(out, "%s[DRY RUN]%s docker system prune %s\n", colour ? "\x1b[33m" : "", colour ? "\x1b[0m" : "",
                   all ? "--all" : "");
      std::fflush(out);
    }
    return result;
  }

  std::vector<std::string> argv = {"docker", "system", "prune", "-f"};
  if (all) {
    argv.push_back("--all");
    argv.push_back("--volumes");
  }
  auto run = run_process(argv);
  if (!run) {
    result.errors.push_back("Failed to run docker: " + run.error());
    return result;
  }
  if (!run->success()) {
    result.errors.push_back("Docker prune failed: " + lossy_utf8(run->stderr_text));
    return result;
  }

  uint64_t reclaimed = 0;
  std::string_view rest;
  const std::string text = lossy_utf8(run->stdout_text);
  rest = text;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.find("reclaimed space") == std::string_view::npos) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view piece = line.substr(colon + 1);
    piece = piece.substr(0, piece.find(':'));
    reclaimed += parse_docker_size(trim(piece));
  }
  result.items_removed = 1;
  result.bytes_freed = reclaimed;
  return result;
}

Result<CleanResult> clean_devtool_cache(std::string_view path, bool dry_run) {
  if (!dry_run) {
    if (auto allowed = check_deletion_allowed(path); !allowed) return fail(allowed.error());
  }
  CacheCleanOptions options;
  options.dry_run = dry_run;
  options.verbose = false;
  options.use_trash = configured_use_trash();
  return clean_dev_target(DevCacheTarget::at(std::string(path)), options);
}

}  // namespace brimlock
