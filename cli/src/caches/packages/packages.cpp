#include "caches/packages/packages.h"

#include "util/term.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "caches/tool_places.h"
#include "config/config.h"
#include "platform/platform.h"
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
using P = PackagePlatforms;
using T = PackageCacheTool;

// One manager: its identifier and the executables whose presence means it is installed.
struct ManagerRow {
  PackageManagerKind kind;
  std::string_view id;
  std::array<std::string_view, 2> executables;  // any one found will do; unused entries empty
};

constexpr ManagerRow kManagers[] = {
    {K::Npm, "npm", {"npm"}},
    {K::Yarn, "yarn", {"yarn"}},
    {K::Pnpm, "pnpm", {"pnpm"}},
    {K::Pip, "pip", {"pip3", "pip"}},
    {K::Cargo, "cargo", {"cargo"}},
    {K::Rustup, "rustup", {"rustup"}},
    {K::Go, "go", {"go"}},
    {K::Gem, "gem", {"gem"}},
    {K::Brew, "brew", {"brew"}},
    {K::Composer, "composer", {"composer"}},
    {K::Maven, "maven", {"mvn"}},
    {K::Gradle, "gradle", {"gradle"}},
    {K::Poetry, "poetry", {"poetry"}},
    {K::Uv, "uv", {"uv"}},
    {K::Conda, "conda", {"conda"}},
    {K::Bun, "bun", {"bun"}},
    // NuGet mostly comes with the .NET SDK; the stand-alone nuget.exe runs under Mono.
    {K::Nuget, "nuget", {"dotnet", "nuget"}},
    {K::Ccache, "ccache", {"ccache"}},
};
static_assert(std::size(kManagers) == kPackageManagerCount);
// Rows are looked up by their kind's value.
static_assert([] {
  for (size_t i = 0; i < std::size(kManagers); ++i) {
    if (static_cast<size_t>(kManagers[i].kind) != i) return false;
  }
  return true;
}());

// The managers known on every system come first, so each platform's list is a prefix.
constexpr size_t kMacOSManagerCount = 10;

constexpr std::array<PackageManagerKind, kPackageManagerCount> kKinds = [] {
  std::array<PackageManagerKind, kPackageManagerCount> out{};
  for (size_t i = 0; i < kPackageManagerCount; ++i) out[i] = kManagers[i].kind;
  return out;
}();

const ManagerRow& manager_row(PackageManagerKind kind) { return kManagers[static_cast<size_t>(kind)]; }

bool on_current_platform(PackagePlatforms p) {
  const auto bit = platform().kind() == PlatformKind::Linux ? P::Linux : P::MacOS;
  return (static_cast<uint8_t>(p) & static_cast<uint8_t>(bit)) != 0;
}

// The yarn row for the folder `yarn cache dir` names has no fixed path; it is added after the
// fixed rows by the scan itself.
constexpr std::string_view kYarnCacheDirDescription = "Yarn cache (from yarn cache dir)";

// XDG base directories, which many tools follow on Linux before their own defaults.
constexpr EnvOverride xdg_cache(std::string_view sub) { return {"XDG_CACHE_HOME", sub}; }
constexpr EnvOverride xdg_data(std::string_view sub) { return {"XDG_DATA_HOME", sub}; }

// The macOS rows are the home-relative places macOS users have; the Linux rows name where each
// tool puts its cache on Linux, after the tool's own variable. Rows of one manager stay together
// so each platform's rows of a manager come out in the order listed.
constexpr PackageCacheLocation kLocations[] = {
    {K::Npm, P::MacOS, {".npm"}, "npm cache", true},
    {K::Npm, P::Linux, {".npm", {{{"npm_config_cache"}, {"NPM_CONFIG_CACHE"}}}}, "npm cache", true},
    {K::Npm, P::Both, {"node_modules"}, "Global node_modules (unusual location)", false},
    {K::Yarn, P::MacOS, {".yarn/cache"}, "Yarn cache", true},
    {K::Yarn, P::MacOS, {".cache/yarn"}, "Yarn berry cache", true},
    {K::Yarn, P::Linux, {".cache/yarn", {{{"YARN_CACHE_FOLDER"}, xdg_cache("yarn")}}}, "Yarn cache", true},
    {K::Yarn, P::Linux, {".yarn/berry/cache", {{{"YARN_GLOBAL_FOLDER", "cache"}}}}, "Yarn berry cache", true},
    {K::Pnpm, P::MacOS, {".local/share/pnpm/store"}, "pnpm store", false},
    {K::Pnpm, P::Linux, {".local/share/pnpm/store", {{xdg_data("pnpm/store")}}}, "pnpm store", false},
    {K::Pnpm, P::Both, {".pnpm-store"}, "pnpm store (alt)", false},
    {K::Pip, P::MacOS, {"Library/Caches/pip"}, "pip cache", true},
    {K::Pip, P::MacOS, {".cache/pip"}, "pip cache (Linux style)", true},
    {K::Pip, P::Linux, {".cache/pip", {{{"PIP_CACHE_DIR"}, xdg_cache("pip")}}}, "pip cache", true},
    {K::Cargo, P::MacOS, {".cargo/registry"}, "Cargo registry (crates index + cache)", true},
    {K::Cargo, P::MacOS, {".cargo/git"}, "Cargo git dependencies", true},
    {K::Cargo, P::Linux, {".cargo/registry", {{{"CARGO_HOME", "registry"}}}}, "Cargo registry (crates index + cache)", true},
    {K::Cargo, P::Linux, {".cargo/git", {{{"CARGO_HOME", "git"}}}}, "Cargo git dependencies", true},
    {K::Rustup, P::MacOS, {".rustup/toolchains"}, "Rust toolchains", false, true},
    {K::Rustup, P::MacOS, {".rustup/downloads"}, "Rustup downloads cache", true},
    {K::Rustup, P::Linux, {".rustup/toolchains", {{{"RUSTUP_HOME", "toolchains"}}}}, "Rust toolchains", false, true},
    {K::Rustup, P::Linux, {".rustup/downloads", {{{"RUSTUP_HOME", "downloads"}}}}, "Rustup downloads cache", true},
    {K::Go, P::MacOS, {"go/pkg/mod/cache"}, "Go modules cache", true},
    {K::Go, P::MacOS, {"go/pkg"}, "Go packages", false},
    {K::Go, P::Linux, {"go/pkg/mod", {{{"GOMODCACHE"}, {"GOPATH", "pkg/mod", EnvForm::FirstOfList}}}}, "Go module cache", true},
    {K::Go, P::Linux, {".cache/go-build", {{{"GOCACHE"}, xdg_cache("go-build")}}}, "Go build cache", true},
    {K::Gem, P::MacOS, {".gem"}, "Ruby gems", false},
    {K::Gem, P::Linux, {".gem", {{{"GEM_HOME"}}}}, "Ruby gems", false},
    // RubyGems 3.4 and later install user gems here when ~/.gem does not exist.
    {K::Gem, P::Linux, {".local/share/gem", {{xdg_data("gem")}}}, "Ruby gems (XDG)", false},
    {K::Brew, P::MacOS, {"Library/Caches/Homebrew"}, "Homebrew cache", true},
    {K::Brew, P::MacOS, {"Library/Caches/Homebrew/downloads"}, "Homebrew downloads", true},
    {K::Brew, P::Linux, {".cache/Homebrew", {{{"HOMEBREW_CACHE"}, xdg_cache("Homebrew")}}}, "Homebrew cache", true},
    {K::Brew,
     P::Linux,
     {".cache/Homebrew/downloads", {{{"HOMEBREW_CACHE", "downloads"}, xdg_cache("Homebrew/downloads")}}},
     "Homebrew downloads",
     true},
    {K::Composer, P::MacOS, {".composer/cache"}, "Composer cache", true},
    {K::Composer, P::MacOS, {"Library/Caches/composer"}, "Composer cache (macOS)", true},
    {K::Composer, P::Linux, {".cache/composer", {{{"COMPOSER_CACHE_DIR"}, xdg_cache("composer")}}}, "Composer cache", true},
    {K::Composer, P::Linux, {".composer/cache", {{{"COMPOSER_HOME", "cache"}}}}, "Composer cache (COMPOSER_HOME)", true},
    // The local repository also holds what `mvn install` put there from the user's own builds,
    // which no remote repository can give back.
    {K::Maven, P::Linux, {".m2/repository"}, "Maven local repository", false},
    {K::Maven, P::Linux, {".m2/wrapper/dists", {{{"MAVEN_USER_HOME", "wrapper/dists"}}}}, "Maven wrapper distributions", true},
    {K::Gradle, P::Linux, {".gradle/caches", {{{"GRADLE_USER_HOME", "caches"}}}}, "Gradle caches", true},
    {K::Gradle, P::Linux, {".gradle/wrapper/dists", {{{"GRADLE_USER_HOME", "wrapper/dists"}}}}, "Gradle wrapper distributions", true},
    // Poetry keeps the projects' virtual environments beside its caches: those are listed on
    // their own and not offered as harmless.
    {K::Poetry, P::Linux, {".cache/pypoetry/cache", {{{"POETRY_CACHE_DIR", "cache"}, xdg_cache("pypoetry/cache")}}}, "Poetry cache", true},
    {K::Poetry,
     P::Linux,
     {".cache/pypoetry/artifacts", {{{"POETRY_CACHE_DIR", "artifacts"}, xdg_cache("pypoetry/artifacts")}}},
     "Poetry artifacts",
     true},
    {K::Poetry,
     P::Linux,
     {".cache/pypoetry/virtualenvs", {{{"POETRY_VIRTUALENVS_PATH"}, {"POETRY_CACHE_DIR", "virtualenvs"}}}},
     "Poetry virtual environments",
     false},
    {K::Uv, P::Linux, {".cache/uv", {{{"UV_CACHE_DIR"}, xdg_cache("uv")}}}, "uv cache", true},
    // Environments may link into a package cache; `conda clean` knows which packages are unused.
    {K::Conda, P::Linux, {".conda/pkgs", {{{"CONDA_PKGS_DIRS", "", EnvForm::EachOfList}}}}, "Conda package cache", false},
    {K::Conda, P::Linux, {"miniconda3/pkgs"}, "Miniconda package cache", false},
    {K::Conda, P::Linux, {"anaconda3/pkgs"}, "Anaconda package cache", false},
    {K::Conda, P::Linux, {"miniforge3/pkgs"}, "Miniforge package cache", false},
    {K::Bun, P::Linux, {".bun/install/cache", {{{"BUN_INSTALL_CACHE_DIR"}, {"BUN_INSTALL", "install/cache"}}}}, "Bun cache", true},
    {K::Nuget, P::Linux, {".nuget/packages", {{{"NUGET_PACKAGES"}}}}, "NuGet packages", true},
    {K::Nuget, P::Linux, {".local/share/NuGet/http-cache", {{{"NUGET_HTTP_CACHE_PATH"}}}}, "NuGet HTTP cache", true},
    {K::Ccache, P::Linux, {".cache/ccache", {{{"CCACHE_DIR"}, xdg_cache("ccache")}}}, "ccache", true},
    // Where ccache 4 still looks first when it exists, for caches made by older versions.
    {K::Ccache, P::Linux, {".ccache"}, "ccache (legacy)", true},
};

struct ToolRow {
  PackageCacheTool tool;
  PackagePlatforms platforms;
  std::string_view which_target;
  std::string_view name;
  std::array<std::string_view, 6> command;  // argv, unused entries empty; none at all for cargo
};

constexpr ToolRow kToolRows[] = {
    {T::Npm, P::Both, "npm", "npm", {"npm", "cache", "clean", "--force"}},
    {T::Cargo, P::Both, "cargo", "Cargo", {}},
    {T::Homebrew, P::Both, "brew", "Homebrew", {"brew", "cleanup", "--prune=all"}},
    {T::Pip, P::Both, "pip3", "pip", {"pip", "cache", "purge"}},
    {T::Go, P::Linux, "go", "Go", {"go", "clean", "-cache", "-modcache"}},
    {T::Uv, P::Linux, "uv", "uv", {"uv", "cache", "clean"}},
    // Without --no-interaction poetry asks for a confirmation on a standard input that is empty.
    {T::Poetry, P::Linux, "poetry", "Poetry", {"poetry", "cache", "clear", "--all", ".", "--no-interaction"}},
    {T::Conda, P::Linux, "conda", "Conda", {"conda", "clean", "--all", "-y"}},
    {T::Bun, P::Linux, "bun", "Bun", {"bun", "pm", "cache", "rm"}},
    {T::Nuget, P::Linux, "dotnet", "NuGet", {"dotnet", "nuget", "locals", "global-packages", "--clear"}},
    {T::Ccache, P::Linux, "ccache", "ccache", {"ccache", "-C"}},
};

static_assert([] {
  for (size_t i = 0; i < std::size(kToolRows); ++i) {
    if (static_cast<size_t>(kToolRows[i].tool) != i) return false;
  }
  return true;
}());

constexpr std::array<PackageCacheTool, std::size(kToolRows)> kTools = [] {
  std::array<PackageCacheTool, std::size(kToolRows)> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = kToolRows[i].tool;
  return out;
}();
// The tools known on every system come first, so each platform's list is a prefix.
constexpr size_t kMacOSToolCount = 4;

// The folders a tool cleaner measures (and, for cargo, deletes), per platform, in table order.
struct ToolFolder {
  PackageCacheTool tool;
  PackagePlatforms platforms;
  PackagePlace place;
};

constexpr ToolFolder kToolFolders[] = {
    {T::Npm, P::MacOS, {".npm/_cacache"}},
    {T::Npm, P::MacOS, {".npm/_logs"}},
    {T::Npm, P::Linux, {".npm/_cacache", {{{"npm_config_cache", "_cacache"}, {"NPM_CONFIG_CACHE", "_cacache"}}}}},
    {T::Npm, P::Linux, {".npm/_logs", {{{"npm_config_cache", "_logs"}, {"NPM_CONFIG_CACHE", "_logs"}}}}},
    {T::Cargo, P::MacOS, {".cargo/registry/cache"}},
    {T::Cargo, P::MacOS, {".cargo/registry/src"}},
    {T::Cargo, P::MacOS, {".cargo/git/db"}},
    {T::Cargo, P::MacOS, {".cargo/git/checkouts"}},
    {T::Cargo, P::Linux, {".cargo/registry/cache", {{{"CARGO_HOME", "registry/cache"}}}}},
    {T::Cargo, P::Linux, {".cargo/registry/src", {{{"CARGO_HOME", "registry/src"}}}}},
    {T::Cargo, P::Linux, {".cargo/git/db", {{{"CARGO_HOME", "git/db"}}}}},
    {T::Cargo, P::Linux, {".cargo/git/checkouts", {{{"CARGO_HOME", "git/checkouts"}}}}},
    {T::Homebrew, P::MacOS, {"Library/Caches/Homebrew"}},
    {T::Homebrew, P::MacOS, {"/usr/local/Homebrew/Library/Taps"}},
    {T::Homebrew, P::Linux, {".cache/Homebrew", {{{"HOMEBREW_CACHE"}, xdg_cache("Homebrew")}}}},
    {T::Homebrew, P::Linux, {"/home/linuxbrew/.linuxbrew/Homebrew/Library/Taps", {{{"HOMEBREW_REPOSITORY", "Library/Taps"}}}}},
    {T::Pip, P::MacOS, {".cache/pip"}},
    {T::Pip, P::MacOS, {"Library/Caches/pip"}},
    {T::Pip, P::Linux, {".cache/pip", {{{"PIP_CACHE_DIR"}, xdg_cache("pip")}}}},
    {T::Go, P::Linux, {"go/pkg/mod", {{{"GOMODCACHE"}, {"GOPATH", "pkg/mod", EnvForm::FirstOfList}}}}},
    {T::Go, P::Linux, {".cache/go-build", {{{"GOCACHE"}, xdg_cache("go-build")}}}},
    {T::Uv, P::Linux, {".cache/uv", {{{"UV_CACHE_DIR"}, xdg_cache("uv")}}}},
    {T::Poetry, P::Linux, {".cache/pypoetry/cache", {{{"POETRY_CACHE_DIR", "cache"}, xdg_cache("pypoetry/cache")}}}},
    {T::Poetry, P::Linux, {".cache/pypoetry/artifacts", {{{"POETRY_CACHE_DIR", "artifacts"}, xdg_cache("pypoetry/artifacts")}}}},
    {T::Conda, P::Linux, {".conda/pkgs", {{{"CONDA_PKGS_DIRS", "", EnvForm::EachOfList}}}}},
    {T::Conda, P::Linux, {"miniconda3/pkgs"}},
    {T::Conda, P::Linux, {"anaconda3/pkgs"}},
    {T::Conda, P::Linux, {"miniforge3/pkgs"}},
    {T::Bun, P::Linux, {".bun/install/cache", {{{"BUN_INSTALL_CACHE_DIR"}, {"BUN_INSTALL", "install/cache"}}}}},
    {T::Nuget, P::Linux, {".nuget/packages", {{{"NUGET_PACKAGES"}}}}},
    {T::Ccache, P::Linux, {".cache/ccache", {{{"CCACHE_DIR"}, xdg_cache("ccache")}}}},
    {T::Ccache, P::Linux, {".ccache"}},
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

  // rustup's toolchains are listed before any location, whichever row names them.
  for (const auto& row : kLocations) {
    if (row.manager != kind || !row.toolchains || !on_current_platform(row.platforms)) continue;
    for (const auto& dir : resolve_package_place(home, row.place)) {
      if (status_readable(dir)) plan.toolchains = list_toolchains(dir);
    }
  }
  for (const auto& row : kLocations) {
    if (row.manager != kind || !on_current_platform(row.platforms)) continue;
    for (fs::path& raw : resolve_package_place(home, row.place)) {
      if (!status_readable(raw)) continue;
      std::string text = path_text(raw);
      add_location(plan, std::move(raw), std::move(text), row.description, row.safe_to_clean);
    }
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
  ToolAnswer<std::vector<GlobalPackage>> npm_packages;
  if (list_npm) npm_packages = wait_for_tool([timeout] { return npm_global_packages(timeout); });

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
    std::vector<SizedPlace> own;
    for (auto& l : plan.locations) {
      const uint64_t size = sizes[next++];
      own.push_back({l.raw.native(), size});
      info.cache_paths.push_back({std::move(l.text), size, std::move(l.description), l.safe_to_clean});
    }
    info.total_cache_size = count_once(own);
    out.push_back(std::move(info));
  }
  return out;
}

fs::path scan_home() { return home_dir().value_or(fs::path("/")); }

void print_running(std::FILE* out, const std::vector<std::string>& argv) {
  const bool colour = colour_wanted(out);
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

std::span<const PackageManagerKind> package_manager_kinds() {
  const bool linux = platform().kind() == PlatformKind::Linux;
  return std::span<const PackageManagerKind>(kKinds).first(linux ? kKinds.size() : kMacOSManagerCount);
}

std::string_view package_manager_id(PackageManagerKind kind) { return manager_row(kind).id; }

Result<PackageManagerKind> package_manager_from_id(std::string_view text) {
  // ASCII lower-casing is enough: no other character lower-cases to a letter of these
  // identifiers.
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const PackageManagerKind kind : package_manager_kinds()) {
    if (package_manager_id(kind) == lower) return kind;
  }
  return fail("Unknown package manager: " + std::string(text));
}

bool package_manager_installed(PackageManagerKind kind) {
  for (std::string_view exe : manager_row(kind).executables) {
    if (!exe.empty() && is_installed(exe)) return true;
  }
  return false;
}

std::span<const PackageCacheLocation> package_cache_locations() { return kLocations; }

std::vector<fs::path> resolve_package_place(const fs::path& home, const PackagePlace& place) {
  for (const EnvOverride& o : place.env) {
    if (o.var.empty()) continue;
    const char* value = std::getenv(std::string(o.var).c_str());
    if (value == nullptr) continue;
    std::vector<std::string_view> entries;
    const std::string_view text(value);
    if (o.form == EnvForm::Path) {
      entries.push_back(text);
    } else {
      const char sep = o.form == EnvForm::FirstOfList ? ':' : ',';
      for (size_t begin = 0; begin <= text.size();) {
        size_t end = text.find(sep, begin);
        if (end == std::string_view::npos) end = text.size();
        entries.push_back(trim(text.substr(begin, end - begin)));
        begin = end + 1;
      }
      if (o.form == EnvForm::FirstOfList) entries.resize(1);
    }
    std::vector<fs::path> out;
    for (std::string_view e : entries) {
      if (!e.starts_with('/')) continue;
      fs::path p(tidy_path(e));
      if (!o.suffix.empty()) p /= o.suffix;
      out.push_back(std::move(p));
    }
    // A variable that names no usable folder is as good as unset: the tool falls back as well.
    if (!out.empty()) return out;
  }
  if (place.path.starts_with('/')) return {fs::path(place.path)};
  return {home / place.path};
}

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
  Json j = {{"path", path}, {"bytes_freed", bytes_freed}, {"success", success}, {"message", message}};
  // Said only when it happened: every other answer keeps its shape.
  if (moved_to_trash) j["moved_to_trash"] = true;
  return j;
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
  const auto platform_kinds = package_manager_kinds();
  std::vector<PackageManagerKind> kinds(platform_kinds.begin(), platform_kinds.end());
  auto plans = concurrent_map(kinds, [&](PackageManagerKind k) { return plan_manager(home, k, tool_timeout); });

  PackageScanResult result;
  result.managers = measure(std::move(plans), tool_timeout);
  // Managers may share places too (a cache variable pointed inside another tool's folder).
  std::vector<SizedPlace> listed;
  for (const auto& m : result.managers) {
    for (const auto& p : m.cache_paths) listed.push_back({p.path, p.size_bytes});
  }
  result.total_cache_size = count_once(listed);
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
    // A preview refuses the system's things as the clean would, and measures "link/" as the
    // link the clean removes.
    if (auto ours = check_not_system(path); !ours) {
      out.message = ours.error();
      return out;
    }
    out.bytes_freed = removal_size(fs::path(tidy_path(out.path))).value_or(0);
    out.success = true;
    out.message = "Would free " + std::to_string(out.bytes_freed) + " bytes";
    return out;
  }
  if (auto allowed = check_deletion_allowed(path); !allowed) {
    out.message = allowed.error();
    return out;
  }
  const bool trash = configured_use_trash();
  auto removed = remove_path(path, {.dry_run = false, .use_trash = trash});
  if (!removed) {
    out.message = removed.error();
    return out;
  }
  out.bytes_freed = *removed;
  out.moved_to_trash = trash;
  out.success = true;
  out.message = "Cache cleaned successfully";
  return out;
}

// ---------------------------------------------------------------------------------------------

std::span<const PackageCacheTool> package_cache_tools() {
  const bool linux = platform().kind() == PlatformKind::Linux;
  return std::span<const PackageCacheTool>(kTools).first(linux ? kTools.size() : kMacOSToolCount);
}

std::string_view package_cache_tool_name(PackageCacheTool tool) { return tool_row(tool).name; }

std::string_view package_cache_tool_which_target(PackageCacheTool tool) { return tool_row(tool).which_target; }

std::vector<std::string> package_cache_tool_command(PackageCacheTool tool) {
  std::vector<std::string> argv;
  for (std::string_view a : tool_row(tool).command) {
    if (!a.empty()) argv.emplace_back(a);
  }
  return argv;
}

std::vector<fs::path> package_cache_places(const fs::path& home) {
  std::vector<fs::path> out;
  for (const auto& row : package_cache_locations()) {
    if (!on_current_platform(row.platforms)) continue;
    for (auto& p : resolve_package_place(home, row.place)) out.push_back(std::move(p));
  }
  return out;
}

std::vector<fs::path> package_cache_tool_folders(PackageCacheTool tool) {
  std::vector<fs::path> out;
  // Without a home folder there is no user's setup to measure, so the absolute Homebrew folder
  // is left out as well.
  const auto home = home_dir();
  if (!home) return out;
  for (const auto& f : kToolFolders) {
    if (f.tool != tool || !on_current_platform(f.platforms)) continue;
    for (auto& p : resolve_package_place(*home, f.place)) out.push_back(std::move(p));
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
  if (!on_current_platform(row.platforms)) {
    return single_error(std::string(row.name) + " cache cleaning is not available on " +
                        (platform().kind() == PlatformKind::Linux ? "Linux" : "macOS"));
  }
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
