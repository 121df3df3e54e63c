/*
 * Measures what development tools, container engines and virtual machines keep on disk, and cleans
 * the caches among it. One table ties folders to tools and platforms; a scan turns its rows into
 * real paths and measures them in parallel, while Docker or Podman is asked for its own objects at
 * the same time. A container tool's answer and its storage folder can describe the same bytes, so
 * entries pass through a filter before they are totalled. Cleaning either runs Docker's own prune
 * or gathers folders into items for the shared removal code.
 */
#include "caches/devtools/devtools.h"

#include "util/term.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <future>
#include <limits>

#include "config/config.h"
#include "deletion/deletion.h"
#include "util/dir_size.h"
#include "util/home.h"
#include "util/parallel.h"
#include "util/paths.h"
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

// The folders Linux tools keep, each tool's own variable first (see ToolBase).
constexpr ToolBase kAndroidSdk{{"ANDROID_HOME", "ANDROID_SDK_ROOT"}, "Android/Sdk"};
// Both variables name the folder that holds `avd`, so the table row adds just that part.
constexpr ToolBase kAndroidUser{{"ANDROID_USER_HOME", "ANDROID_EMULATOR_HOME"}, ".android"};
constexpr ToolBase kGradleHome{{"GRADLE_USER_HOME"}, ".gradle"};
constexpr ToolBase kXdgCache{{"XDG_CACHE_HOME"}, ".cache"};
constexpr ToolBase kXdgConfig{{"XDG_CONFIG_HOME"}, ".config"};
constexpr ToolBase kXdgData{{"XDG_DATA_HOME"}, ".local/share"};
constexpr ToolBase kVagrantHome{{"VAGRANT_HOME"}, ".vagrant.d"};

constexpr auto kMac = OnPlatforms::MacOS;
constexpr auto kLinux = OnPlatforms::Linux;
// Initialisers are positional and the platform comes after the measure, so a row that names its
// platform has to spell out the measure too.
constexpr auto kApparent = SizeMeasure::Apparent;

// Rows are matched by tool and platform, and their order is the order of a tool's folder entries.
// The relative path counts from the row's base, or from the home folder where no base is given; an
// empty one means the base folder itself, as for the Android SDK on Linux. Rows marked false are
// still listed and measured, but not reported as safe to clean. The categories "docker_vm" and
// "podman_storage" also steer counted_entries, so renaming one here alone would make container
// objects count twice.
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
    {DevTool::AndroidStudio, "", "Android SDK", "sdk", false, kApparent, kLinux, kAndroidSdk},
    {DevTool::AndroidStudio, "avd", "Android Virtual Devices (AVD)", "avd", true, kApparent, kLinux, kAndroidUser},
    // Gradle's caches and wrapper distributions are Package Caches' on Linux (its Gradle row):
    // listed once, there. The daemon's logs are no package manager's.
    {DevTool::AndroidStudio, "daemon", "Gradle daemon logs and registry", "gradle", true, kApparent, kLinux,
     kGradleHome},
    {DevTool::JetBrains, "JetBrains", "JetBrains IDE caches", "cache", true, kApparent, kLinux, kXdgCache},
    {DevTool::VsCode, "Code/Cache", "VS Code cache", "cache", true, kApparent, kLinux, kXdgConfig},
    {DevTool::VsCode, "Code/CachedData", "VS Code cached data", "cache", true, kApparent, kLinux, kXdgConfig},
    {DevTool::VsCode, "Code/CachedExtensionVSIXs", "VS Code cached extension packages", "cache", true, kApparent,
     kLinux, kXdgConfig},
    {DevTool::Docker, kDockerVmDisk, "Docker Desktop VM disk (contains all Docker data)", "docker_vm", false,
     SizeMeasure::Allocated},
    {DevTool::Podman, "containers/storage", "Podman storage (contains all Podman data)", "podman_storage", false,
     kApparent, kLinux, kXdgData},
    {DevTool::VirtualMachines, "Parallels", "Parallels VMs", "parallels", false},
    {DevTool::VirtualMachines, "Library/Containers/com.utmapp.UTM/Data/Documents", "UTM VMs", "utm", false},
    {DevTool::VirtualMachines, "Virtual Machines.localized", "VMware Fusion VMs", "vmware", false},
    {DevTool::VirtualMachines, "VirtualBox VMs", "VirtualBox VMs", "virtualbox", false, kApparent,
     OnPlatforms::Both},
    {DevTool::VirtualMachines, "libvirt/images", "libvirt VM images", "libvirt", false, kApparent, kLinux, kXdgData},
    {DevTool::VirtualMachines, "gnome-boxes/images", "GNOME Boxes VMs", "gnome_boxes", false, kApparent, kLinux,
     kXdgData},
    {DevTool::VirtualMachines, "boxes", "Vagrant boxes", "vagrant", false, kApparent, kLinux, kVagrantHome},
};

// dev_tools returns spans over these two arrays, and scan_devtools lists its results in their
// order.
constexpr DevTool kMacTools[] = {DevTool::Xcode, DevTool::AndroidStudio, DevTool::Docker, DevTool::VirtualMachines};
// Xcode exists only on a Mac: Linux has no card for it.
constexpr DevTool kLinuxTools[] = {DevTool::AndroidStudio, DevTool::JetBrains, DevTool::VsCode,
                                   DevTool::Docker,        DevTool::Podman,    DevTool::VirtualMachines};

// A folder whose presence tells that a tool is installed.
struct Marker {
  // Left empty, the base is the home folder, as in the macOS markers.
  ToolBase base;
  std::string_view relative;
};

// How a tool counts as installed: one of its programs on the search path, or a folder it
// creates, or (for virtual machines, which have no single program) any of its locations. A tool
// with no test (Xcode on Linux) is never installed.
struct InstalledTest {
  // Unused slots stay empty, and tool_installed skips them.
  std::array<std::string_view, 2> programs{};
  std::array<Marker, 2> markers{};
  // Reuses the rows of kLocations, so a new virtual machine row takes part in the test without a
  // change here.
  bool any_location = false;
};

// Takes the platform as an argument and touches no disk; tool_installed does the looking up.
InstalledTest installed_test(DevTool tool, PlatformKind kind) {
  if (kind == PlatformKind::MacOS) {
    switch (tool) {
      // The empty braces are the marker's base, so the path counts from the home folder.
      case DevTool::Xcode: return {{"xcodebuild"}, {Marker{{}, "Library/Developer/Xcode"}}};
      case DevTool::AndroidStudio: return {{"adb"}, {Marker{{}, "Library/Android/sdk"}}};
      case DevTool::Docker: return {{"docker"}};
      case DevTool::VirtualMachines: return {.any_location = true};
      // Covers the tools that macOS does not report.
      default: return {};
    }
  }
  switch (tool) {
    case DevTool::Xcode: return {};
    // An empty relative part means the SDK folder itself. The marker is still used, because its
    // base has a fallback.
    case DevTool::AndroidStudio: return {{"adb"}, {Marker{kAndroidSdk, ""}}};
    // Every JetBrains IDE keeps its settings and plugins here; the caches alone may outlive it.
    case DevTool::JetBrains:
      return {{"jetbrains-toolbox"}, {Marker{kXdgConfig, "JetBrains"}, Marker{kXdgData, "JetBrains"}}};
    case DevTool::VsCode: return {{"code"}, {Marker{kXdgConfig, "Code/User"}}};
    // Docker has no marker folder on either platform. Without the program it counts as not
    // installed, and scan_tool then does not try to ask it anything.
    case DevTool::Docker: return {{"docker"}};
    // Storage left behind by an uninstalled Podman is reported, but it is no installed Podman.
    case DevTool::Podman: return {{"podman"}};
    case DevTool::VirtualMachines: return {.any_location = true};
  }
  return {};
}

// container_entry stores these first two as the category of container objects, and counted_entries
// recognises the objects by them.
constexpr std::string_view kDockerCategory = "docker";
constexpr std::string_view kPodmanCategory = "podman";
// Must match the category texts in kLocations, since counted_entries finds the storage entries by
// comparing them.
constexpr std::string_view kDockerDiskCategory = "docker_vm";
constexpr std::string_view kPodmanStorageCategory = "podman_storage";

// Folders for the named clean targets, relative to home. They repeat paths from kLocations, so a
// folder that moves has to be changed in both places.
constexpr std::string_view kDerivedDataPaths[] = {"Library/Developer/Xcode/DerivedData"};
constexpr std::string_view kArchivesPaths[] = {"Library/Developer/Xcode/Archives"};
constexpr std::string_view kSimulatorPaths[] = {"Library/Developer/CoreSimulator/Devices",
                                                "Library/Developer/CoreSimulator/Caches"};
constexpr std::string_view kDeviceSupportPaths[] = {"Library/Developer/Xcode/iOS DeviceSupport",
                                                    "Library/Developer/Xcode/watchOS DeviceSupport"};
constexpr std::string_view kXcodeCachePaths[] = {"Library/Caches/com.apple.dt.Xcode"};
// When cleaning on Linux, clean_dev_target goes through kGradleHome instead of this list.
constexpr std::string_view kGradlePaths[] = {".gradle/caches", ".gradle/wrapper/dists"};

constexpr std::string_view kWhitespace = " \t\n\r\f\v";

// A location's size when its status can be read (links followed), by the one size rule;
// allocated blocks instead of lengths where the row says so.
std::optional<uint64_t> location_size(const fs::path& p, SizeMeasure measure) {
  // A virtual machine disk can be a sparse file: with a length of 64 GB but only 10 GB of written
  // blocks, it counts as 10 GB here.
  if (measure == SizeMeasure::Allocated) {
    // Nothing means the place could not be read, as opposed to a size of 0; scan_tool leaves out
    // both.
    if (!status_readable(p)) return std::nullopt;
    return allocated_size(p).bytes;
  }
  return measure_path(p);
}

// The pointers lead into the static table, so they stay valid for the life of the program.
std::vector<const DevToolLocation*> locations_of(DevTool tool, PlatformKind kind) {
  std::vector<const DevToolLocation*> rows;
  for (const auto& row : kLocations) {
    if (row.tool == tool && applies_on(row.platforms, kind)) rows.push_back(&row);
  }
  return rows;
}

// Guards against tools the platform leaves out, such as Xcode on Linux or Podman on macOS.
bool reports(DevTool tool, PlatformKind kind) {
  const auto tools = dev_tools(kind);
  return std::find(tools.begin(), tools.end(), tool) != tools.end();
}

// Tries programs, then markers, then table locations, and stops at the first hit.
bool tool_installed(const fs::path& home, DevTool tool, PlatformKind kind) {
  const InstalledTest test = installed_test(tool, kind);
  for (std::string_view program : test.programs) {
    if (!program.empty() && is_installed(program)) return true;
  }
  for (const Marker& marker : test.markers) {
    // An unused slot would otherwise resolve to the home folder itself, which exists, and the tool
    // would count as installed for everyone.
    if (marker.relative.empty() && marker.base.fallback.empty()) continue;
    for (const fs::path& p : tool_places(home, marker.base, marker.relative)) {
      if (status_readable(p)) return true;
    }
  }
  if (test.any_location) {
    for (const DevToolLocation* row : locations_of(tool, kind)) {
      for (const fs::path& p : location_places(home, *row)) {
        if (status_readable(p)) return true;
      }
    }
  }
  return false;
}

// A container tool's `system df` output; nothing when it cannot be started, fails, runs past
// the timeout or prints something that is not UTF-8 text.
std::optional<std::string> system_df(std::string_view program, std::chrono::milliseconds timeout) {
  // The arguments go over as separate words, so the braces and the space in the template need no
  // shell quoting. The template makes the tool print one JSON object per line.
  auto run = run_process({std::string(program), "system", "df", "--format", "{{json .}}"},
                         ProcessOptions{.timeout = timeout});
  if (!run || !run->success() || !is_valid_utf8(run->stdout_text)) return std::nullopt;
  // The text is a member of the result, so without the move it would be copied.
  return std::move(run->stdout_text);
}

// The container tool's objects; nothing when its daemon did not answer.
std::optional<std::vector<DevToolCachePath>> container_objects(DevTool tool, const DevToolScanOptions& options) {
  // Expects Docker or Podman: anything but Docker is asked as Podman. An empty list means the tool
  // answered with nothing to show, and scan_tool reports that differently from no answer.
  if (tool == DevTool::Docker) {
    const auto out = system_df("docker", options.docker_timeout);
    if (!out) return std::nullopt;
    return parse_docker_df(*out);
  }
  const auto out = system_df("podman", options.podman_timeout);
  if (!out) return std::nullopt;
  return parse_podman_df(*out);
}

// The entries a tool's total counts. Images, containers and volumes live inside Docker
// Desktop's disk image and inside Podman's storage folder; where that place is listed it stands
// for them, or the same bytes would count twice.
std::vector<const DevToolCachePath*> counted_entries(const DevToolInfo& info) {
  // With 8 GB of images and a listed disk image of 20 GB the total is 20 GB, not 28 GB. Where no
  // disk or storage entry is listed, the 8 GB count themselves. The decision rests on the entries
  // found and not on the platform.
  const bool has_disk = std::any_of(info.cache_paths.begin(), info.cache_paths.end(), [](const DevToolCachePath& p) {
    return p.category == kDockerDiskCategory || p.category == kPodmanStorageCategory;
  });
  std::vector<const DevToolCachePath*> counted;
  for (const auto& p : info.cache_paths) {
    const bool object = p.category == kDockerCategory || p.category == kPodmanCategory;
    if (object && has_disk) continue;
    // The pointers lead into `info`, which must stay unchanged while the result is used.
    counted.push_back(&p);
  }
  return counted;
}

// One object of `docker system df` or `podman system df` as an entry; nothing when it has no size.
std::optional<DevToolCachePath> container_entry(const nlohmann::json& obj, std::string_view tool_name,
                                                std::string_view scheme, std::string_view category,
                                                bool numeric_sizes) {
  // A missing key or one of another type falls back instead of throwing, as a direct
  // get<std::string>() would on a number.
  auto text = [&](const char* key, std::string_view fallback) -> std::string {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::string(fallback);
    return it->get<std::string>();
  };
  // Podman writes whole bytes; a docker-style text is read the docker way.
  auto size = [&](const char* key) -> uint64_t {
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    // This test has to precede the next one, because nlohmann's is_number_integer is also true for
    // unsigned numbers; swapped, each valid size would read as 0.
    if (numeric_sizes && it->is_number_unsigned()) return it->get<uint64_t>();
    if (numeric_sizes && it->is_number_integer()) return 0;  // negative
    if (it->is_string()) return parse_docker_size(it->get<std::string>());
    return 0;
  };
  const std::string type = text("Type", "");
  const uint64_t bytes = size("Size");
  const uint64_t reclaimable = size("Reclaimable");
  if (bytes == 0) return std::nullopt;
  return DevToolCachePath{
      .path = std::string(scheme) + ascii_lower(type),
      .size_bytes = bytes,
      .description = std::string(tool_name) + " " + type + " (reclaimable: " + format_size_terminal(reclaimable) + ")",
      .category = std::string(category),
      .safe_to_clean = false,
  };
}

// The lines of a tool's output, without their line ends.
template <typename Fn>
void for_each_line(std::string_view output, Fn fn) {
  // "a\r\nb\n" yields "a" and "b": the final line end adds no empty line. Blank lines in the
  // middle do reach `fn`, which has to cope with them.
  while (!output.empty()) {
    const size_t nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
  }
}

}  // namespace

std::span<const DevTool> dev_tools(PlatformKind kind) {
  if (kind == PlatformKind::MacOS) return kMacTools;
  return kLinuxTools;
}

// The identifiers used in the JSON output. parse_dev_tool accepts each of them as a name too, so a
// change here belongs there as well.
std::string_view dev_tool_id(DevTool tool) {
  switch (tool) {
    case DevTool::Xcode: return "xcode";
    case DevTool::AndroidStudio: return "android_studio";
    case DevTool::Docker: return "docker";
    case DevTool::VirtualMachines: return "virtual_machines";
    case DevTool::JetBrains: return "jetbrains";
    case DevTool::VsCode: return "vscode";
    case DevTool::Podman: return "podman";
  }
  return "";
}

std::optional<DevTool> parse_dev_tool(std::string_view name, PlatformKind kind) {
  const std::string lower = ascii_lower(name);
  std::optional<DevTool> tool;
  if (lower == "xcode") tool = DevTool::Xcode;
  if (lower == "android" || lower == "android_studio") tool = DevTool::AndroidStudio;
  if (lower == "docker") tool = DevTool::Docker;
  if (lower == "vm" || lower == "vms" || lower == "virtual_machines") tool = DevTool::VirtualMachines;
  if (lower == "jetbrains") tool = DevTool::JetBrains;
  if (lower == "vscode" || lower == "code") tool = DevTool::VsCode;
  if (lower == "podman") tool = DevTool::Podman;
  // The name is matched first and the platform checked afterwards, so "podman" on macOS ends like
  // an unknown word.
  if (tool && !reports(*tool, kind)) return std::nullopt;
  return tool;
}

// The platforms are bits, so a row marked Both passes the test for either one.
bool applies_on(OnPlatforms platforms, PlatformKind kind) {
  const auto bit = kind == PlatformKind::MacOS ? OnPlatforms::MacOS : OnPlatforms::Linux;
  return (static_cast<uint8_t>(platforms) & static_cast<uint8_t>(bit)) != 0;
}

std::span<const DevToolLocation> dev_tool_locations() { return kLocations; }

// One row can give several places, for example a folder named by a variable and the default one,
// and each place becomes an entry of its own.
std::vector<fs::path> location_places(const fs::path& home, const DevToolLocation& row) {
  return tool_places(home, row.base, row.relative);
}

// service_running has three states: true or false when a container tool was asked, and null when
// nobody was asked, either because the tool is no container tool or because it is not installed.
nlohmann::ordered_json DevToolInfo::to_json() const {
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  for (const auto& p : cache_paths) paths.push_back(p.to_json());
  return {{"tool", dev_tool_id(tool)},
          {"is_installed", is_installed},
          {"cache_paths", paths},
          {"total_size", total_size},
          {"service_running", service_running ? nlohmann::ordered_json(*service_running) : nlohmann::ordered_json(nullptr)}};
}

nlohmann::ordered_json DevToolScanResult::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& t : tools) list.push_back(t.to_json());
  return {{"tools", list}, {"total_size", total_size}, {"scan_duration_ms", scan_duration_ms}};
}

// Reads sizes as Docker prints them: "1.5GB (50%)" is cut at the bracket, trimmed and lowered to
// "1.5gb", then gives 1.5 * 1073741824 = 1610612736. Without a bracket, find returns npos and the
// whole text is used. Text that holds no number gives 0, so the callers need no error path.
uint64_t parse_docker_size(std::string_view text) {
  std::string s = ascii_lower(trim(text.substr(0, text.find('('))));
  std::string_view rest = s;
  double multiplier = 1;
  constexpr std::pair<std::string_view, double> kUnits[] = {
      {"tb", 1099511627776.0}, {"gb", 1073741824.0}, {"mb", 1048576.0}, {"kb", 1024.0}};
  bool unit_found = false;
  for (const auto& [suffix, factor] : kUnits) {
    if (rest.ends_with(suffix)) {
      // The four suffixes are two characters long, which the fixed 2 relies on.
      rest.remove_suffix(2);
      multiplier = factor;
      unit_found = true;
      break;
    }
  }
  // A plain "512b" loses its letter here. This must wait until the longer units have been tried,
  // since they end in "b" too.
  if (!unit_found && rest.ends_with('b')) rest.remove_suffix(1);
  // Trimmed again for a text such as "1.5 GB", where a space is left once the unit is gone.
  rest = trim(rest);
  // A leading "+" is a valid sign for a decimal number but parse_decimal does not take it.
  if (rest.size() > 1 && rest.front() == '+' && rest[1] != '-' && rest[1] != '+') rest.remove_prefix(1);
  const std::optional<double> number = parse_decimal(rest);
  if (!number) return 0;
  const double bytes = *number * multiplier;
  if (!(bytes > 0)) return 0;  // negative, zero or not a number
  // The limit is 2 to the power of 64. Converting a double that large to uint64_t is undefined, so
  // "20000000TB", about 2.2e19 bytes, becomes the largest value instead.
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(bytes);
}

std::vector<DevToolCachePath> parse_docker_df(std::string_view output) {
  std::vector<DevToolCachePath> entries;
  for_each_line(output, [&entries](std::string_view line) {
    // Without exceptions, a line that is not JSON parses to a discarded value. That is no object,
    // so blank lines and notices are skipped and the remaining lines still count.
    const auto obj = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!obj.is_object()) return;
    if (auto e = container_entry(obj, "Docker", "docker://", kDockerCategory, false)) entries.push_back(std::move(*e));
  });
  return entries;
}

std::vector<DevToolCachePath> parse_podman_df(std::string_view output) {
  std::vector<DevToolCachePath> entries;
  // Both output shapes end here, so an array element that is not an object is skipped just like a
  // bad line.
  auto add = [&entries](const nlohmann::json& obj) {
    if (!obj.is_object()) return;
    if (auto e = container_entry(obj, "Podman", "podman://", kPodmanCategory, true)) entries.push_back(std::move(*e));
  };
  for_each_line(output, [&add](std::string_view line) {
    const auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    // `--format json` answers one array where a template answers one object per line.
    if (parsed.is_array()) {
      for (const auto& obj : parsed) add(obj);
    } else {
      add(parsed);
    }
  });
  return entries;
}

// Gathers one tool's entries: the container objects first, then the measured folders in table
// order.
DevToolInfo scan_tool(const fs::path& home, DevTool tool, const DevToolScanOptions& options) {
  const PlatformKind kind = platform().kind();
  DevToolInfo info;
  info.tool = tool;
  // An unreported tool keeps the defaults: not installed, no entries, a total of 0.
  if (!reports(tool, kind)) return info;
  info.is_installed = tool_installed(home, tool, kind);

  // The container tool answers while the folders are walked.
  ToolAnswer<std::optional<std::vector<DevToolCachePath>>> objects;
  // Needs is_installed from the step above: a container tool that is not installed is not started,
  // and service_running stays unset.
  if ((tool == DevTool::Docker || tool == DevTool::Podman) && info.is_installed) {
    // The tool and options are captured by value because the work runs beside this function.
    objects = wait_for_tool([tool, options] { return container_objects(tool, options); });
  }

  struct Place {
    const DevToolLocation* row;
    fs::path path;
  };
  std::vector<Place> places;
  for (const DevToolLocation* row : locations_of(tool, kind)) {
    // Keeps the row beside its path, since the measure, description and category are needed after
    // the row has been spread over several places.
    for (fs::path& p : location_places(home, *row)) places.push_back({row, std::move(p)});
  }
  const auto sizes =
      parallel_map(places, [](const Place& place) { return location_size(place.path, place.row->measure); });

  // Valid only if the question was put above. get() waits for the answer, which has had the whole
  // time of the folder walk to arrive.
  if (objects.valid()) {
    auto found = objects.get();
    info.service_running = found.has_value();
    // Assigns the whole list, so it must happen before the loop below appends the folders, or
    // their entries would be lost.
    if (found) info.cache_paths = std::move(*found);
  }
  for (size_t i = 0; i < places.size(); ++i) {
    if (!sizes[i] || *sizes[i] == 0) continue;
    const DevToolLocation& row = *places[i].row;
    info.cache_paths.push_back(DevToolCachePath{
        .path = path_text(places[i].path),
        .size_bytes = *sizes[i],
        .description = std::string(row.description),
        .category = std::string(row.category),
        .safe_to_clean = row.safe_to_clean,
    });
  }
  // The filter leaves entries out of the total only; they remain in cache_paths and are still
  // shown.
  info.total_size = counted_total(counted_entries(info));
  return info;
}

// Filters tool by tool before merging, so Docker's disk image stands for Docker's objects but does
// not hide Podman's. The merged list then goes through counted_total once, because adding the
// tools' own totals would count folders that lie inside each other twice.
uint64_t devtools_total(std::span<const DevToolInfo> tools) {
  std::vector<const DevToolCachePath*> counted;
  for (const DevToolInfo& t : tools) {
    for (const DevToolCachePath* p : counted_entries(t)) counted.push_back(p);
  }
  return counted_total(counted);
}

DevToolScanResult scan_devtools(const DevToolScanOptions& options) {
  const uint64_t start = monotonic_ms();
  const fs::path home = home_dir().value_or(fs::path("/"));
  const auto platform_tools = dev_tools(platform().kind());
  const std::vector<DevTool> tools(platform_tools.begin(), platform_tools.end());
  DevToolScanResult result;
  // home and options are captured by reference, which works because parallel_map hands back
  // finished results before either goes out of scope.
  result.tools = parallel_map(tools, [&](DevTool tool) { return scan_tool(home, tool, options); });
  result.total_size = devtools_total(result.tools);
  result.scan_duration_ms = monotonic_ms() - start;
  return result;
}

// Resolves the name for the current platform and scans that one tool; the error repeats the name
// as the user typed it.
Result<DevToolInfo> scan_devtool(std::string_view name, const DevToolScanOptions& options) {
  const auto tool = parse_dev_tool(name, platform().kind());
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
    // These members have no fixed folders: clean_dev_target runs Docker for the prunes and takes
    // the path from the target itself.
    case DevCacheTarget::DockerPrune:
    case DevCacheTarget::DockerPruneAll:
    case DevCacheTarget::Path: return {};
  }
  return {};
}

CleanResult clean_dev_target(const DevCacheTarget& target, const CacheCleanOptions& options, std::FILE* out) {
  // Handled before the home folder is looked up, because a prune does not need one.
  if (target.member == DevCacheTarget::DockerPrune || target.member == DevCacheTarget::DockerPruneAll) {
    const DockerPruneScope scope =
        target.member == DevCacheTarget::DockerPruneAll ? DockerPruneScope::All : DockerPruneScope::Unused;
    return docker_prune(options.removal(), scope, out);
  }
  const auto home = home_dir();
  // Without a home nothing is removed. The scans fall back to "/", but here that would aim the
  // relative paths at folders of the system.
  if (!home) return {};

  std::vector<RemovalItem> items;
  // `native` is the exact path that is measured and removed, `shown` the text for messages. The
  // two differ when a name is not valid UTF-8.
  auto add = [&items](std::string native, std::string shown) {
    // What is not there is passed over rather than reported.
    if (const auto size = removal_size(native)) items.push_back({std::move(native), std::move(shown), *size});
  };
  if (target.member == DevCacheTarget::Path) {
    // Tidied before measuring: "link/" would be measured through the link, while only the link
    // is removed.
    add(tidy_path(target.path), lossy_utf8(target.path));
  } else if (target.member == DevCacheTarget::Gradle && platform().kind() == PlatformKind::Linux) {
    // Gradle keeps its caches wherever GRADLE_USER_HOME says, and the default folder may still
    // hold what was stored before the variable was set.
    for (std::string_view rel : {std::string_view("caches"), std::string_view("wrapper/dists")}) {
      for (const fs::path& p : tool_places(*home, kGradleHome, rel)) add(p.native(), path_text(p));
    }
  } else {
    for (std::string_view rel : dev_cache_target_paths(target.member)) {
      const fs::path p = *home / rel;
      add(p.native(), path_text(p));
    }
  }
  // The gathered items go over in a single call, with progress going to the caller's stream and
  // errors to stderr.
  return remove_items(items, options.removal(), {.out = out, .err = stderr});
}

CleanResult docker_prune(const RemoveOptions& options, DockerPruneScope scope, std::FILE* out) {
  const bool dry_run = options.dry_run;
  const bool verbose = options.verbose;
  const bool all = scope == DockerPruneScope::All;
  CleanResult result;
  // Checked before the dry run, so a preview also tells that Docker is missing.
  if (!is_installed("docker")) {
    result.errors.push_back("Docker is not installed");
    return result;
  }
  if (dry_run) {
    // Docker has no way to tell what a prune would free without doing it.
    if (verbose) {
      const bool colour = colour_wanted(out);
      std::fprintf(out, "%s[DRY RUN]%s docker system prune %s\n", colour ? "\x1b[33m" : "", colour ? "\x1b[0m" : "",
                   all ? "--all" : "");
      std::fflush(out);
    }
    return result;
  }

  // "-f" skips Docker's confirmation question, which would otherwise wait for an answer.
  std::vector<std::string> argv = {"docker", "system", "prune", "-f"};
  // The wider scope removes every unused image instead of just the dangling ones, and unused
  // volumes with the data in them.
  if (all) {
    argv.push_back("--all");
    argv.push_back("--volumes");
  }
  auto run = run_process(argv);
  // Two failures are kept apart: here Docker could not be run, below it ran and reported an error,
  // whose text is passed on.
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
  // `text` owns the characters that `rest`, `line` and `piece` view, so it has to outlive the
  // loop.
  const std::string text = lossy_utf8(run->stdout_text);
  rest = text;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    // Docker also prints what it deleted, so lines without this phrase are passed over. "Total
    // reclaimed space: 1.5GB" is cut after the colon and trimmed to "1.5GB", which adds 1610612736
    // bytes.
    if (line.find("reclaimed space") == std::string_view::npos) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view piece = line.substr(colon + 1);
    piece = piece.substr(0, piece.find(':'));
    reclaimed += parse_docker_size(trim(piece));
  }
  // A successful prune counts as one item, however many objects Docker removed.
  result.items_removed = 1;
  result.bytes_freed = reclaimed;
  return result;
}

// Cleans a single path. A refusal by the checks comes back as the error, while trouble during the
// removal itself stays inside the CleanResult.
Result<CleanResult> clean_devtool_cache(std::string_view path, bool dry_run) {
  // The checks must come first, because clean_dev_target has no such check of its own before it
  // hands the path to the removal.
  if (!dry_run) {
    if (auto allowed = check_deletion_allowed(path); !allowed) return fail(allowed.error());
  } else if (auto ours = check_not_system(path); !ours) {
    // A preview answers the system's things as the clean would.
    return fail(ours.error());
  }
  CacheCleanOptions options;
  options.dry_run = dry_run;
  options.verbose = false;
  options.use_trash = configured_use_trash();
  // The path is passed on as given; the Path branch of clean_dev_target tidies it and keeps the
  // original for display.
  return clean_dev_target(DevCacheTarget::at(std::string(path)), options);
}

}  // namespace brimlock
