// Package manager caches: the location table on a fixture home, installed detection through
// PATH, the global packages of npm and rustup, the folder `yarn cache dir` names, cleaning one
// chosen path, and the tool cleaner with fake package tools that record how they were called.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "deletion/clean_result.h"
#include "config/config.h"
#include "fixture.h"
#include "caches/packages/packages.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using test::save_use_trash;
using test::Capture;
using test::captured;
using test::exists_here;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;


// A file of exactly `n` bytes.
void bytes(const fs::path& p, size_t n) { write_file(p, std::string(n, 'x')); }

// A fixture home, and a PATH holding only the fake tools of the test: the real machine may have
// npm, pip or cargo installed, and they must not take part. The fakes use shell built-ins and
// absolute paths only.
class PackagesTest : public ::testing::Test {
 protected:
  TempDir home;
  TempDir bin;
  TempDir logs;
  ScopedEnv env_home{"HOME", home.path().string()};
  ScopedEnv env_path{"PATH", bin.path().string()};
  ScopedEnv env_platform{"BRIMLOCK_PLATFORM", "macos"};

  // A fake tool on PATH: appends its arguments as one line to its log, then runs `body`.
  void fake(const std::string& name, const std::string& body = "") {
    write_script(bin / name, "echo \"$*\" >> '" + (logs / name).string() + "'\n" + body);
  }
  // Every call of a fake, one line each; empty when it never ran.
  std::string calls(const std::string& name) const {
    return exists_here(logs / name) ? read_file(logs / name) : std::string();
  }
  std::string at(std::string_view rel) const { return (home / rel).string(); }
};

const PackageManagerInfo& manager_of(const PackageScanResult& r, PackageManagerKind kind) {
  return r.managers.at(static_cast<size_t>(kind));
}

// ---------------------------------------------------------------------------------------------

using PackageScan = PackagesTest;

// Every row of the location table, created with its own byte count, reported under its manager
// in table order with the exact description and flag; nested rows are each sized in full but
// count once in the totals (the Go modules cache lies in go/pkg, the Homebrew downloads in the
// Homebrew cache).
TEST_F(PackageScan, ReportsEveryLocationOfTheTableWithItsSize) {
  struct Row {
    const char* manager;
    const char* rel;
    const char* description;
    bool safe;
  };
  const std::vector<Row> table = {
      {"npm", ".npm", "npm cache", true},
      {"npm", "node_modules", "Global node_modules (unusual location)", false},
      {"yarn", ".yarn/cache", "Yarn cache", true},
      {"yarn", ".cache/yarn", "Yarn berry cache", true},
      {"pnpm", ".local/share/pnpm/store", "pnpm store", false},
      {"pnpm", ".pnpm-store", "pnpm store (alt)", false},
      {"pip", "Library/Caches/pip", "pip cache", true},
      {"pip", ".cache/pip", "pip cache (Linux style)", true},
      {"cargo", ".cargo/registry", "Cargo registry (crates index + cache)", true},
      {"cargo", ".cargo/git", "Cargo git dependencies", true},
      {"rustup", ".rustup/toolchains", "Rust toolchains", false},
      {"rustup", ".rustup/downloads", "Rustup downloads cache", true},
      {"go", "go/pkg/mod/cache", "Go modules cache", true},
      {"go", "go/pkg", "Go packages", false},
      {"gem", ".gem", "Ruby gems", false},
      {"brew", "Library/Caches/Homebrew", "Homebrew cache", true},
      {"brew", "Library/Caches/Homebrew/downloads", "Homebrew downloads", true},
      {"composer", ".composer/cache", "Composer cache", true},
      {"composer", "Library/Caches/composer", "Composer cache (macOS)", true},
  };
  // Row i holds one file of 100 + i bytes directly inside it.
  for (size_t i = 0; i < table.size(); ++i) bytes(home / table[i].rel / "f", 100 + i);
  bytes(home / ".npm/_cacache/a/b/deep", 5);  // sizes are full walks, not one level
  auto own = [](size_t i) -> uint64_t { return 100 + i; };
  std::vector<uint64_t> expected_size(table.size());
  for (size_t i = 0; i < table.size(); ++i) expected_size[i] = own(i);
  expected_size[0] += 5;
  expected_size[13] += own(12);  // go/pkg holds the modules cache
  expected_size[15] += own(16);  // the Homebrew cache holds its downloads
  auto counted = [](size_t i) { return i != 12 && i != 16; };  // already inside another row

  const auto result = scan_packages();

  ASSERT_EQ(result.managers.size(), 10u);
  uint64_t grand_total = 0;
  size_t row = 0;
  for (const auto kind : package_manager_kinds()) {
    const auto& m = manager_of(result, kind);
    SCOPED_TRACE(std::string(package_manager_id(kind)));
    EXPECT_EQ(m.manager, kind);
    EXPECT_FALSE(m.is_installed);
    EXPECT_TRUE(m.global_packages.empty());  // no npm to ask, no toolchain folders
    uint64_t total = 0;
    json expected = json::array();
    for (; row < table.size() && package_manager_id(kind) == table[row].manager; ++row) {
      expected.push_back({{"path", at(table[row].rel)},
                          {"size_bytes", expected_size[row]},
                          {"description", table[row].description},
                          {"safe_to_clean", table[row].safe}});
      if (counted(row)) total += expected_size[row];
    }
    EXPECT_EQ(m.to_json()["cache_paths"].dump(), expected.dump());
    EXPECT_EQ(m.total_cache_size, total);
    grand_total += total;
  }
  EXPECT_EQ(row, table.size());
  EXPECT_EQ(result.total_cache_size, grand_total);

  // Scanning a single manager agrees with the full scan.
  const auto go = scan_manager(home.path(), PackageManagerKind::Go);
  EXPECT_EQ(go.to_json().dump(), manager_of(result, PackageManagerKind::Go).to_json().dump());
  EXPECT_EQ(go.to_json().dump(),
            json({{"manager", "go"},
                  {"cache_paths",
                   {{{"path", at("go/pkg/mod/cache")}, {"size_bytes", 112}, {"description", "Go modules cache"}, {"safe_to_clean", true}},
                    {{"path", at("go/pkg")}, {"size_bytes", 225}, {"description", "Go packages"}, {"safe_to_clean", false}}}},
                  {"total_cache_size", 225},
                  {"global_packages", json::array()},
                  {"is_installed", false}})
                .dump());
  // Scanning only measures.
  EXPECT_TRUE(exists_here(home / "go/pkg/mod/cache/f"));
}

TEST_F(PackageScan, NothingInstalledAndNoFoldersStillListsAllTenManagers) {
  const auto j = scan_packages().to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"managers", "total_cache_size", "scan_duration_ms"}));
  EXPECT_EQ(j["total_cache_size"], 0);
  std::vector<std::string> ids;
  for (const auto& m : j["managers"]) {
    ids.push_back(m["manager"]);
    const json empty = {{"manager", m["manager"]},
                        {"cache_paths", json::array()},
                        {"total_cache_size", 0},
                        {"global_packages", json::array()},
                        {"is_installed", false}};
    EXPECT_EQ(m.dump(), empty.dump());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"npm", "yarn", "pnpm", "pip", "cargo", "rustup", "go", "gem", "brew",
                                           "composer"}));
  EXPECT_TRUE(get_installed_package_managers().empty());
}

TEST_F(PackageScan, LinkedLocationsAreFollowedAndDanglingOnesAreAbsent) {
  TempDir elsewhere;
  bytes(elsewhere / "gems/a.gem", 7);
  fs::create_directory_symlink(elsewhere / "gems", home / ".gem");
  make_dir(home / ".composer");
  fs::create_directory_symlink(elsewhere / "gone", home / ".composer/cache");

  const auto gem = scan_manager(home.path(), PackageManagerKind::Gem);
  ASSERT_EQ(gem.cache_paths.size(), 1u);
  EXPECT_EQ(gem.cache_paths[0].path, at(".gem"));
  EXPECT_EQ(gem.cache_paths[0].size_bytes, 7u);
  EXPECT_TRUE(scan_manager(home.path(), PackageManagerKind::Composer).cache_paths.empty());
}

// Which managers count as installed is decided by the PATH directories alone.
TEST_F(PackageScan, InstalledManagersAreThoseWithAnExecutableOnThePath) {
  struct Case {
    const char* name;
    std::vector<std::string> executables;      // in the second PATH directory
    std::vector<std::string> not_executables;  // plain files and folders there
    std::vector<std::string> installed;
  };
  const std::vector<Case> cases = {
      {"only pip, no pip3", {"pip"}, {}, {"pip"}},
      {"only pip3", {"pip3"}, {}, {"pip"}},
      {"not executable or a folder", {}, {"cargo", "go/"}, {}},
      {"all ten",
       {"npm", "yarn", "pnpm", "pip3", "cargo", "rustup", "go", "gem", "brew", "composer"},
       {},
       {"npm", "yarn", "pnpm", "pip", "cargo", "rustup", "go", "gem", "brew", "composer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir first, second;
    for (const auto& e : c.executables) write_script(second / e, "exit 0\n");
    for (const auto& f : c.not_executables) {
      if (f.back() == '/') {
        make_dir(second / f);
      } else {
        write_file(second / f, "#!/bin/sh\n");
      }
    }
    ScopedEnv path{"PATH", first.path().string() + ":" + second.path().string()};
    EXPECT_EQ(get_installed_package_managers(), c.installed);
    for (const auto kind : package_manager_kinds()) {
      const bool listed = std::find(c.installed.begin(), c.installed.end(), package_manager_id(kind)) != c.installed.end();
      EXPECT_EQ(package_manager_installed(kind), listed) << package_manager_id(kind);
    }
  }
}

TEST_F(PackageScan, ManagerNamesMatchInAnyLetterCase) {
  bytes(home / ".npm/x", 3);
  for (const char* text : {"npm", "NPM", "nPm"}) {
    const auto info = scan_package_manager(text);
    ASSERT_TRUE(info) << text;
    EXPECT_EQ(info->manager, PackageManagerKind::Npm);
    ASSERT_EQ(info->cache_paths.size(), 1u);
    EXPECT_EQ(info->cache_paths[0].size_bytes, 3u);
  }
  EXPECT_EQ(package_manager_from_id("COMPOSER").value(), PackageManagerKind::Composer);
  for (const char* text : {"bower", "Yarn2", "", " npm", "homebrew"}) {
    const auto info = scan_package_manager(text);
    ASSERT_FALSE(info) << text;
    EXPECT_EQ(info.error(), std::string("Unknown package manager: ") + text);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(NpmGlobalPackages, ParsesTheDependenciesObject) {
  struct Case {
    const char* name;
    std::string output;
    std::string expected;  // JSON array of the packages
  };
  const std::vector<Case> cases = {
      {"sorted by bytes, versions kept or null",
       R"({"version":"x","name":"lib","dependencies":{"zed":{"version":"1.0.0"},"@scope/cli":{"version":"2.1.0"},
           "Abc":{"resolved":"file:..."},"é":{"version":3},"npm":{"version":"10.2.4","overridden":false}}})",
       R"([{"name":"@scope/cli","version":"2.1.0","size_bytes":null},{"name":"Abc","version":null,"size_bytes":null},)"
       R"({"name":"npm","version":"10.2.4","size_bytes":null},{"name":"zed","version":"1.0.0","size_bytes":null},)"
       R"({"name":"é","version":null,"size_bytes":null}])"},
      {"empty dependencies", R"({"dependencies":{}})", "[]"},
      {"no dependencies member", R"({"name":"lib"})", "[]"},
      {"dependencies not an object", R"({"dependencies":["a","b"]})", "[]"},
      {"not JSON", "npm ERR! code ELSPROBLEMS", "[]"},
      {"truncated JSON", R"({"dependencies":{"a":{"version":"1"})", "[]"},
      {"a JSON array", R"([{"dependencies":{"a":{}}}])", "[]"},
      {"not UTF-8", "{\"dependencies\":{\"a\xff\":{\"version\":\"1\"}}}", "[]"},
      {"empty output", "", "[]"},
  };
  for (const auto& c : cases) {
    json got = json::array();
    for (const auto& p : parse_npm_global_packages(c.output)) got.push_back(p.to_json());
    EXPECT_EQ(got.dump(), c.expected) << c.name;
  }
}

using NpmScan = PackagesTest;

TEST_F(NpmScan, AsksNpmWhenInstalledWhateverItsExitStatus) {
  fake("npm", R"(echo '{"dependencies":{"typescript":{"version":"5.4.2"},"eslint":{}}}'
exit 1
)");
  bytes(home / ".npm/_cacache/x", 9);
  const auto npm = scan_manager(home.path(), PackageManagerKind::Npm);
  EXPECT_EQ(calls("npm"), "ls -g --depth=0 --json\n");
  EXPECT_TRUE(npm.is_installed);
  EXPECT_EQ(json(npm.to_json()["global_packages"]).dump(),
            R"([{"name":"eslint","version":null,"size_bytes":null},{"name":"typescript","version":"5.4.2","size_bytes":null}])");
  ASSERT_EQ(npm.cache_paths.size(), 1u);
  EXPECT_EQ(npm.cache_paths[0].size_bytes, 9u);
}

// npm writes a debug log of each run into its cache folder unless told otherwise; like the real
// one, the fake writes where npm_config_logs_dir says, else into ~/.npm/_logs. A scan must not
// measure the traces of its own npm run, nor leave them behind.
TEST_F(NpmScan, ItsOwnNpmRunLeavesNoLogInTheCacheItMeasures) {
  fake("npm", "dir=\"${npm_config_logs_dir:-$HOME/.npm/_logs}\"\n/bin/mkdir -p \"$dir\"\n"
              "printf '%0500d' 0 > \"$dir/debug-0.log\"\n"
              "echo \"$dir\" > '" + (logs / "npm.logdir").string() + "'\n"
              "echo '{\"dependencies\":{}}'\n");
  bytes(home / ".npm/_cacache/x", 9);
  const auto npm = scan_manager(home.path(), PackageManagerKind::Npm);
  ASSERT_EQ(npm.cache_paths.size(), 1u);
  EXPECT_EQ(npm.cache_paths[0].size_bytes, 9u);
  EXPECT_FALSE(exists_here(home / ".npm/_logs"));
  const std::string scratch(test::read_file(logs / "npm.logdir"));
  EXPECT_FALSE(scratch.starts_with(home.path().string())) << scratch;
  EXPECT_FALSE(exists_here(scratch.substr(0, scratch.size() - 1)));  // removed after the run
}

TEST_F(NpmScan, FailingMissingOrHungNpmAddsNoPackages) {
  bytes(home / ".npm/x", 4);
  struct Case {
    const char* name;
    std::optional<std::string> script;  // nothing: npm is not on PATH
    bool installed;
  };
  const std::vector<Case> cases = {
      {"not installed", std::nullopt, false},
      {"prints an error", "echo 'npm ERR! something' >&2\necho 'not json'\nexit 1\n", true},
      // A complete list printed before hanging must not count: the run never finished.
      {"hangs", "echo '{\"dependencies\":{\"a\":{\"version\":\"1\"}}}'\nexec /bin/sleep 30\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bin / "npm");
    if (c.script) fake("npm", *c.script);
    const auto npm = scan_manager(home.path(), PackageManagerKind::Npm, 300ms);
    EXPECT_EQ(npm.is_installed, c.installed);
    EXPECT_TRUE(npm.global_packages.empty());
    ASSERT_EQ(npm.cache_paths.size(), 1u);  // the cache is reported either way
    EXPECT_EQ(npm.total_cache_size, 4u);
  }
  // npm found on PATH but impossible to start.
  write_file(bin / "npm", "#!/nonexistent/interpreter\n");
  fs::permissions(bin / "npm", fs::perms::owner_all);
  const auto npm = scan_manager(home.path(), PackageManagerKind::Npm);
  EXPECT_TRUE(npm.is_installed);
  EXPECT_TRUE(npm.global_packages.empty());
}

// ---------------------------------------------------------------------------------------------

using YarnScan = PackagesTest;

TEST_F(YarnScan, AddsTheFolderYarnNamesOnceAndOnlyWhenItExists) {
  bytes(home / ".yarn/cache/a", 10);
  bytes(home / ".cache/yarn/b", 20);
  TempDir other;
  bytes(other / "yarn-v6/c", 30);
  struct Case {
    const char* name;
    std::string printed;
    std::vector<std::string> paths;
  };
  const std::string fixed_a = at(".yarn/cache"), fixed_b = at(".cache/yarn");
  const std::string extra = (other / "yarn-v6").string();
  const std::vector<Case> cases = {
      {"another folder", "  " + extra + "\n", {fixed_a, fixed_b, extra}},
      {"a fixed location, written differently", home.path().string() + "//.cache/yarn/\n", {fixed_a, fixed_b}},
      {"a missing folder", (other / "nope").string() + "\n", {fixed_a, fixed_b}},
      {"nothing", "", {fixed_a, fixed_b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(logs / "yarn");
    fake("yarn", "printf '%s' '" + c.printed + "'\nexit 2\n");
    const auto yarn = scan_manager(home.path(), PackageManagerKind::Yarn);
    EXPECT_EQ(calls("yarn"), "cache dir\n");
    std::vector<std::string> paths;
    for (const auto& p : yarn.cache_paths) paths.push_back(p.path);
    EXPECT_EQ(paths, c.paths);
    const uint64_t total = c.paths.size() == 3 ? 60 : 30;
    EXPECT_EQ(yarn.total_cache_size, total);
    if (c.paths.size() == 3) {
      EXPECT_EQ(yarn.cache_paths[2].to_json().dump(),
                json({{"path", extra}, {"size_bytes", 30}, {"description", "Yarn cache (from yarn cache dir)"},
                      {"safe_to_clean", true}})
                    .dump());
    }
  }
  // Without yarn on PATH only the fixed locations are reported, and nothing is started.
  fs::remove(bin / "yarn");
  fs::remove(logs / "yarn");
  const auto yarn = scan_manager(home.path(), PackageManagerKind::Yarn);
  EXPECT_FALSE(yarn.is_installed);
  EXPECT_EQ(yarn.cache_paths.size(), 2u);
  EXPECT_EQ(calls("yarn"), "");
}

// ---------------------------------------------------------------------------------------------

using RustupScan = PackagesTest;

TEST_F(RustupScan, ToolchainFoldersAreGlobalPackagesEvenWithoutRustup) {
  const fs::path tc = home / ".rustup/toolchains";
  bytes(tc / "stable-aarch64-apple-darwin/lib/librustc.dylib", 1000);
  bytes(tc / "stable-aarch64-apple-darwin/bin/cargo", 24);
  bytes(tc / "nightly/bin/rustc", 50);
  bytes(tc / "settings.toml", 7);  // a file, not a toolchain
  bytes(tc / "bad\xff/bin/rustc", 3);
  TempDir linked;
  bytes(linked / "beta/bin/rustc", 70);
  fs::create_directory_symlink(linked / "beta", tc / "beta");
  bytes(home / ".rustup/downloads/part", 11);

  const auto rustup = scan_manager(home.path(), PackageManagerKind::Rustup);
  EXPECT_FALSE(rustup.is_installed);

  auto packages = rustup.global_packages;
  std::sort(packages.begin(), packages.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  json got = json::array();
  for (const auto& p : packages) got.push_back(p.to_json());
  EXPECT_EQ(got.dump(), json::parse(R"([{"name":"bad\ufffd","version":null,"size_bytes":3},
                                        {"name":"beta","version":null,"size_bytes":70},
                                        {"name":"nightly","version":null,"size_bytes":50},
                                        {"name":"stable-aarch64-apple-darwin","version":null,"size_bytes":1024}])")
                            .dump());
  // The folder itself does not follow the link inside it.
  ASSERT_EQ(rustup.cache_paths.size(), 2u);
  EXPECT_EQ(rustup.cache_paths[0].path, tc.string());
  EXPECT_EQ(rustup.cache_paths[0].size_bytes, 1000u + 24 + 50 + 7 + 3);
  EXPECT_EQ(rustup.cache_paths[1].description, "Rustup downloads cache");
  EXPECT_EQ(rustup.total_cache_size, 1084u + 11);
}

// ---------------------------------------------------------------------------------------------

using CleanPackageCache = PackagesTest;

TEST_F(CleanPackageCache, MissingPathAndDryRunChangeNothing) {
  const std::string missing = at(".npm/nothing-here");
  EXPECT_EQ(clean_package_cache(missing, false).to_json().dump(),
            json({{"path", missing}, {"bytes_freed", 0}, {"success", true}, {"message", "Path does not exist"}}).dump());
  EXPECT_EQ(clean_package_cache("", true).message, "Path does not exist");

  bytes(home / "Library/Caches/pip/ten", 10);
  bytes(home / ".npm/_cacache/a/b", 300);
  bytes(home / ".npm/_logs/c", 12);
  const std::string file = at("Library/Caches/pip/ten");
  EXPECT_EQ(clean_package_cache(file, true).to_json().dump(),
            json({{"path", file}, {"bytes_freed", 10}, {"success", true}, {"message", "Would free 10 bytes"}}).dump());
  const auto dir = clean_package_cache(at(".npm"), true);
  EXPECT_EQ(dir.bytes_freed, 312u);
  EXPECT_EQ(dir.message, "Would free 312 bytes");
  EXPECT_EQ(read_file(home / "Library/Caches/pip/ten"), std::string(10, 'x'));
  EXPECT_TRUE(exists_here(home / ".npm/_cacache/a/b"));
}

TEST_F(CleanPackageCache, RealRunRemovesThePathAndLeavesItsNeighbours) {
  save_use_trash(false);
  bytes(home / ".cargo/registry/cache/a.crate", 400);
  bytes(home / ".cargo/registry/index/config.json", 20);
  bytes(home / ".cargo/git/db/x", 5);
  const std::string path = at(".cargo/registry");
  EXPECT_EQ(clean_package_cache(path, false).to_json().dump(),
            json({{"path", path}, {"bytes_freed", 420}, {"success", true}, {"message", "Cache cleaned successfully"}}).dump());
  EXPECT_FALSE(exists_here(home / ".cargo/registry"));
  EXPECT_EQ(read_file(home / ".cargo/git/db/x"), "xxxxx");
  EXPECT_EQ(calls("osascript"), "");  // the Trash was off
}

TEST_F(CleanPackageCache, RefusedPathIsAnsweredInTheRecord) {
  save_use_trash(false);
  bytes(home / ".npm/a", 3);
  const std::string real = fs::canonical(home.path()).string();
  const auto refused = clean_package_cache(home.path().string(), false);
  EXPECT_EQ(refused.to_json().dump(),
            json({{"path", home.path().string()},
                  {"bytes_freed", 0},
                  {"success", false},
                  {"message", "refusing to delete " + real + ": it is or contains the protected path " + real}})
                .dump());
  EXPECT_TRUE(exists_here(home / ".npm/a"));
}

// With the Trash on (also when the configuration cannot be read) the Finder is asked, and its
// failure is reported in the record with nothing counted.
TEST_F(CleanPackageCache, TrashGoesThroughTheFinder) {
  bytes(home / ".gem/specs/a", 6);
  struct Case {
    const char* name;
    const char* config;  // nullptr: no configuration file
    int finder_status;
  };
  for (const Case c : {Case{"no configuration", nullptr, 0}, Case{"unreadable configuration", "cleanup = [\n", 0},
                       Case{"Finder fails", nullptr, 1}}) {
    SCOPED_TRACE(c.name);
    fs::remove(home / ".brimlock/config.toml");
    if (c.config) write_file(home / ".brimlock/config.toml", c.config);
    fs::remove(logs / "osascript");
    fake("osascript", c.finder_status ? "echo 'Finder got an error' >&2\nexit 1\n" : "exit 0\n");
    const auto out = clean_package_cache(at(".gem/specs"), false);
    EXPECT_NE(calls("osascript").find("POSIX file \"" + at(".gem/specs") + "\""), std::string::npos);
    EXPECT_EQ(out.success, c.finder_status == 0);
    EXPECT_EQ(out.bytes_freed, c.finder_status == 0 ? 6u : 0u);
    if (c.finder_status == 0) {
      EXPECT_EQ(out.message, "Cache cleaned successfully");
    } else {
      EXPECT_NE(out.message.find("Finder got an error"), std::string::npos) << out.message;
    }
    EXPECT_TRUE(exists_here(home / ".gem/specs/a"));  // the fake Finder moved nothing
  }
}

// ---------------------------------------------------------------------------------------------

// A `which` that knows only the listed programs, recording what it was asked.
std::string which_knowing(const std::vector<std::string>& names) {
  std::string pattern;
  for (const auto& n : names) pattern += (pattern.empty() ? "" : "|") + n;
  return "case \"$1\" in " + pattern + ") echo \"/opt/fake/$1\"; exit 0;; *) exit 1;; esac\n";
}

CacheCleanOptions options(bool dry_run, bool verbose = false, bool use_trash = false) {
  CacheCleanOptions o;
  o.dry_run = dry_run;
  o.verbose = verbose;
  o.use_trash = use_trash;
  return o;
}

using CleanToolCache = PackagesTest;

TEST_F(CleanToolCache, ToolThatWhichDoesNotFindIsNotInstalled) {
  struct Case {
    PackageCacheTool tool;
    const char* target;
    const char* message;
  };
  const std::vector<Case> cases = {{PackageCacheTool::Npm, "npm", "npm is not installed"},
                                   {PackageCacheTool::Cargo, "cargo", "Cargo is not installed"},
                                   {PackageCacheTool::Homebrew, "brew", "Homebrew is not installed"},
                                   {PackageCacheTool::Pip, "pip3", "pip is not installed"}};
  bytes(home / ".cargo/registry/cache/a", 5);
  // The tools are all on PATH, but only `which` decides; here it knows none of them ("pip"
  // is not enough for the pip cleaner).
  for (const char* t : {"npm", "cargo", "brew", "pip", "pip3"}) fake(t);
  fake("which", which_knowing({"pip"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove(logs / "which");
    const auto r = clean_tool_cache(c.tool, options(false));
    EXPECT_EQ(r.to_json().dump(), json({{"items_removed", 0}, {"bytes_freed", 0}, {"errors", {c.message}},
                                        {"removed_paths", json::array()}})
                                      .dump());
    EXPECT_EQ(calls("which"), std::string(c.target) + "\n");
  }
  for (const char* t : {"npm", "cargo", "brew", "pip", "pip3"}) EXPECT_EQ(calls(t), "") << t;
  EXPECT_TRUE(exists_here(home / ".cargo/registry/cache/a"));

  // No `which` at all.
  fs::remove(bin / "which");
  EXPECT_EQ(clean_tool_cache(PackageCacheTool::Npm, options(false)).errors,
            std::vector<std::string>{"npm is not installed"});
}

// The manager's own command runs with exactly its arguments, and the answer is what the measured
// folders shrank by; other content of the cache folder does not count.
TEST_F(CleanToolCache, CleaningCommandsReportWhatTheirFoldersShrankBy) {
  fake("which", which_knowing({"npm", "brew", "pip3"}));
  bytes(home / ".npm/_cacache/content/big", 700);
  bytes(home / ".npm/_logs/debug.log", 30);
  bytes(home / ".npm/other/keep", 9000);
  bytes(home / "Library/Caches/Homebrew/wget.bottle", 50);
  bytes(home / "Library/Caches/pip/http/a", 80);
  bytes(home / "Library/Caches/pip/wheels/b", 20);

  struct Case {
    PackageCacheTool tool;
    const char* program;
    const char* args;
    std::string body;
    uint64_t freed;
  };
  const std::vector<Case> cases = {
      // Frees the content cache only.
      {PackageCacheTool::Npm, "npm", "cache clean --force\n", "/bin/rm -r '" + at(".npm/_cacache") + "'\n", 700},
      // Grows its cache while cleaning: nothing freed, still one item.
      {PackageCacheTool::Homebrew, "brew", "cleanup --prune=all\n",
       "printf 'abc' >> '" + at("Library/Caches/Homebrew/wget.bottle") + "'\n", 0},
      // `which pip3`, then the program `pip`; it frees 80 bytes but starts the other folder,
      // which must count in the size after.
      {PackageCacheTool::Pip, "pip", "cache purge\n",
       "/bin/rm -r '" + at("Library/Caches/pip/http") + "'\n/bin/mkdir -p '" + at(".cache/pip") + "'\nprintf '123456789012345' > '" +
           at(".cache/pip/new") + "'\n",
       65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    fake(c.program, c.body);
    const auto r = clean_tool_cache(c.tool, options(false));
    EXPECT_EQ(calls(c.program), c.args);
    EXPECT_EQ(r.to_json().dump(), json({{"items_removed", 1}, {"bytes_freed", c.freed}, {"errors", json::array()},
                                        {"removed_paths", json::array()}})
                                      .dump());
  }
  EXPECT_EQ(calls("pip3"), "");
  EXPECT_EQ(calls("which"), "npm\nbrew\npip3\n");
  EXPECT_FALSE(exists_here(home / ".npm/_cacache"));
  EXPECT_EQ(read_file(home / ".npm/_logs/debug.log").size(), 30u);
  EXPECT_EQ(read_file(home / ".npm/other/keep").size(), 9000u);
  EXPECT_EQ(read_file(home / "Library/Caches/pip/wheels/b").size(), 20u);
}

TEST_F(CleanToolCache, DryRunReportsTheCurrentSizeAndRunsNothing) {
  fake("which", which_knowing({"npm", "brew", "pip3"}));
  for (const char* t : {"npm", "brew", "pip"}) fake(t);
  bytes(home / ".npm/_cacache/a", 700);
  bytes(home / ".npm/_logs/b", 30);
  bytes(home / "Library/Caches/Homebrew/c", 50);
  struct Case {
    PackageCacheTool tool;
    uint64_t size;
  };
  // pip has no folders here at all: still one item, of 0 bytes.
  for (const auto c : {Case{PackageCacheTool::Npm, 730}, Case{PackageCacheTool::Homebrew, 50}, Case{PackageCacheTool::Pip, 0}}) {
    const auto r = clean_tool_cache(c.tool, options(true));
    EXPECT_EQ(r.items_removed, 1u);
    EXPECT_EQ(r.bytes_freed, c.size);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.removed_paths.empty());
  }
  for (const char* t : {"npm", "brew", "pip"}) EXPECT_EQ(calls(t), "") << t;
  EXPECT_TRUE(exists_here(home / ".npm/_cacache/a"));
}

TEST_F(CleanToolCache, CommandFailuresAreReportedAndCountNothing) {
  fake("which", which_knowing({"npm", "brew", "pip3"}));
  bytes(home / ".npm/_cacache/a", 700);
  bytes(home / "Library/Caches/Homebrew/c", 50);

  fake("npm", "printf 'npm ERR! code EPERM\\n\\377' >&2\nexit 243\n");
  EXPECT_EQ(clean_tool_cache(PackageCacheTool::Npm, options(false)).to_json().dump(),
            json({{"items_removed", 0}, {"bytes_freed", 0}, {"errors", {"Command failed: npm ERR! code EPERM\n\xEF\xBF\xBD"}},
                  {"removed_paths", json::array()}})
                .dump());

  // A cleaning command that hangs is stopped, and its run counts as failed.
  fake("brew", "exec /bin/sleep 30\n");
  EXPECT_EQ(clean_tool_cache(PackageCacheTool::Homebrew, options(false), {}, 300ms).errors,
            std::vector<std::string>{"Command failed: timed out after 300 milliseconds"});

  // `which` knows pip3, but there is no `pip` to run.
  const auto pip = clean_tool_cache(PackageCacheTool::Pip, options(false));
  EXPECT_EQ(pip.items_removed, 0u);
  EXPECT_EQ(pip.errors, std::vector<std::string>{"Failed to run command: No such file or directory"});

  EXPECT_TRUE(exists_here(home / ".npm/_cacache/a"));
  EXPECT_TRUE(exists_here(home / "Library/Caches/Homebrew/c"));
}

TEST_F(CleanToolCache, VerboseNamesTheCommandItRuns) {
  fake("which", which_knowing({"npm", "brew"}));
  fake("npm");
  Capture out, err;
  clean_tool_cache(PackageCacheTool::Npm, options(true, true), {out.get(), err.get()});
  clean_tool_cache(PackageCacheTool::Homebrew, options(false, true), {out.get(), err.get()});
  EXPECT_EQ(out.text(), "Running npm cache clean --force\nRunning brew cleanup --prune=all\n");
}

TEST_F(CleanToolCache, CargoFoldersAreRemovedThroughTheGuardedRemoval) {
  fake("which", which_knowing({"cargo"}));
  fake("cargo");
  bytes(home / ".cargo/registry/cache/index.crates.io/serde.crate", 400);
  bytes(home / ".cargo/registry/src/index.crates.io/serde/lib.rs", 250);
  bytes(home / ".cargo/registry/index/config.json", 20);
  bytes(home / ".cargo/git/db/repo/HEAD", 40);
  bytes(home / ".cargo/bin/cargo-watch", 77);
  // .cargo/git/checkouts does not exist and is skipped.
  const std::vector<std::string> folders = {at(".cargo/registry/cache"), at(".cargo/registry/src"), at(".cargo/git/db")};

  Capture out, err;
  const auto dry = clean_tool_cache(PackageCacheTool::Cargo, options(true, true), {out.get(), err.get()});
  EXPECT_EQ(dry.to_json().dump(), json({{"items_removed", 3}, {"bytes_freed", 690}, {"errors", json::array()},
                                        {"removed_paths", folders}})
                                      .dump());
  EXPECT_EQ(out.text(), "[DRY RUN] " + folders[0] + " (400 B)\n[DRY RUN] " + folders[1] + " (250 B)\n[DRY RUN] " +
                            folders[2] + " (40 B)\n");
  for (const auto& f : folders) EXPECT_TRUE(exists_here(f)) << f;

  Capture out2, err2;
  const auto real = clean_tool_cache(PackageCacheTool::Cargo, options(false, true), {out2.get(), err2.get()});
  EXPECT_EQ(real.to_json().dump(), dry.to_json().dump());
  EXPECT_EQ(out2.text(), "Removing " + folders[0] + " (400 B)\nRemoving " + folders[1] + " (250 B)\nRemoving " +
                             folders[2] + " (40 B)\n");
  for (const auto& f : folders) EXPECT_FALSE(exists_here(f)) << f;
  EXPECT_EQ(read_file(home / ".cargo/registry/index/config.json").size(), 20u);
  EXPECT_EQ(read_file(home / ".cargo/bin/cargo-watch").size(), 77u);
  EXPECT_TRUE(fs::is_directory(home / ".cargo/git"));
  EXPECT_EQ(calls("cargo"), "");  // cargo has no cleaning command of its own
  EXPECT_EQ(calls("osascript"), "");
}

TEST_F(CleanToolCache, CargoRemovalFailuresAreListedPerFolder) {
  fake("which", which_knowing({"cargo"}));
  bytes(home / ".cargo/registry/cache/a", 400);
  bytes(home / ".cargo/git/checkouts/b", 60);
  const std::string cache = at(".cargo/registry/cache"), checkouts = at(".cargo/git/checkouts");

  // The Trash is asked for each folder in turn; a refusal is listed and the run goes on.
  fake("osascript", "case \"$*\" in *checkouts*) exit 0;; esac\necho 'Finder got an error' >&2\nexit 1\n");
  const auto r = clean_tool_cache(PackageCacheTool::Cargo, options(false, false, true));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].rfind("Failed to remove " + cache + ": ", 0), 0u) << r.errors[0];
  EXPECT_NE(r.errors[0].find("Finder got an error"), std::string::npos) << r.errors[0];
  EXPECT_EQ(r.items_removed, 1u);
  EXPECT_EQ(r.bytes_freed, 60u);
  EXPECT_EQ(r.removed_paths, std::vector<std::string>{checkouts});
  const std::string asked = calls("osascript");
  EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 2);  // once per existing folder
  EXPECT_TRUE(exists_here(home / ".cargo/registry/cache/a"));
}

TEST_F(CleanToolCache, FoldersAreResolvedAgainstTheHomeFolder) {
  EXPECT_EQ(package_cache_tool_folders(PackageCacheTool::Homebrew),
            (std::vector<fs::path>{home / "Library/Caches/Homebrew", "/usr/local/Homebrew/Library/Taps"}));
  EXPECT_EQ(package_cache_tool_folders(PackageCacheTool::Pip),
            (std::vector<fs::path>{home / ".cache/pip", home / "Library/Caches/pip"}));
}

// ---------------------------------------------------------------------------------------------
// Linux: the same table's Linux rows, each tool's own variable before its default place, the
// eight managers after the ten, their cleaning commands, and totals that count a byte once.

// Every variable a Linux place may honour is unset, so the machine's own setup (a CARGO_HOME or
// an XDG_CACHE_HOME of the developer running the tests) never takes part.
class LinuxPackagesTest : public PackagesTest {
 protected:
  ScopedEnv env_linux{"BRIMLOCK_PLATFORM", "linux"};
  TempDir other;
  std::vector<std::unique_ptr<ScopedEnv>> cleared = [] {
    std::vector<std::string> names = {"HOMEBREW_REPOSITORY"};
    for (const auto& row : package_cache_locations()) {
      for (const auto& o : row.place.env) {
        if (!o.var.empty()) names.emplace_back(o.var);
      }
    }
    std::vector<std::unique_ptr<ScopedEnv>> out;
    for (const auto& n : names) out.push_back(std::make_unique<ScopedEnv>(n, std::nullopt));
    return out;
  }();

  // "~/x" is below the fixture home, "@/x" below the other folder.
  std::string place(std::string_view text) const {
    if (text.starts_with("~/")) return at(text.substr(2));
    if (text.starts_with("@/")) return (other / text.substr(2)).string();
    return std::string(text);
  }
};

std::vector<std::string> paths_of(const PackageManagerInfo& m) {
  std::vector<std::string> out;
  for (const auto& p : m.cache_paths) out.push_back(p.path);
  return out;
}

using LinuxPackageScan = LinuxPackagesTest;

TEST_F(LinuxPackageScan, ReportsTheLinuxRowsOfEveryManagerAfterTheTen) {
  struct Row {
    const char* manager;
    const char* rel;
    const char* description;
    bool safe;
  };
  const std::vector<Row> table = {
      {"npm", ".npm", "npm cache", true},
      {"npm", "node_modules", "Global node_modules (unusual location)", false},
      {"yarn", ".cache/yarn", "Yarn cache", true},
      {"yarn", ".yarn/berry/cache", "Yarn berry cache", true},
      {"pnpm", ".local/share/pnpm/store", "pnpm store", false},
      {"pnpm", ".pnpm-store", "pnpm store (alt)", false},
      {"pip", ".cache/pip", "pip cache", true},
      {"cargo", ".cargo/registry", "Cargo registry (crates index + cache)", true},
      {"cargo", ".cargo/git", "Cargo git dependencies", true},
      {"rustup", ".rustup/toolchains", "Rust toolchains", false},
      {"rustup", ".rustup/downloads", "Rustup downloads cache", true},
      {"go", "go/pkg/mod", "Go module cache", true},
      {"go", ".cache/go-build", "Go build cache", true},
      {"gem", ".gem", "Ruby gems", false},
      {"gem", ".local/share/gem", "Ruby gems (XDG)", false},
      {"brew", ".cache/Homebrew", "Homebrew cache", true},
      {"brew", ".cache/Homebrew/downloads", "Homebrew downloads", true},
      {"composer", ".cache/composer", "Composer cache", true},
      {"composer", ".composer/cache", "Composer cache (COMPOSER_HOME)", true},
      {"maven", ".m2/repository", "Maven local repository", false},
      {"maven", ".m2/wrapper/dists", "Maven wrapper distributions", true},
      {"gradle", ".gradle/caches", "Gradle caches", true},
      {"gradle", ".gradle/wrapper/dists", "Gradle wrapper distributions", true},
      {"poetry", ".cache/pypoetry/cache", "Poetry cache", true},
      {"poetry", ".cache/pypoetry/artifacts", "Poetry artifacts", true},
      {"poetry", ".cache/pypoetry/virtualenvs", "Poetry virtual environments", false},
      {"uv", ".cache/uv", "uv cache", true},
      {"conda", ".conda/pkgs", "Conda package cache", false},
      {"conda", "miniconda3/pkgs", "Miniconda package cache", false},
      {"conda", "anaconda3/pkgs", "Anaconda package cache", false},
      {"conda", "miniforge3/pkgs", "Miniforge package cache", false},
      {"bun", ".bun/install/cache", "Bun cache", true},
      {"nuget", ".nuget/packages", "NuGet packages", true},
      {"nuget", ".local/share/NuGet/http-cache", "NuGet HTTP cache", true},
      {"ccache", ".cache/ccache", "ccache", true},
      {"ccache", ".ccache", "ccache (legacy)", true},
  };
  // Row i holds one file of 100 + i bytes directly inside it.
  for (size_t i = 0; i < table.size(); ++i) bytes(home / table[i].rel / "f", 100 + i);
  // Places only macOS has are not looked at here.
  for (const char* mac : {"Library/Caches/pip", "Library/Caches/Homebrew", ".yarn/cache", "Library/Caches/composer"}) {
    bytes(home / mac / "f", 1000);
  }
  std::vector<uint64_t> size(table.size());
  for (size_t i = 0; i < table.size(); ++i) size[i] = 100 + i;
  size[15] += size[16];  // the Homebrew cache holds its downloads

  const auto result = scan_packages();

  std::vector<std::string> ids;
  for (const auto& m : result.managers) ids.emplace_back(package_manager_id(m.manager));
  EXPECT_EQ(ids, (std::vector<std::string>{"npm", "yarn", "pnpm", "pip", "cargo", "rustup", "go", "gem", "brew",
                                           "composer", "maven", "gradle", "poetry", "uv", "conda", "bun", "nuget",
                                           "ccache"}));
  uint64_t grand_total = 0;
  size_t row = 0;
  for (const auto& m : result.managers) {
    SCOPED_TRACE(std::string(package_manager_id(m.manager)));
    json expected = json::array();
    uint64_t total = 0;
    for (; row < table.size() && package_manager_id(m.manager) == table[row].manager; ++row) {
      expected.push_back({{"path", at(table[row].rel)},
                          {"size_bytes", size[row]},
                          {"description", table[row].description},
                          {"safe_to_clean", table[row].safe}});
      if (row != 16) total += size[row];
    }
    EXPECT_EQ(m.to_json()["cache_paths"].dump(), expected.dump());
    EXPECT_EQ(m.total_cache_size, total);
    grand_total += total;
  }
  EXPECT_EQ(row, table.size());
  EXPECT_EQ(result.total_cache_size, grand_total);
}

// Each case sets variables (paths starting "@/" lie outside the home), with every default place
// and every expected place on disk, and names the places the manager must list, in order.
TEST_F(LinuxPackageScan, EachToolsOwnVariableComesBeforeItsDefaultPlace) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    PackageManagerKind manager;
    std::vector<std::string> expected;
  };
  using K = PackageManagerKind;
  const std::vector<Case> cases = {
      {"npm lower case", {{"npm_config_cache", "@/npmc"}}, K::Npm, {"@/npmc", "~/node_modules"}},
      {"npm upper case", {{"NPM_CONFIG_CACHE", "@/NPMC"}}, K::Npm, {"@/NPMC", "~/node_modules"}},
      {"yarn folder", {{"YARN_CACHE_FOLDER", "@/yc"}, {"XDG_CACHE_HOME", "@/xc"}}, K::Yarn, {"@/yc", "~/.yarn/berry/cache"}},
      {"yarn global folder", {{"YARN_GLOBAL_FOLDER", "@/berry"}}, K::Yarn, {"~/.cache/yarn", "@/berry/cache"}},
      {"pnpm data home", {{"XDG_DATA_HOME", "@/xd"}}, K::Pnpm, {"@/xd/pnpm/store", "~/.pnpm-store"}},
      {"pip cache home", {{"XDG_CACHE_HOME", "@/xc"}}, K::Pip, {"@/xc/pip"}},
      {"pip own variable first", {{"PIP_CACHE_DIR", "@/pipc"}, {"XDG_CACHE_HOME", "@/xc"}}, K::Pip, {"@/pipc"}},
      {"relative cache home ignored", {{"XDG_CACHE_HOME", "rel/cache"}}, K::Pip, {"~/.cache/pip"}},
      {"empty variable ignored", {{"PIP_CACHE_DIR", ""}}, K::Pip, {"~/.cache/pip"}},
      {"cargo home", {{"CARGO_HOME", "@/cargo/"}}, K::Cargo, {"@/cargo/registry", "@/cargo/git"}},
      {"rustup home", {{"RUSTUP_HOME", "@/rustup"}}, K::Rustup, {"@/rustup/toolchains", "@/rustup/downloads"}},
      {"go module cache", {{"GOMODCACHE", "@/gomod"}, {"GOPATH", "@/gp"}}, K::Go, {"@/gomod", "~/.cache/go-build"}},
      {"first GOPATH entry", {{"GOPATH", "@/gp1:@/gp2"}}, K::Go, {"@/gp1/pkg/mod", "~/.cache/go-build"}},
      {"go build cache", {{"GOCACHE", "@/gobuild"}, {"XDG_CACHE_HOME", "@/xc"}}, K::Go, {"~/go/pkg/mod", "@/gobuild"}},
      {"gem home", {{"GEM_HOME", "@/gems"}}, K::Gem, {"@/gems", "~/.local/share/gem"}},
      {"homebrew cache", {{"HOMEBREW_CACHE", "@/hb"}}, K::Brew, {"@/hb", "@/hb/downloads"}},
      {"homebrew under cache home", {{"XDG_CACHE_HOME", "@/xc"}}, K::Brew, {"@/xc/Homebrew", "@/xc/Homebrew/downloads"}},
      {"composer", {{"COMPOSER_CACHE_DIR", "@/cc"}, {"COMPOSER_HOME", "@/ch"}}, K::Composer, {"@/cc", "@/ch/cache"}},
      {"maven user home", {{"MAVEN_USER_HOME", "@/m2"}}, K::Maven, {"~/.m2/repository", "@/m2/wrapper/dists"}},
      {"gradle user home", {{"GRADLE_USER_HOME", "@/g"}}, K::Gradle, {"@/g/caches", "@/g/wrapper/dists"}},
      {"poetry cache", {{"POETRY_CACHE_DIR", "@/pc"}}, K::Poetry, {"@/pc/cache", "@/pc/artifacts", "@/pc/virtualenvs"}},
      {"poetry virtualenvs", {{"POETRY_VIRTUALENVS_PATH", "@/venvs"}, {"POETRY_CACHE_DIR", "@/pc"}}, K::Poetry,
       {"@/pc/cache", "@/pc/artifacts", "@/venvs"}},
      {"uv", {{"UV_CACHE_DIR", "@/uv"}, {"XDG_CACHE_HOME", "@/xc"}}, K::Uv, {"@/uv"}},
      {"conda package dirs", {{"CONDA_PKGS_DIRS", "@/p1, @/p2,relative"}}, K::Conda,
       {"@/p1", "@/p2", "~/miniconda3/pkgs", "~/anaconda3/pkgs", "~/miniforge3/pkgs"}},
      {"bun install", {{"BUN_INSTALL", "@/bun"}}, K::Bun, {"@/bun/install/cache"}},
      {"bun cache first", {{"BUN_INSTALL_CACHE_DIR", "@/bc"}, {"BUN_INSTALL", "@/bun"}}, K::Bun, {"@/bc"}},
      {"nuget", {{"NUGET_PACKAGES", "@/nu"}, {"NUGET_HTTP_CACHE_PATH", "@/http"}}, K::Nuget, {"@/nu", "@/http"}},
      {"ccache", {{"CCACHE_DIR", "@/cc"}}, K::Ccache, {"@/cc", "~/.ccache"}},
  };
  // Every default place exists, so a variable that is not honoured shows as its default.
  for (const auto& row : package_cache_locations()) {
    if (row.platforms != PackagePlatforms::MacOS) bytes(home / row.place.path / "d", 1);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) {
      std::string v = value;
      for (size_t at_sign; (at_sign = v.find("@/")) != std::string::npos;) v.replace(at_sign, 2, other.path().string() + "/");
      env.push_back(std::make_unique<ScopedEnv>(name, v));
    }
    std::vector<std::string> expected;
    for (const auto& e : c.expected) {
      expected.push_back(place(e));
      if (e.starts_with("@/")) bytes(fs::path(expected.back()) / "o", 2);
    }
    EXPECT_EQ(paths_of(scan_manager(home.path(), c.manager)), expected);
  }
}

// A rustup home of its own moves the toolchains listed as global packages along with it.
TEST_F(LinuxPackageScan, ToolchainsAreListedFromTheRustupHome) {
  bytes(home / ".rustup/toolchains/stale/bin/rustc", 5);
  bytes(other / "rustup/toolchains/stable-x86_64-unknown-linux-gnu/bin/rustc", 40);
  ScopedEnv rustup_home{"RUSTUP_HOME", (other / "rustup").string()};
  const auto rustup = scan_manager(home.path(), PackageManagerKind::Rustup);
  ASSERT_EQ(rustup.global_packages.size(), 1u);
  EXPECT_EQ(rustup.global_packages[0].name, "stable-x86_64-unknown-linux-gnu");
  EXPECT_EQ(rustup.global_packages[0].size_bytes, 40u);
  EXPECT_EQ(paths_of(rustup), std::vector<std::string>{(other / "rustup/toolchains").string()});
}

// The eight managers after the ten exist on Linux only: found through their own executables there,
// unknown on macOS both as identifiers and in the list.
TEST_F(LinuxPackageScan, TheEightManagersAfterTheTenExistOnLinuxOnly) {
  struct Case {
    std::vector<std::string> executables;
    std::vector<std::string> installed;
  };
  const std::vector<Case> cases = {
      {{"mvn", "gradle", "poetry", "uv", "conda", "bun", "dotnet", "ccache"},
       {"maven", "gradle", "poetry", "uv", "conda", "bun", "nuget", "ccache"}},
      {{"nuget", "maven", "pip"}, {"pip", "nuget"}},  // "maven" is not Maven's executable
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& e : c.executables) write_script(dir / e, "exit 0\n");
    ScopedEnv path{"PATH", dir.path().string()};
    EXPECT_EQ(get_installed_package_managers(), c.installed);
  }
  for (const char* text : {"maven", "GRADLE", "Poetry", "uv", "conda", "bun", "NuGet", "ccache"}) {
    EXPECT_TRUE(package_manager_from_id(text)) << text;
  }
  EXPECT_EQ(package_cache_tools().size(), 11u);

  ScopedEnv mac{"BRIMLOCK_PLATFORM", "macos"};
  bytes(home / ".m2/repository/a.jar", 30);
  EXPECT_EQ(scan_packages().managers.size(), 10u);
  EXPECT_EQ(scan_packages().total_cache_size, 0u);
  const auto maven = scan_package_manager("maven");
  ASSERT_FALSE(maven);
  EXPECT_EQ(maven.error(), "Unknown package manager: maven");
  EXPECT_EQ(package_cache_tools().size(), 4u);
}

// Where listed places nest, each is reported with its own full size, and every total counts a
// byte once. The old totals added a nested place to the one that holds it.
TEST_F(LinuxPackageScan, NestedPlacesCountOnceInEveryTotal) {
  // Homebrew's downloads lie in its cache (150 + 50 bytes in all).
  bytes(home / ".cache/Homebrew/bottle.tar.gz", 150);
  bytes(home / ".cache/Homebrew/downloads/part", 50);
  // uv's cache pointed inside pip's: pip's walk already holds uv's 70 bytes.
  bytes(other / "py/wheel", 30);
  bytes(other / "py/uv/archive", 70);
  ScopedEnv pip{"PIP_CACHE_DIR", (other / "py").string()};
  ScopedEnv uv{"UV_CACHE_DIR", (other / "py/uv").string()};
  // ccache's cache reached through a link into Gradle's caches: the same bytes twice.
  bytes(other / "gradle/caches/ccache/x", 11);
  ScopedEnv gradle{"GRADLE_USER_HOME", (other / "gradle").string()};
  fs::create_directory_symlink(other / "gradle/caches/ccache", other / "cc-link");
  ScopedEnv ccache{"CCACHE_DIR", (other / "cc-link").string()};
  // A link inside a listed folder is not walked, so where it leads counts on its own: Go's
  // build cache is a link out of the module cache's folder to elsewhere.
  bytes(home / "go/pkg/mod/cache/download/m.zip", 20);
  bytes(other / "go-build/obj", 9);
  fs::create_directory_symlink(other / "go-build", home / "go/pkg/mod/build-link");
  ScopedEnv gocache{"GOCACHE", (home / "go/pkg/mod/build-link").string()};

  const auto result = scan_packages();
  struct Expect {
    PackageManagerKind kind;
    std::vector<uint64_t> sizes;
    uint64_t total;
  };
  for (const auto& e : {Expect{PackageManagerKind::Brew, {200, 50}, 200}, Expect{PackageManagerKind::Pip, {100}, 100},
                        Expect{PackageManagerKind::Uv, {70}, 70}, Expect{PackageManagerKind::Gradle, {11}, 11},
                        Expect{PackageManagerKind::Ccache, {11}, 11}, Expect{PackageManagerKind::Go, {20, 9}, 29}}) {
    const auto& m = manager_of(result, e.kind);
    SCOPED_TRACE(std::string(package_manager_id(e.kind)));
    std::vector<uint64_t> sizes;
    for (const auto& p : m.cache_paths) sizes.push_back(p.size_bytes);
    EXPECT_EQ(sizes, e.sizes);
    EXPECT_EQ(m.total_cache_size, e.total);
  }
  // Across managers: Homebrew 200, pip 100 (uv inside), Gradle 11 (ccache the same), Go 29.
  EXPECT_EQ(result.total_cache_size, 200u + 100 + 11 + 29);
}

// ---------------------------------------------------------------------------------------------

using LinuxCleanToolCache = LinuxPackagesTest;

// Each new manager's own command runs with exactly its arguments, found through `which`, and
// the answer is what its folders (at the places its variables name) shrank by.
TEST_F(LinuxCleanToolCache, NewManagersRunTheirOwnCleaningCommand) {
  struct Case {
    PackageCacheTool tool;
    const char* program;
    const char* args;
    std::vector<std::pair<std::string, std::string>> env;  // values below the other folder
    std::string doomed;                                   // "~/" or "@/": removed by the fake
    uint64_t freed;
  };
  const std::vector<Case> cases = {
      {PackageCacheTool::Go, "go", "clean -cache -modcache\n", {{"GOMODCACHE", "mod"}}, "@/mod/cache/download", 40},
      {PackageCacheTool::Go, "go", "clean -cache -modcache\n", {{"XDG_CACHE_HOME", "xc"}}, "@/xc/go-build/ab", 40},
      {PackageCacheTool::Uv, "uv", "cache clean\n", {{"UV_CACHE_DIR", "uvc"}}, "@/uvc/archive-v0", 40},
      {PackageCacheTool::Uv, "uv", "cache clean\n", {}, "~/.cache/uv/wheels-v1", 40},
      {PackageCacheTool::Poetry, "poetry", "cache clear --all . --no-interaction\n", {{"POETRY_CACHE_DIR", "pc"}},
       "@/pc/cache/repositories", 40},
      {PackageCacheTool::Conda, "conda", "clean --all -y\n", {{"CONDA_PKGS_DIRS", "p1,@/p2"}}, "@/p2/numpy", 40},
      {PackageCacheTool::Conda, "conda", "clean --all -y\n", {}, "~/miniforge3/pkgs/numpy", 40},
      {PackageCacheTool::Bun, "bun", "pm cache rm\n", {{"BUN_INSTALL", "bun"}}, "@/bun/install/cache/react", 40},
      {PackageCacheTool::Nuget, "dotnet", "nuget locals global-packages --clear\n", {{"NUGET_PACKAGES", "nu"}},
       "@/nu/newtonsoft.json", 40},
      {PackageCacheTool::Ccache, "ccache", "-C\n", {{"CCACHE_DIR", "cc"}}, "@/cc/0", 40},
      {PackageCacheTool::Ccache, "ccache", "-C\n", {}, "~/.ccache/0", 40},
  };
  fake("which", which_knowing({"go", "uv", "poetry", "conda", "bun", "dotnet", "ccache"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.doomed);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) {
      std::string v = value;
      if (!v.starts_with("@/")) v = "@/" + v;
      for (size_t a; (a = v.find("@/")) != std::string::npos;) v.replace(a, 2, other.path().string() + "/");
      env.push_back(std::make_unique<ScopedEnv>(name, v));
    }
    const std::string doomed = place(c.doomed);
    bytes(fs::path(doomed) / "blob", c.freed);
    bytes(fs::path(doomed).parent_path() / "kept", 3);
    fs::remove(logs / c.program);
    fake(c.program, "/bin/rm -r '" + doomed + "'\n");
    const auto r = clean_tool_cache(c.tool, options(false));
    EXPECT_EQ(calls(c.program), c.args);
    EXPECT_EQ(r.to_json().dump(), json({{"items_removed", 1}, {"bytes_freed", c.freed}, {"errors", json::array()},
                                        {"removed_paths", json::array()}})
                                      .dump());
    EXPECT_FALSE(exists_here(doomed));
    EXPECT_TRUE(exists_here(fs::path(doomed).parent_path() / "kept"));
  }
}

// The new commands follow the same rules as the first four: absent, hung or failing tools are
// errors that count nothing, and a dry run starts nothing but `which`.
TEST_F(LinuxCleanToolCache, NewCommandsShareTheRulesOfTheFirstFour) {
  bytes(home / ".cache/uv/a", 60);
  bytes(home / ".cache/ccache/b", 25);
  fake("which", which_knowing({"uv", "ccache", "conda"}));

  fake("ccache", "exec /bin/sleep 30\n");
  EXPECT_EQ(clean_tool_cache(PackageCacheTool::Ccache, options(false), {}, 300ms).errors,
            std::vector<std::string>{"Command failed: timed out after 300 milliseconds"});

  fake("conda", "echo 'CondaError: locked' >&2\nexit 1\n");
  EXPECT_EQ(clean_tool_cache(PackageCacheTool::Conda, options(false)).errors,
            std::vector<std::string>{"Command failed: CondaError: locked\n"});

  EXPECT_EQ(clean_tool_cache(PackageCacheTool::Bun, options(false)).errors,
            std::vector<std::string>{"Bun is not installed"});

  fake("uv");
  Capture out, err;
  const auto dry = clean_tool_cache(PackageCacheTool::Uv, options(true, true), {out.get(), err.get()});
  EXPECT_EQ(dry.items_removed, 1u);
  EXPECT_EQ(dry.bytes_freed, 60u);
  EXPECT_EQ(out.text(), "Running uv cache clean\n");
  EXPECT_EQ(calls("uv"), "");
  EXPECT_EQ(calls("which"), "ccache\nconda\nbun\nuv\n");
  EXPECT_TRUE(exists_here(home / ".cache/uv/a"));
  EXPECT_TRUE(exists_here(home / ".cache/ccache/b"));
}

// The first four tools measure (and cargo deletes) the Linux places, variables first.
TEST_F(LinuxCleanToolCache, FirstFourToolsUseTheLinuxPlaces) {
  ScopedEnv cargo_home{"CARGO_HOME", (other / "cargo").string()};
  ScopedEnv npm_cache{"npm_config_cache", (other / "npmc").string()};
  EXPECT_EQ(package_cache_tool_folders(PackageCacheTool::Pip), std::vector<fs::path>{home / ".cache/pip"});
  EXPECT_EQ(package_cache_tool_folders(PackageCacheTool::Npm),
            (std::vector<fs::path>{other / "npmc/_cacache", other / "npmc/_logs"}));
  EXPECT_EQ(package_cache_tool_folders(PackageCacheTool::Homebrew),
            (std::vector<fs::path>{home / ".cache/Homebrew", "/home/linuxbrew/.linuxbrew/Homebrew/Library/Taps"}));

  fake("which", which_knowing({"cargo"}));
  bytes(other / "cargo/registry/cache/a.crate", 400);
  bytes(other / "cargo/registry/index/config.json", 20);
  bytes(home / ".cargo/registry/cache/b.crate", 7);  // the default place is not Cargo's here
  const auto r = clean_tool_cache(PackageCacheTool::Cargo, options(false));
  EXPECT_EQ(r.bytes_freed, 400u);
  EXPECT_EQ(r.removed_paths, std::vector<std::string>{(other / "cargo/registry/cache").string()});
  EXPECT_EQ(read_file(other / "cargo/registry/index/config.json").size(), 20u);
  EXPECT_TRUE(exists_here(home / ".cargo/registry/cache/b.crate"));
}

// A tool only Linux knows is refused on macOS before anything is started.
TEST_F(CleanToolCache, LinuxOnlyToolsAreRefusedOnMacOS) {
  fake("which", which_knowing({"uv", "go"}));
  fake("uv");
  bytes(home / ".cache/uv/a", 60);
  EXPECT_EQ(clean_tool_cache(PackageCacheTool::Uv, options(false)).errors,
            std::vector<std::string>{"uv cache cleaning is not available on macOS"});
  EXPECT_EQ(clean_tool_cache(PackageCacheTool::Go, options(true)).errors,
            std::vector<std::string>{"Go cache cleaning is not available on macOS"});
  EXPECT_TRUE(package_cache_tool_folders(PackageCacheTool::Uv).empty());
  EXPECT_EQ(calls("which"), "");
  EXPECT_EQ(calls("uv"), "");
  EXPECT_TRUE(exists_here(home / ".cache/uv/a"));
}

}  // namespace
}  // namespace brimlock
