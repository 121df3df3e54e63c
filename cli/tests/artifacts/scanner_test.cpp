// The artifact scanner and the scan commands built on it: what counts as an artifact, what the
// walk visits (hidden entries, exclusions, depth, links), sizes and totals, the JSON records,
// and how scan_path / scan_dev apply the configuration.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "artifacts/catalogue.h"
#include "config/config.h"
#include "fixture.h"
#include "artifacts/scanner.h"
#include "artifacts/scan.h"
#include "artifacts/terminal.h"
#include "util/work_pool.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Sets a path's modification (and access) time without following a final link.
void set_mtime(const fs::path& p, int64_t seconds, long nanos = 0) {
  // The first element is the access time and the second the modification time, as utimensat
  // expects them. The assertion sits in a void helper, so a failure leaves this helper but the
  // calling test runs on.
  timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// "path kind size/files" per entry, sorted: the walk order is the file system's, so the sets of
// findings are compared, each with everything that was measured about it.
std::vector<std::string> describe(const ScanResult& r) {
  // Each record is flattened to one string, so a mismatch in path, kind, size or count shows up as
  // one readable line in the failure output. The kind printed is that of file_type, not the
  // display label that by_type groups under.
  std::vector<std::string> out;
  for (const auto& e : r.entries) {
    out.push_back(e.path + " " + std::string(artifact_kind_name(e.file_type)) + " " + std::to_string(e.size_bytes) +
                  "/" + std::to_string(e.file_count));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Takes its argument by value, so a caller can pass a braced list directly, and a named vector
// keeps its own order. JsonRecordsKeepTheirFieldOrderAndTimes relies on that when it sorts its
// dumps and afterwards still reads them in found order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Builds the expected counterpart of one describe() string, so the two formats must change
// together. A folder of 15 bytes in 4 files gives "<path> NodeModules 15/4".
std::string line(const fs::path& p, std::string_view kind, uint64_t size, uint64_t files) {
  return p.string() + " " + std::string(kind) + " " + std::to_string(size) + "/" + std::to_string(files);
}

// Totals must always be the sums over the entries, and by_type must hold the same entries
// grouped by display name, each group in the order the entries were found.
void expect_consistent(const ScanResult& r) {
  uint64_t size = 0, files = 0;
  for (const auto& e : r.entries) {
    size += e.size_bytes;
    files += e.file_count;
  }
  EXPECT_EQ(r.total_size, size);
  EXPECT_EQ(r.total_files, files);

  // Indexing a missing label creates a null value, and push_back turns that null into an array, so
  // the first entry of a label starts its group. Appending in entry order gives each group the
  // order it must have.
  nlohmann::ordered_json expected = nlohmann::ordered_json::object();
  for (const auto& e : r.entries) expected[std::string(e.label())].push_back(e.to_json());
  const auto by_type = r.by_type_json();
  ASSERT_TRUE(by_type.is_object());
  EXPECT_EQ(by_type.size(), expected.size());
  // Equal sizes together with every expected label being present mean that both objects hold the
  // same labels. The order of the labels themselves is not compared, only the order inside each
  // group.
  for (const auto& [label, group] : expected.items()) {
    ASSERT_TRUE(by_type.contains(label)) << label;
    // Comparing the dumped text also checks the field order inside each record. The label has to
    // be asserted present first, because reading a missing key from a const JSON object is
    // undefined.
    EXPECT_EQ(by_type[label].dump(), group.dump()) << label;
  }
}

// Members are built in this order: the temporary folder first, then HOME pointing into it, then
// the root path below it. Destruction runs backwards, so the HOME override ends before its folder
// goes. Moving home below the others would have them use it before it exists. GoogleTest builds a
// new fixture for each test, so no tree is shared between tests.
class ArtifactScanner : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  fs::path root = home / "work";
};

TEST_F(ArtifactScanner, NestedNodeModulesAreOneOuterEntryCountingEverythingBelow) {
  write_file(root / "app/package.json", "{}");
  write_file(root / "app/src/main.js", "ignored");
  write_file(root / "app/node_modules/a/index.js", "hello");
  write_file(root / "app/node_modules/a/node_modules/b/index.js", "go");
  write_file(root / "app/node_modules/.bin/tool", "abc");  // hidden names inside an artifact still count
  // A hard-linked file counts once per link.
  fs::create_hard_link(root / "app/node_modules/a/index.js", root / "app/node_modules/a/copy.js");

  // The expected 15 bytes are 5 for index.js, 2 for the nested b/index.js, 3 for .bin/tool and 5
  // more for the hard link copy.js, in 4 files. The 7 bytes of src/main.js lie outside the
  // artifact and must not appear in the totals.
  const auto r = scan_directory(root.string(), {});
  EXPECT_EQ(describe(r), std::vector<std::string>{line(root / "app/node_modules", "NodeModules", 15, 4)});
  EXPECT_EQ(r.root_path, root.string());
  EXPECT_EQ(r.total_size, 15u);
  EXPECT_EQ(r.total_files, 4u);
  expect_consistent(r);
}

// Artifacts are sized on the pool while the search goes on, and big ones are split across
// threads: the answer is the one a single thread gives, in the same order.
TEST_F(ArtifactScanner, SizingSplitAcrossThreadsGivesTheSameRecords) {
  // Thirty projects with two artifacts each give the pool plenty of work. File sizes depend on p,
  // m and f, so a lost or doubled file changes a sum: node_modules of project p holds 30 files and
  // 30 * p + 135 bytes, which is 135 for p0 and 165 for p1.
  for (int p = 0; p < 30; ++p) {
    const fs::path project = root / ("p" + std::to_string(p));
    write_file(project / "package.json", "{}");
    for (int m = 0; m < 6; ++m) {
      for (int f = 0; f < 5; ++f) {
        write_file(project / "node_modules" / ("m" + std::to_string(m)) / "lib" / ("f" + std::to_string(f)),
                   std::string(static_cast<size_t>(p + m + f), 'x'));
      }
    }
    write_file(project / "build/out.js", std::string(static_cast<size_t>(p), 'b'));
  }
  // The duration differs from run to run, so it is taken out before the dump. What remains is
  // compared as text, which makes the order of the entries part of the check, unlike the sorted
  // lists from describe().
  auto records = [&](const ScannerOptions& options) {
    auto json = scan_directory(root.string(), options).to_json();
    json.erase("scan_duration_ms");
    return json.dump();
  };
  // The second round sets a minimum of one byte. That drops p0/build, whose single file has p = 0
  // bytes, so filtering by size is compared under splitting as well.
  for (const std::optional<uint64_t> min : {std::optional<uint64_t>{}, std::optional<uint64_t>{1}}) {
    ScannerOptions options;
    options.min_size_bytes = min;
    const std::string plain = records(options);
    // The plain answer is taken before this object exists. The object's scope ends with each
    // round, so the plain run of the next round is again made without it.
    ScopedEagerSplitting eager;
    EXPECT_EQ(records(options), plain);
  }
}

// Everyday names ("bin", "build", "target", …) are artifacts only beside a marker of a project
// that writes them: a folder of scripts or a documentation build is somebody's work. The other
// names count wherever they stand. What is found is classified by the markers beside it: with the
// basic set exactly as the thirteen names always were, with the larger set by the project that
// wrote it.
TEST_F(ArtifactScanner, NamesAreExactAndClassifiedByTheMarkersBesideThem) {
  // Each row is one folder below the root, with the kind expected from each of the two name sets.
  // A nullptr kind means that the folder must be missing from the findings.
  struct Case {
    const char* dir;
    const char* marker;  // a file made beside the folder, or nullptr
    const char* basic;   // the kind with the basic set; nullptr: not reported
    const char* more;    // the kind with every project family
  };
  // All rows are built into one tree, so rows with the same parent share their markers:
  // dune-project stands beside both ml/_build and ml/deps. Rows without a slash, such as "TARGET"
  // and "dist", sit directly in the root, where no marker is written. A new row must not add a
  // marker beside a folder whose row expects none.
  const std::vector<Case> cases = {
      {"web/node_modules", nullptr, "NodeModules", "NodeModules"},
      {"py/venv", nullptr, "PythonVenv", "PythonVenv"},
      {"py/__pycache__", nullptr, "PythonCache", "PythonCache"},
      // hidden and not on the walk's list: only the larger set looks at it
      {"hs/.stack-work", "stack.yaml", nullptr, "HaskellStackWork"},
      {"rs/target", "Cargo.toml", "RustTarget", "RustTarget"},
      {"mvn/target", "pom.xml", "MavenTarget", "MavenTarget"},
      {"both/target", "Cargo.toml", "RustTarget", "RustTarget"},  // with pom.xml too: Cargo.toml wins
      {"sbt/target", "build.sbt", "RustTarget", "SbtTarget"},     // basic: named by the fallback
      {"bare/target", nullptr, nullptr, nullptr},
      {"gomod/vendor", "go.mod", "GoVendor", "GoVendor"},  // with a Gemfile too
      {"rb/vendor", "Gemfile", "RubyVendor", "RubyVendor"},
      {"php/vendor", "composer.json", "PhpVendor", "PhpVendor"},
      {"site/vendor", nullptr, nullptr, nullptr},
      {"gr/build", "build.gradle", "GradleBuild", "GradleBuild"},
      {"grk/build", "settings.gradle.kts", "GradleBuild", "GradleBuild"},
      {"cm/build", "CMakeLists.txt", "GradleBuild", "CMakeBuild"},
      {"ms/build", "meson.build", "GradleBuild", "MesonBuild"},
      {"fl/build", "pubspec.yaml", "GradleBuild", "FlutterBuild"},
      {"js/build", "package.json", "GradleBuild", "JsBuild"},
      {"pyb/build", "pyproject.toml", "GradleBuild", "PythonBuild"},
      {"docs/build", "README.md", nullptr, nullptr},
      {"ex/_build", "mix.exs", "ElixirBuild", "ElixirBuild"},
      {"ex/deps", "mix.exs", "ElixirDeps", "ElixirDeps"},
      {"ml/_build", "dune-project", "ElixirBuild", "OcamlBuild"},
      {"ml/deps", "dune-project", nullptr, nullptr},
      {"net/bin", "App.csproj", "DotNetBin", "DotNetBin"},
      {"net/obj", "App.csproj", "DotNetObj", "DotNetObj"},
      {"fs/bin", "Lib.fsproj", "DotNetBin", "DotNetBin"},
      {"vb/obj", "Old.vbproj", "DotNetObj", "DotNetObj"},
      {"sln/bin", "All.sln", "DotNetBin", "DotNetBin"},
      {"tools/bin", "deploy.sh", nullptr, nullptr},  // a folder of scripts
      {"ruby/bin", "Gemfile", nullptr, nullptr},     // a Ruby project's bin/setup
      {"net2/bin", "App.CSPROJ", nullptr, nullptr},  // extensions compare with their case
      {"Node_Modules/pkg/node_modules", nullptr, "NodeModules", "NodeModules"},  // below a near-miss name
      {"Node_Modules", nullptr, nullptr, nullptr},
      {"TARGET", nullptr, nullptr, nullptr},
      {"node_modules.bak", nullptr, nullptr, nullptr},
      {"dist", nullptr, nullptr, nullptr},  // offered in the settings, but not a scanner name
  };
  write_file(root / "both/pom.xml", "");
  write_file(root / "gomod/Gemfile", "");
  write_file(root / "plain/node_modules", "a file, not a directory");
  for (const auto& c : cases) {
    // The marker goes into the folder's parent, since that is where the scanner looks for it.
    // Every folder gets a single file of one byte, which is why each expected line below ends in
    // 1/1.
    if (c.marker) write_file((root / c.dir).parent_path() / c.marker, "");
    write_file(root / c.dir / "f", "x");
  }
  // A virtual environment is one by the pyvenv.cfg inside it: here its one file.
  fs::rename(root / "py/venv/f", root / "py/venv/pyvenv.cfg");
  // What a folder that is not an artifact holds is still searched.
  write_file(root / "tools/bin/node_modules/f", "x");

  // The same tree is scanned with both sets, so any difference between the two answers comes from
  // the kinds alone.
  for (const bool more : {false, true}) {
    SCOPED_TRACE(more ? "every project family" : "the basic names");
    // The folder tools/bin is not an artifact itself, so the search goes on inside it and finds
    // this node_modules. It has no row in the table and is therefore added by hand.
    std::vector<std::string> expected{line(root / "tools/bin/node_modules", "NodeModules", 1, 1)};
    for (const auto& c : cases) {
      if (const char* kind = more ? c.more : c.basic) expected.push_back(line(root / c.dir, kind, 1, 1));
    }
    ScannerOptions options;
    options.kinds = ArtifactKinds::builtin(more);
    const auto r = scan_directory(root.string(), options);
    EXPECT_EQ(describe(r), sorted(expected));
    expect_consistent(r);
    const auto by_type = r.by_type_json();
    EXPECT_EQ(by_type.at("Maven target").size(), 1u);
    // The basic set counts rs/target, both/target and sbt/target, the last one through its
    // fallback. The larger set gives sbt/target a kind of its own, which leaves two.
    EXPECT_EQ(by_type.at("Rust build artifacts").size(), more ? 2u : 3u);
    // The three are web/node_modules, the one below Node_Modules/pkg and the one inside tools/bin.
    // A node_modules folder needs no marker, so none of them has one.
    EXPECT_EQ(by_type.at("Node.js modules").size(), 3u);
  }
}

// Every kind of the larger set beside its project's marker, and the same folder name in a folder
// without that marker. Hidden kind folders are looked at with hidden folders left out; one that
// is not confirmed is not walked either.
TEST_F(ArtifactScanner, EveryProjectFamilyIsFoundBesideItsMarkerAndOnlyThere) {
  struct Case {
    const char* dir;     // below a project folder of its own
    const char* marker;  // made beside the folder ("x/y" makes the folders on the way)
    const char* kind;
  };
  // Each row gets a project folder of its own, so a name may appear in several rows with different
  // markers and no row can be confirmed by the marker of another.
  const std::vector<Case> cases = {
      {"Library", "Assembly-CSharp.csproj", "UnityLibrary"},
      {"Library", "ProjectSettings/ProjectVersion.txt", "UnityLibrary"},
      {"Temp", "Assembly-CSharp.csproj", "UnityTemp"},
      {"Obj", "Assembly-CSharp.csproj", "UnityTemp"},
      {"Logs", "ProjectSettings/ProjectVersion.txt", "UnityTemp"},
      {"Binaries", "Shooter.uproject", "UnrealBuild"},
      {"Intermediate", "Shooter.uproject", "UnrealBuild"},
      {"DerivedDataCache", "Shooter.uproject", "UnrealBuild"},
      {"Saved", "Shooter.uproject", "UnrealSaved"},
      {".godot", "project.godot", "GodotCache"},
      {".import", "project.godot", "GodotCache"},
      {"zig-cache", "build.zig", "ZigCache"},
      {".zig-cache", "build.zig", "ZigCache"},
      {"zig-out", "build.zig", "ZigCache"},
      {".build", "Package.swift", "SwiftBuild"},
      {".swiftpm", "Package.swift", "SwiftBuild"},
      {"DerivedData", "App.xcodeproj", "XcodeDerivedData"},
      {".dart_tool", "pubspec.yaml", "DartTool"},
      {".terraform", "main.tf", "TerraformCache"},
      {".terraform", ".terraform.lock.hcl", "TerraformCache"},
      {".turbo", "turbo.json", "TurboCache"},
      {".angular", "angular.json", "AngularCache"},
      {".next", "next.config.mjs", "NextBuild"},
      {".next", "package.json", "NextBuild"},
      {".nuxt", "nuxt.config.ts", "NuxtBuild"},
      {".output", "package.json", "NuxtBuild"},
      {".svelte-kit", "svelte.config.js", "SvelteKitBuild"},
      {".parcel-cache", ".parcelrc", "ParcelCache"},
      {".docusaurus", "docusaurus.config.js", "SiteGeneratorCache"},
      {".astro", "astro.config.mjs", "SiteGeneratorCache"},
      {".pytest_cache", "test_app.py", "PythonToolCache"},
      {".mypy_cache", "pyproject.toml", "PythonToolCache"},
      {".ruff_cache", "setup.cfg", "PythonToolCache"},
      {".tox", "tox.ini", "PythonTestEnv"},
      {".nox", "noxfile.py", "PythonTestEnv"},
      {"__pypackages__", "pyproject.toml", "PythonPackages"},
      {".ipynb_checkpoints", "analysis.ipynb", "JupyterCheckpoints"},
      {".pixi", "pixi.toml", "PixiEnv"},
      {"dist-newstyle", "cabal.project", "CabalBuild"},
      {"dist-newstyle", "lens.cabal", "CabalBuild"},
      {"target", "build.sbt", "SbtTarget"},
      {"project/target", "build.sbt", "SbtTarget"},  // the marker is beside "project"
      {"cmake-build-debug", "CMakeLists.txt", "CMakeBuild"},
      {"elm-stuff", "elm.json", "ElmStuff"},
      {"Pods", "Podfile", "CocoaPods"},
      {".elixir_ls", "mix.exs", "ElixirLs"},
      {"_build", "rebar.config", "ErlangBuild"},
      {".kotlin", "settings.gradle.kts", "KotlinCache"},
      {".serverless", "serverless.yml", "ServerlessBuild"},
  };
  std::vector<std::string> expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const fs::path project = root / ("p" + std::to_string(i));
    // Markers are written as empty files, even App.xcodeproj, so it is their name and place that
    // confirm a kind and not their content.
    write_file(project / c.marker, "");
    write_file(project / c.dir / "f", "x");
    expected.push_back(line(project / c.dir, c.kind, 1, 1));
    // The same name where no such project stands: never found, and a hidden one not walked.
    const fs::path bare = root / ("bare" + std::to_string(i));
    write_file(bare / "README.md", "");
    // The node_modules placed inside the unconfirmed folder shows whether the walk entered it. Had
    // the folder been reported as an artifact, this inner one would have been swallowed by it and
    // the expected lines would not match.
    write_file(bare / c.dir / "node_modules" / "f", "x");
    // Hidden folders are not walked, but for the few the walk always enters.
    const std::string_view name = c.dir;
    // A visible name such as "zig-cache" is an ordinary folder without its marker, so it is
    // searched and the inner node_modules is expected. For ".zig-cache" nothing is expected, while
    // ".next" and ".nuxt" are entered although they are hidden.
    if (!name.starts_with('.') || name == ".next" || name == ".nuxt") {
      expected.push_back(line(bare / c.dir / "node_modules", "NodeModules", 1, 1));
    }
  }
  // A project's "project" folder that is not sbt's, and "cmake-build-" alone.
  write_file(root / "q/project/target/f", "x");
  // Cargo.toml stands beside "project", one level above the target folder, so it does not confirm
  // q/project/target. Neither this folder nor r/cmake-build- is added to the expected list, so a
  // report of either fails the comparison.
  write_file(root / "q/Cargo.toml", "");
  write_file(root / "r/cmake-build-/f", "x");
  write_file(root / "r/CMakeLists.txt", "");

  const auto r = scan_directory(root.string(), {});
  EXPECT_EQ(describe(r), sorted(expected));
  expect_consistent(r);
  // Both "Library" rows land here: one confirmed by Assembly-CSharp.csproj, the other by
  // ProjectSettings/ProjectVersion.txt.
  EXPECT_EQ(r.by_type_json().at("Unity library cache").size(), 2u);
}

// An unreadable folder hides what it holds, during the search and inside a found artifact.
// The scan still answers, but says how many folders it could not read.
TEST(ArtifactScannerUnreadable, CountsFoldersItCouldNotRead) {
  TempDir tmp;
  const fs::path root = tmp / "code";
  write_file(root / "web/node_modules/a.js", "hello");
  write_file(root / "locked/app/node_modules/b.js", "hidden");
  write_file(root / "api/node_modules/ok.js", "go");
  write_file(root / "api/node_modules/private/c.js", "secret");
  // The scan below runs without privileges, so it needs to pass through every folder from the
  // temporary one down, whatever modes they were created with. The two folders under test get mode
  // 0 after their files are written, as nothing could be added to them later by an ordinary user.
  for (const fs::path& p : {tmp.path(), root, root / "web", root / "web/node_modules", root / "api",
                            root / "api/node_modules"}) {
    ::chmod(p.c_str(), 0755);
  }
  ::chmod((root / "locked").c_str(), 0);
  ::chmod((root / "api/node_modules/private").c_str(), 0);

  // Both ways of sizing must count the unreadable folder inside the artifact, since that one is
  // met while measuring and not while searching.
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "sizes split across threads" : "plain");
    // unreadable_count * 100 + bytes found, from a process where the modes bind.
    const int answer = test::run_without_privileges([&] {
      // The optional lets the object be created on request and still live until the scan in this
      // callback has finished. A plain local inside the if would be gone before the scan starts.
      std::optional<ScopedEagerSplitting> eager;
      if (split) eager.emplace();
      const ScanResult r = scan_directory(root.string(), {});
      return static_cast<int>(r.unreadable_count * 100 + r.total_size);
    });
    // A value of -1 means that no usable answer came back. It is ruled out first, because dividing
    // it would give misleading numbers.
    ASSERT_NE(answer, -1);
    EXPECT_EQ(answer / 100, 2);      // the locked folder and the private one inside an artifact
    EXPECT_EQ(answer % 100, 5 + 2);  // only what could be read is counted
  }

  // Read by a privileged user, the same tree has nothing unreadable.
  if (::geteuid() == 0) {
    // The modes do not bind the superuser, so the files behind them are read too: 5 + 6 + 2 + 6 =
    // 19 bytes instead of 7. Under an ordinary account this part is skipped, as the locked folders
    // would stay closed there.
    const ScanResult all = scan_directory(root.string(), {});
    EXPECT_EQ(all.unreadable_count, 0u);
    EXPECT_EQ(all.total_size, 5u + 6u + 2u + 6u);
  }
}

TEST(ArtifactScannerUnreadable, NoteNamesTheCountAndTheRootAndIsNotInTheRecord) {
  ScanResult r;
  r.root_path = "/home/me/code";
  EXPECT_EQ(unreadable_note(r), std::nullopt);
  // Taken while the count is still zero and compared again after it has become 3. The record is
  // otherwise untouched, duration included, so the full dumps can be compared and any trace of the
  // count in the JSON would show.
  const std::string clean_json = r.to_json().dump();
  r.unreadable_count = 1;
  EXPECT_EQ(unreadable_note(r), "1 folder under /home/me/code could not be read; its size is not counted");
  r.unreadable_count = 3;
  EXPECT_EQ(unreadable_note(r), "3 folders under /home/me/code could not be read; their sizes are not counted");
  EXPECT_EQ(r.to_json().dump(), clean_json);
}

TEST_F(ArtifactScanner, HiddenEntriesAreSkippedExceptTheHiddenArtifactNames) {
  write_file(root / "proj/.venv/pyvenv.cfg", "abc");
  write_file(root / "proj/.gradle/cache.bin", "abcd");
  write_file(root / "proj/settings.gradle", "");
  write_file(root / "proj/stack.yaml", "");
  write_file(root / "proj/.next/node_modules/x.js", "hello");  // .next is walked, not reported itself
  write_file(root / "proj/.tox/node_modules/y.js", "go");
  write_file(root / "proj/.git/node_modules/z.js", "z");
  write_file(root / "proj/.git/objects/target/o", "o");
  write_file(root / "proj/.stack-work/dist/d", "123456");

  const std::vector<std::string> always = {
      line(root / "proj/.venv", "PythonVenv", 3, 1),
      line(root / "proj/.gradle", "GradleBuild", 4, 1),
      line(root / "proj/.next/node_modules", "NodeModules", 5, 1),
  };
  std::vector<std::string> with_hidden = always;
  with_hidden.push_back(line(root / "proj/.tox/node_modules", "NodeModules", 2, 1));
  with_hidden.push_back(line(root / "proj/.git/node_modules", "NodeModules", 1, 1));
  // ".git/objects/target" is walked too, but no Rust, Maven or SBT project stands beside it.
  with_hidden.push_back(line(root / "proj/.stack-work", "HaskellStackWork", 6, 1));

  for (const bool more : {false, true}) {
    for (const bool include_hidden : {false, true}) {
      SCOPED_TRACE(testing::Message() << "more kinds " << more << ", hidden " << include_hidden);
      ScannerOptions opts;
      opts.include_hidden = include_hidden;
      opts.kinds = ArtifactKinds::builtin(more);
      // The larger set looks at hidden kind folders such as ".stack-work" either way.
      std::vector<std::string> want = include_hidden ? with_hidden : always;
      // With hidden entries included, .stack-work is already in with_hidden for both sets. It is
      // added here for the one remaining combination that finds it, the larger set with hidden
      // entries left out.
      if (more && !include_hidden) want.push_back(line(root / "proj/.stack-work", "HaskellStackWork", 6, 1));
      const auto r = scan_directory(root.string(), opts);
      EXPECT_EQ(describe(r), sorted(want));
      expect_consistent(r);
    }
  }
}

TEST_F(ArtifactScanner, TheRootItselfIsFilteredAndCanBeAnArtifact) {
  // Each case builds its own tree below a fresh folder and answers the root to scan. The options
  // are made from that root afterwards, because exclusions need its real path.
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& base)> make;  // builds the tree, answers the root
    std::function<ScannerOptions(const fs::path& root)> options;
    std::vector<std::string> found;  // relative to the root as given; "." for the root itself
    uint64_t total = 0;
  };
  // The root is not used here; the parameter is there so that the lambda fits the type of the
  // options field.
  auto defaults = [](const fs::path&) { return ScannerOptions{}; };
  const std::vector<Case> cases = {
      {"hidden root",
       [](const fs::path& b) {
         // A hidden root is filtered like any hidden folder: the answer is empty although the tree
         // holds a node_modules. The next case scans the same tree with hidden entries included
         // and finds its 5 bytes.
         write_file(b / ".stash/node_modules/a", "hello");
         return b / ".stash";
       },
       defaults, {}, 0},
      {"hidden root with hidden entries included",
       [](const fs::path& b) {
         write_file(b / ".stash/node_modules/a", "hello");
         return b / ".stash";
       },
       [](const fs::path&) {
         ScannerOptions o;
         o.include_hidden = true;
         return o;
       },
       {"node_modules"}, 5},
      {"root named .venv",
       [](const fs::path& b) {
         write_file(b / "p/.venv/bin/python", "go");
         write_file(b / "p/.venv/pyvenv.cfg", "");
         return b / "p/.venv";
       },
       defaults, {"."}, 2},
      {"excluded root",
       [](const fs::path& b) {
         write_file(b / "p/node_modules/a", "hello");
         return b / "p";
       },
       [](const fs::path& r) {
         ScannerOptions o;
         o.excluded_dirs = {r.string()};
         return o;
       },
       {}, 0},
      {"root below an excluded folder",
       [](const fs::path& b) {
         write_file(b / "p/q/node_modules/a", "hello");
         return b / "p/q";
       },
       [](const fs::path& r) {
         // The exclusion names the parent of the root. It must still apply, although the walk
         // starts below the excluded folder and does not pass through it on the way.
         ScannerOptions o;
         o.excluded_dirs = {r.parent_path().string()};
         return o;
       },
       {}, 0},
      {"root named node_modules, measured whole even at depth 0",
       [](const fs::path& b) {
         // With a depth of 0 the root itself can still be an artifact, and the limit does not cut
         // its measurement: 5 bytes plus 2 from the nested node_modules make 7.
         write_file(b / "p/node_modules/a/index.js", "hello");
         write_file(b / "p/node_modules/a/node_modules/b/index.js", "go");
         return b / "p/node_modules";
       },
       [](const fs::path&) {
         ScannerOptions o;
         o.max_depth = 0;
         return o;
       },
       {"."}, 7},
      {"a file as root",
       [](const fs::path& b) {
         write_file(b / "node_modules", "hello");
         return b / "node_modules";
       },
       defaults, {}, 0},
      {"missing root", [](const fs::path& b) { return b / "gone"; }, defaults, {}, 0},
      {"root that is a link to a folder",
       [](const fs::path& b) {
         // A link given as the root is followed, unlike links met during the walk. The finding is
         // reported below the link as it was given, so the expected path is link/node_modules and
         // not real/node_modules.
         write_file(b / "real/node_modules/a", "hello");
         fs::create_directory_symlink(b / "real", b / "link");
         return b / "link";
       },
       defaults, {"node_modules"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case keeps the trees apart, which matters because several cases build the
    // same names, such as p/node_modules.
    TempDir base;
    const fs::path r = c.make(base.path());
    const auto result = scan_directory(r.string(), c.options(r));
    std::vector<std::string> paths;
    for (const auto& e : result.entries) paths.push_back(e.path);
    std::vector<std::string> expected;
    // Joining "." to the root would give a path ending in "/.", which is not how the root is
    // reported, so it is replaced by the root itself.
    for (const auto& rel : c.found) expected.push_back(std::string(rel) == "." ? r.string() : (r / rel).string());
    EXPECT_EQ(sorted(paths), sorted(expected));
    // The root is echoed back as given even when it is missing, excluded or a file. In those cases
    // scan_directory answers an empty result rather than an error.
    EXPECT_EQ(result.root_path, r.string());
    EXPECT_EQ(result.total_size, c.total);
    expect_consistent(result);
  }
}

TEST_F(ArtifactScanner, ExclusionsCoverWholeComponentsOnly) {
  write_file(root / "a/b/node_modules/x", "hello");
  write_file(root / "a/b/c/target/x", "go");
  write_file(root / "a/b/c/Cargo.toml", "");
  write_file(root / "a/bc/node_modules/x", "abc");
  write_file(root / "a/b.old/vendor/x", "abcd");
  write_file(root / "a/b.old/go.mod", "");

  // The path is tried with and without a trailing slash, and both must exclude the same tree. The
  // folders a/bc and a/b.old begin with the same characters as a/b but are other components, so
  // their artifacts stay in the result.
  for (const std::string& excluded : {(root / "a/b").string(), (root / "a/b").string() + "/"}) {
    SCOPED_TRACE(excluded);
    ScannerOptions opts;
    opts.excluded_dirs = {excluded};
    const auto r = scan_directory(root.string(), opts);
    EXPECT_EQ(describe(r), sorted({line(root / "a/bc/node_modules", "NodeModules", 3, 1),
                                   line(root / "a/b.old/vendor", "GoVendor", 4, 1)}));
  }

  // Excluding one artifact itself leaves the others.
  ScannerOptions opts;
  // An excluded artifact is left out as a whole. The folders beside it and above it are searched
  // as before.
  opts.excluded_dirs = {(root / "a/bc/node_modules").string()};
  const auto r = scan_directory(root.string(), opts);
  EXPECT_EQ(describe(r), sorted({line(root / "a/b/node_modules", "NodeModules", 5, 1),
                                 line(root / "a/b/c/target", "RustTarget", 2, 1),
                                 line(root / "a/b.old/vendor", "GoVendor", 4, 1)}));
}

TEST_F(ArtifactScanner, SymbolicLinksAreNeitherReportedNorFollowed) {
  // Every file out here has 10 bytes, while the real artifact holds 5. Following any of the links
  // would therefore change a size or add an entry.
  TempDir outside;
  write_file(outside / "pkgs/lib.js", "0123456789");
  write_file(outside / "other/node_modules/lib.js", "0123456789");
  write_file(root / "app/node_modules/index.js", "hello");
  make_dir(root / "linked");
  fs::create_directory_symlink(outside / "pkgs", root / "linked/node_modules");  // named like an artifact
  fs::create_directory_symlink(outside / "other", root / "app/other");          // leads to an artifact
  fs::create_directory_symlink(outside / "pkgs", root / "app/node_modules/ext");  // inside an artifact
  fs::create_symlink(outside / "pkgs/lib.js", root / "app/node_modules/lib.js");

  const auto r = scan_directory(root.string(), {});
  // One file of 5 bytes means that the links inside node_modules add neither to the size nor to
  // the file count.
  EXPECT_EQ(describe(r), std::vector<std::string>{line(root / "app/node_modules", "NodeModules", 5, 1)});
  expect_consistent(r);
}

TEST_F(ArtifactScanner, MaxDepthLimitsWhereArtifactsAreFoundButNotTheirSize) {
  write_file(root / "node_modules/deep/deeper/index.js", "hello");  // level 1, files at level 4
  write_file(root / "a/target/x", "abc");                             // level 2
  write_file(root / "a/Cargo.toml", "");
  write_file(root / "a/b/vendor/x", "abcd");                          // level 3
  write_file(root / "a/b/go.mod", "");
  const auto nm = line(root / "node_modules", "NodeModules", 5, 1);
  const auto target = line(root / "a/target", "RustTarget", 3, 1);
  const auto vendor = line(root / "a/b/vendor", "GoVendor", 4, 1);

  // Depth counts levels below the root, with its direct children at level 1. A limit of 0
  // therefore finds nothing here, and 2 finds a/target but not a/b/vendor. The node_modules entry
  // keeps its 5 bytes at limit 1 although its file is at level 4.
  const std::vector<std::pair<std::optional<size_t>, std::vector<std::string>>> cases = {
      {0, {}},
      {1, {nm}},
      {2, {nm, target}},
      {3, {nm, target, vendor}},
      {std::nullopt, {nm, target, vendor}},
  };
  for (const auto& [depth, expected] : cases) {
    SCOPED_TRACE(depth ? std::to_string(*depth) : "unlimited");
    ScannerOptions opts;
    opts.max_depth = depth;
    const auto r = scan_directory(root.string(), opts);
    EXPECT_EQ(describe(r), sorted(expected));
    expect_consistent(r);
  }
}

TEST_F(ArtifactScanner, MinimumSizeKeepsArtifactsOfExactlyThatSize) {
  write_file(root / "p9/target/out", "123456789");
  write_file(root / "p9/Cargo.toml", "");
  write_file(root / "p10/target/out", "1234567890");
  write_file(root / "p10/Cargo.toml", "");
  write_file(root / "p10/target/sub/more", "");
  const auto p9 = line(root / "p9/target", "RustTarget", 9, 1);
  // The empty file sub/more raises the file count to 2 and leaves the size at 10.
  const auto p10 = line(root / "p10/target", "RustTarget", 10, 2);

  // The limit is inclusive: 9 keeps the artifact of 9 bytes and 10 drops it. A limit of 0 gives
  // the same answer as no limit.
  const std::vector<std::pair<std::optional<uint64_t>, std::vector<std::string>>> cases = {
      {std::nullopt, {p9, p10}},
      {0, {p9, p10}},
      {9, {p9, p10}},
      {10, {p10}},
      {11, {}},
  };
  for (const auto& [min, expected] : cases) {
    SCOPED_TRACE(min ? std::to_string(*min) : "none");
    ScannerOptions opts;
    opts.min_size_bytes = min;
    const auto r = scan_directory(root.string(), opts);
    EXPECT_EQ(describe(r), sorted(expected));
    expect_consistent(r);
  }
}

TEST_F(ArtifactScanner, TreeWithoutArtifactsGivesZeroTotalsAndAnEmptyGrouping) {
  write_file(root / "src/main.c", "int main(){}");
  make_dir(root / "docs");
  const auto r = scan_directory(root.string(), {});
  EXPECT_TRUE(r.entries.empty());
  EXPECT_EQ(r.total_size, 0u);
  EXPECT_EQ(r.total_files, 0u);
  // The grouping must be an empty object and the entries an empty list. A JSON value that was
  // never filled would be dumped as null, which a reader of the records would have to handle
  // separately.
  EXPECT_EQ(r.by_type_json().dump(), "{}");
  const auto j = r.to_json();
  EXPECT_EQ(j["entries"].dump(), "[]");
  EXPECT_EQ(j["by_type"].dump(), "{}");
}

TEST_F(ArtifactScanner, JsonRecordsKeepTheirFieldOrderAndTimes) {
  write_file(root / "web/node_modules/a/index.js", "hello");
  write_file(root / "web/node_modules/b.js", "go");
  write_file(root / "old/target/x", "abc");
  write_file(root / "old/Cargo.toml", "");
  // Set after the contents exist, since creating files touches the folder's time. A fraction of
  // a second is dropped; a time before the epoch has no value.
  set_mtime(root / "web/node_modules", 1700000000, 700000000);
  set_mtime(root / "old/target", -100);

  const auto r = scan_directory(root.string(), {});
  ASSERT_EQ(r.entries.size(), 2u);
  // The record is written out by hand to pin the exact field order. The time set was 1700000000.7
  // seconds and appears as 1700000000. The path goes in unescaped, which works as long as the
  // temporary path has no quotes or backslashes.
  const std::string nm_json = R"({"path":")" + (root / "web/node_modules").string() +
                              R"(","file_type":"NodeModules","size_bytes":7,"file_count":2,"last_modified":1700000000})";
  const std::string target_json = R"({"path":")" + (root / "old/target").string() +
                                  R"(","file_type":"RustTarget","size_bytes":3,"file_count":1,"last_modified":null})";
  // Kept in the order of r.entries, since sorted() works on a copy. The check of j["entries"]
  // below depends on that order.
  std::vector<std::string> dumps;
  for (const auto& e : r.entries) dumps.push_back(e.to_json().dump());
  EXPECT_EQ(sorted(dumps), sorted({nm_json, target_json}));

  const auto j = r.to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The extra parentheses around the vector are needed: the preprocessor does not treat braces as
  // grouping, so the commas would split the macro's arguments. The list also pins that the count
  // of unreadable folders is not a field.
  EXPECT_EQ(keys, (std::vector<std::string>{"root_path", "entries", "total_size", "total_files", "scan_duration_ms",
                                            "by_type"}));
  EXPECT_EQ(j["root_path"], root.string());
  EXPECT_EQ(j["entries"].dump(), "[" + dumps[0] + "," + dumps[1] + "]");
  // The totals are 7 + 3 bytes and 2 + 1 files.
  EXPECT_EQ(j["total_size"], 10);
  EXPECT_EQ(j["total_files"], 3);
  EXPECT_TRUE(j["scan_duration_ms"].is_number_unsigned());
  EXPECT_EQ(j["by_type"]["Node.js modules"].dump(), "[" + nm_json + "]");
  EXPECT_EQ(j["by_type"]["Rust build artifacts"].dump(), "[" + target_json + "]");
  EXPECT_EQ(j["by_type"].size(), 2u);
}

TEST_F(ArtifactScanner, RootLinkNamedLikeAnArtifactIsMeasuredAndDatedThroughTheLink) {
  write_file(root / "store/pkg/index.js", "hello");
  write_file(root / "store/pkg/util.js", "go");
  make_dir(root / "app");
  fs::create_directory_symlink(root / "store", root / "app/node_modules");
  // Two different times tell the folder from the link. The helper does not follow a final link, so
  // the second call dates the link itself and the folder keeps 1600000000.
  set_mtime(root / "store", 1600000000);
  set_mtime(root / "app/node_modules", 1500000000);  // the link's own time is not the one reported

  const auto r = scan_directory((root / "app/node_modules").string(), {});
  ASSERT_EQ(r.entries.size(), 1u);
  // The link's own name makes this an artifact, as "store" is not an artifact name. The path is
  // reported through the link, while size, count and time are those of the folder behind it.
  EXPECT_EQ(r.entries[0].path, (root / "app/node_modules").string());
  EXPECT_EQ(r.entries[0].size_bytes, 7u);
  EXPECT_EQ(r.entries[0].file_count, 2u);
  EXPECT_EQ(r.entries[0].last_modified, std::optional<int64_t>(1600000000));
}

TEST_F(ArtifactScanner, NamesThatAreNotUtf8AreReplacedInReportedPaths) {
  // A lone 0xE9 is not valid UTF-8, because it announces a sequence whose further bytes do not
  // follow. In the reported path it becomes U+FFFD, the three bytes EF BF BD.
  const std::string latin1 = std::string("caf") + '\xE9';
  write_file(root / latin1 / "node_modules/x", "hello");
  const auto r = scan_directory(root.string(), {});
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].path, root.string() + "/caf\xEF\xBF\xBD" + "/node_modules");
  EXPECT_EQ(r.entries[0].size_bytes, 5u);
  // The JSON library throws by default when it dumps a string that is not valid UTF-8. Without the
  // replacement, one such folder name would make the whole record impossible to write.
  EXPECT_NO_THROW((void)r.to_json().dump());
}

// ---------------------------------------------------------------------------------------------

class ScanCommands : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};

  // The assertion ends this helper and not the test that calls it. A failed save is reported, and
  // the test then goes on with whatever configuration is on disk.
  void save(const Config& c) { ASSERT_TRUE(c.save()); }
  // The string has no closing quote, so the file exists but cannot be parsed as TOML. That is a
  // different case from having no file, where the defaults apply.
  void corrupt_config() { write_file(home / ".brimlock/config.toml", "project_dirs = [\"unterminated\n"); }

  static std::vector<std::string> paths(const ScanResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.path);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ScanCommands, ScannerOptionsComeFromTheScanSettings) {
  Config c;
  c.scan.max_depth = 3;
  c.scan.min_size_bytes = 100;
  c.scan.include_hidden = true;
  c.scan.artifact_types = {"dist"};
  // Three forms of path: "~/" is replaced by the home folder, an absolute path stays as it is, and
  // "~other/x" is left unchanged because the tilde is not followed by a slash.
  c.excluded_dirs = {"~/cache", "/abs/dir", "~other/x"};
  const auto o = *scanner_options(c);
  EXPECT_EQ(o.max_depth, std::optional<size_t>(3));
  EXPECT_EQ(o.min_size_bytes, std::optional<uint64_t>(100));
  EXPECT_TRUE(o.include_hidden);
  EXPECT_EQ(o.excluded_dirs, (std::vector<std::string>{(home / "cache").string(), "/abs/dir", "~other/x"}));

  // The defaults limit the depth to 10 and set no minimum size. The test with the unreadable
  // configuration builds its trees around that limit of 10.
  const auto d = *scanner_options(Config::defaults());
  EXPECT_EQ(d.max_depth, std::optional<size_t>(10));
  EXPECT_EQ(d.min_size_bytes, std::nullopt);
  EXPECT_FALSE(d.include_hidden);
  EXPECT_TRUE(d.excluded_dirs.empty());
}

TEST_F(ScanCommands, ScanPathAppliesTheConfiguredSettings) {
  const fs::path proj = home / "proj";
  write_file(proj / "node_modules/x", "hello");   // 5, level 1
  write_file(proj / "a/b/target/x", "go");        // 2, level 3
  write_file(proj / "a/b/Cargo.toml", "");
  write_file(proj / ".tox/venv/x", "abc");        // 3, hidden
  write_file(proj / ".tox/venv/pyvenv.cfg", "");
  write_file(proj / "skip/build/x", "abcd");      // 4, excluded below
  write_file(proj / "skip/CMakeLists.txt", "");
  write_file(proj / "tiny/obj/x", "1");           // 1, below the minimum
  write_file(proj / "tiny/Tiny.csproj", "");
  write_file(proj / "game/Library/x", "12345678");  // 8, a Unity project's cache
  write_file(proj / "game/ProjectSettings/ProjectVersion.txt", "");
  write_file(proj / "site/_site/x", "123456");     // 6, the user's own kind
  write_file(proj / "site/_config.yml", "");
  const auto unity = (proj / "game/Library").string();
  const auto site = (proj / "site/_site").string();
  const auto nm = (proj / "node_modules").string();
  const auto target = (proj / "a/b/target").string();
  const auto venv = (proj / ".tox/venv").string();
  const auto build = (proj / "skip/build").string();
  const auto obj = (proj / "tiny/obj").string();

  // Each case changes one or two settings and lists the paths that must then be found in the same
  // tree.
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    std::vector<std::string> found;
  };
  // With a depth of 2, a/b/target at level 3 drops out while the level 2 folders stay. A minimum
  // of 2 drops tiny/obj with its single byte. Without the larger set only game/Library disappears,
  // and custom kinds are added to whichever set is chosen. The last case uses an extension pattern
  // as its marker, where the one before names the file.
  const std::vector<Case> cases = {
      {"defaults", [](Config&) {}, {nm, target, build, obj, unity}},
      {"max_depth 2", [](Config& c) { c.scan.max_depth = 2; }, {nm, build, obj, unity}},
      {"include_hidden", [](Config& c) { c.scan.include_hidden = true; }, {nm, target, venv, build, obj, unity}},
      {"excluded with ~/", [](Config& c) { c.excluded_dirs = {"~/proj/skip"}; }, {nm, target, obj, unity}},
      {"min_size_bytes 2", [](Config& c) { c.scan.min_size_bytes = 2; }, {nm, target, build, unity}},
      {"artifact_types play no part", [](Config& c) { c.scan.artifact_types = {"node_modules"}; },
       {nm, target, build, obj, unity}},
      {"more_kinds false", [](Config& c) { c.scan.more_kinds = false; }, {nm, target, build, obj}},
      {"a custom kind", [](Config& c) { c.scan.custom_kinds = {{"Jekyll site", {"_site"}, {"_config.yml"}}}; },
       {nm, target, build, obj, unity, site}},
      {"a custom kind with the basic set",
       [](Config& c) {
         c.scan.more_kinds = false;
         c.scan.custom_kinds = {{"Jekyll site", {"_site"}, {"*.yml"}}};
       },
       {nm, target, build, obj, site}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh Config and saves over the file of the case before, so no
    // setting carries over.
    Config cfg;
    c.change(cfg);
    save(cfg);
    // No options are passed in: the settings reach the scan through the saved file.
    const auto r = scan_path(proj.string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->root_path, proj.string());
    EXPECT_EQ(paths(*r), sorted(c.found));
    expect_consistent(*r);
  }
}

// The user's own kinds: grouped under their own name; hidden ones looked at like the built-in
// ones; a name the built-in kinds know keeps its built-in kind beside its marker.
TEST_F(ScanCommands, CustomKindsAreFoundAndGroupedUnderTheirOwnNames) {
  const fs::path proj = home / "proj";
  write_file(proj / "site/_site/index.html", "abc");
  write_file(proj / "site/_config.yml", "");
  write_file(proj / "blog/.jekyll-cache/c", "de");
  write_file(proj / "blog/_config.yml", "");
  write_file(proj / "lib/.jekyll-cache/c", "no marker");
  write_file(proj / "bz/bazel-out-cache/x", "f");
  write_file(proj / "bz/WORKSPACE.bazel", "");
  write_file(proj / "rs/target/x", "gh");
  write_file(proj / "rs/Cargo.toml", "");
  // The folder rs/target has both Cargo.toml and Makefile beside it, so the built-in Rust kind and
  // the user's "Make output" both match, and the built-in one must win. In mk there is only the
  // Makefile, so that target goes to the custom kind.
  write_file(proj / "rs/Makefile", "");
  write_file(proj / "mk/target/x", "ijk");
  write_file(proj / "mk/Makefile", "");
  Config c;
  c.scan.custom_kinds = {{"Jekyll output", {"_site", ".jekyll-cache"}, {"_config.yml"}},
                         {"Bazel cache", {"bazel-out-cache"}, {"*.bazel"}},
                         {"Make output", {"target"}, {"Makefile"}}};
  save(c);
  const auto r = scan_path(proj.string());
  ASSERT_TRUE(r) << r.error();
  expect_consistent(*r);
  // lib/.jekyll-cache is missing from the list because no _config.yml stands beside it.
  EXPECT_EQ(describe(*r), sorted({line(proj / "site/_site", "Custom", 3, 1), line(proj / "blog/.jekyll-cache", "Custom", 2, 1),
                                  line(proj / "bz/bazel-out-cache", "Custom", 1, 1),
                                  line(proj / "rs/target", "RustTarget", 2, 1), line(proj / "mk/target", "Custom", 3, 1)}));
  const auto groups = r->by_type_json();
  // One custom kind can list several folder names. _site and .jekyll-cache come from different
  // projects and still share the group.
  EXPECT_EQ(groups.at("Jekyll output").size(), 2u);
  EXPECT_EQ(groups.at("Bazel cache").size(), 1u);
  EXPECT_EQ(groups.at("Make output").size(), 1u);
  // The file_type is the same "Custom" for all user kinds. The user's own name appears as the
  // label of the group.
  EXPECT_EQ(groups.at("Make output")[0]["file_type"], "Custom");
  EXPECT_EQ(groups.at("Rust build artifacts").size(), 1u);
}

// A malformed custom kind is refused, naming the entry and the file to edit, and nothing is
// scanned or removed: the scans and the terminal cleaning flow all stop.
TEST_F(ScanCommands, AMalformedCustomKindStopsEveryScan) {
  // The folder "keep" stands beside a Makefile, which is what most of the rows below name, and
  // node_modules would be found without any custom kind. Both must survive, so ignoring the bad
  // entry and going on with the rest would fail the test as well.
  write_file(home / "proj/keep/x", "precious");
  write_file(home / "proj/Makefile", "");
  write_file(home / "proj/node_modules/x", "y");
  struct Case {
    CustomKind kind;
    const char* error;
  };
  // Each row breaks one rule. A name of blanks counts as empty. Folder names may hold no slash or
  // star and may not be "." or "..". A star in a marker is accepted as the start of "*.ext", so
  // "Make*", "*." with no extension and "*.a*" with a second star are refused.
  const std::vector<Case> cases = {
      {{"", {"keep"}, {"Makefile"}}, "name must not be empty"},
      {{"  ", {"keep"}, {"Makefile"}}, "name must not be empty"},
      {{"Mine", {}, {"Makefile"}}, "dirs must list at least one folder name"},
      {{"Mine", {"a/b"}, {"Makefile"}}, "dirs must be folder names"},
      {{"Mine", {".."}, {"Makefile"}}, "dirs must be folder names"},
      {{"Mine", {"."}, {"Makefile"}}, "dirs must be folder names"},
      {{"Mine", {""}, {"Makefile"}}, "dirs must be folder names"},
      {{"Mine", {"out*"}, {"Makefile"}}, "dirs must be folder names"},
      {{"Mine", {"keep"}, {}}, "markers must list at least one file name or *.ext pattern"},
      {{"Mine", {"keep"}, {"../Makefile"}}, "markers must be file names or *.ext patterns"},
      {{"Mine", {"keep"}, {"Make*"}}, "markers must be file names or *.ext patterns"},
      {{"Mine", {"keep"}, {"*."}}, "markers must be file names or *.ext patterns"},
      {{"Mine", {"keep"}, {"*.a*"}}, "markers must be file names or *.ext patterns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Config cfg;
    cfg.project_dirs = {"~/proj"};
    // A valid kind comes first, so the faulty one is reported as "custom kind 2". This pins that
    // entries are counted from 1 and that a good entry does not hide a bad one after it.
    cfg.scan.custom_kinds = {{"Fine", {"out"}, {"*.txt"}}, c.kind};
    save(cfg);
    const std::string want = "Configuration error in " + (home / ".brimlock/config.toml").string() +
                             ": custom kind 2: " + c.error;
    const auto one = scan_path((home / "proj").string());
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error(), want);
    const auto all = scan_dev();
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error(), want);
    // The trash is turned off, so anything cleaned here would really be deleted. The flow must
    // report the same message through its errors list and leave the files in place.
    const CleanResult cleaned = clean_dev_artifacts((home / "proj").string(), DevArtifactFilter::All,
                                                    CacheCleanOptions{.use_trash = false}, quiet_streams());
    EXPECT_EQ(cleaned.errors, std::vector<std::string>{want});
    EXPECT_EQ(cleaned.items_removed, 0u);
    EXPECT_TRUE(fs::exists(home / "proj/node_modules/x"));
    EXPECT_TRUE(fs::exists(home / "proj/keep/x"));
  }
}

TEST_F(ScanCommands, ScanPathErrorsAndNonFolderRoots) {
  // scan_path refuses a root that does not exist, while scan_directory answers an empty result for
  // one. A regular file as the root is no error in either.
  const std::string missing = (home / "no/such/dir").string();
  const auto gone = scan_path(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Path does not exist: " + missing);

  write_file(home / "notes.txt", "hello");
  const auto file = scan_path((home / "notes.txt").string());
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->root_path, (home / "notes.txt").string());
  EXPECT_TRUE(file->entries.empty());
  EXPECT_EQ(file->total_size, 0u);

  // A folder the settings exclude is scanned to an empty result, not refused.
  write_file(home / "vault/node_modules/x", "hello");
  Config c;
  c.excluded_dirs = {(home / "vault").string()};
  save(c);
  const auto excluded = scan_path((home / "vault").string());
  ASSERT_TRUE(excluded) << excluded.error();
  EXPECT_EQ(excluded->root_path, (home / "vault").string());
  EXPECT_TRUE(excluded->entries.empty());
}

TEST_F(ScanCommands, UnreadableConfigurationFailsScanDevWhileScanPathUsesDefaults) {
  const fs::path proj = home / "proj";
  fs::path level10 = proj, level11 = proj;
  // The nine folders d1 to d9 put node_modules at level 10, and the ten folders e1 to e10 put
  // target at level 11. The default limit of 10 must fall exactly between them.
  for (int i = 1; i <= 9; ++i) level10 /= "d" + std::to_string(i);
  for (int i = 1; i <= 10; ++i) level11 /= "e" + std::to_string(i);
  write_file(level10 / "node_modules/x", "hello");  // level 10: within the default depth
  write_file(level11 / "target/x", "go");           // level 11: beyond it
  write_file(level11 / "Cargo.toml", "");
  write_file(proj / ".cache/node_modules/x", "abc");  // hidden: left out by default
  corrupt_config();

  const auto load = Config::load();
  ASSERT_FALSE(load);
  const auto dev = scan_dev();
  ASSERT_FALSE(dev);
  // scan_dev passes on the error of Config::load unchanged. It takes its list of folders from the
  // configuration, whereas scan_path is given its root and can go on with the defaults.
  EXPECT_EQ(dev.error(), load.error());
  EXPECT_TRUE(dev.error().starts_with("Failed to parse config file: ")) << dev.error();

  const auto r = scan_path(proj.string());
  ASSERT_TRUE(r) << r.error();
  // The single finding shows that the defaults are in force: target lies one level too deep, and
  // the node_modules under .cache is hidden.
  EXPECT_EQ(paths(*r), std::vector<std::string>{(level10 / "node_modules").string()});
}

TEST_F(ScanCommands, ScanDevWithoutProjectDirectoriesFails) {
  const auto r = scan_dev();  // no file at all: the defaults have no project directories
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No project directories configured. Add directories in Settings.");
}

TEST_F(ScanCommands, ScanDevSkipsMissingDirectoriesAndExpandsHomePaths) {
  write_file(home / "code/app/node_modules/x", "hello");
  Config c;
  c.project_dirs = {"~/gone", "~/code"};
  save(c);
  auto r = scan_dev();
  ASSERT_TRUE(r) << r.error();
  // The missing folder leaves no placeholder, so the results can be fewer than the configured
  // directories. A result has to be matched by its root_path and not by its position in the
  // configuration.
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].root_path, (home / "code").string());
  EXPECT_EQ(paths((*r)[0]), std::vector<std::string>{(home / "code/app/node_modules").string()});
  EXPECT_EQ((*r)[0].total_size, 5u);

  // When all configured folders are gone, the answer is a success with an empty list. An empty
  // configuration is an error instead, as the test above shows.
  c.project_dirs = {"~/gone", (home / "also-gone").string()};
  save(c);
  r = scan_dev();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->empty());
}

TEST_F(ScanCommands, ScanDevScansNestedDirectoriesEachInConfiguredOrder) {
  write_file(home / "outer/web/node_modules/x", "hello");
  write_file(home / "outer/inner/cli/target/x", "go");
  write_file(home / "outer/inner/cli/Cargo.toml", "");
  const auto nm = (home / "outer/web/node_modules").string();
  const auto target = (home / "outer/inner/cli/target").string();

  Config c;
  // The inner folder is listed first so that the configured order differs from the order of the
  // paths, and the results must follow the configuration.
  c.project_dirs = {"~/outer/inner", "~/outer"};
  save(c);
  auto r = scan_dev();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].root_path, (home / "outer/inner").string());
  EXPECT_EQ(paths((*r)[0]), std::vector<std::string>{target});
  EXPECT_EQ((*r)[1].root_path, (home / "outer").string());
  // The inner target is reported by both scans, because each directory is scanned on its own and
  // nothing is removed as a duplicate. Adding up the totals of all results would count its 2 bytes
  // twice.
  EXPECT_EQ(paths((*r)[1]), sorted({nm, target}));
  EXPECT_EQ((*r)[1].total_size, 7u);

  // The configured exclusions apply to every directory, including one that is itself excluded.
  c.excluded_dirs = {"~/outer/inner"};
  save(c);
  r = scan_dev();
  ASSERT_TRUE(r) << r.error();
  // An excluded directory that exists keeps its place with an empty result, unlike a missing one,
  // which is skipped. The same exclusion also removes the inner target from the scan of the outer
  // folder.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE((*r)[0].entries.empty());
  EXPECT_EQ(paths((*r)[1]), std::vector<std::string>{nm});
}

}  // namespace
}  // namespace brimlock
