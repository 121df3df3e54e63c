/*
 * Checks the artifact catalogue: the project type that a directory's marker files give, the
 * artifact kind that a folder's name and neighbours give, the constant name and label tables, and
 * the two size formatters. The detection and classification tests turn each table row into a fresh
 * temporary directory, call the function on it and compare the two answers by name. The table
 * tests pin order as well as content, so moving a row or an enum member fails them just as a
 * changed text does. Tests share no state; the one that changes the working directory puts it back
 * through a scoped object.
 */
#include "artifacts/catalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "util/size_text.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::TempDir;
using test::write_file;

// One entry to create inside a fixture directory.
struct Entry {
  // A dangling link and a link to a file are separate kinds because a presence check that follows
  // links answers no for the first and yes for the second.
  enum Kind { File, Dir, Dangling, LinkToFile };
  Kind kind;
  std::string name;
};

// Creates the entry under dir. A name may hold a slash, as in "sub/Cargo.toml", so the file case
// depends on write_file making the folders in between.
void create(const fs::path& dir, const Entry& e) {
  const fs::path p = dir / e.name;
  switch (e.kind) {
    case Entry::File:
      write_file(p, "x");
      break;
    case Entry::Dir:
      make_dir(p);
      break;
    case Entry::Dangling:
      // No table row creates a file of this target name, so following the link always fails while
      // the link itself is there to be listed.
      fs::create_symlink(dir / "does-not-exist", p);
      break;
    case Entry::LinkToFile:
      // The real file gets a dot name that is no marker, so a match can come only through the
      // link. The name is fixed, so two such entries in one directory would share the target.
      write_file(dir / ".link-target", "x");
      fs::create_symlink(dir / ".link-target", p);
      break;
  }
}

Entry file(std::string name) { return {Entry::File, std::move(name)}; }
Entry dir(std::string name) { return {Entry::Dir, std::move(name)}; }

// ---------------------------------------------------------------------------------------------
// Project type detection

struct DetectCase {
  // Goes into the failure trace, as all rows run in one loop and a bare mismatch would not tell
  // which row it came from.
  const char* label;
  // Created in this order. The precedence rows put the losing marker first, so a detector that
  // took whatever was created first would fail them.
  std::vector<Entry> entries;
  ProjectType expected;
};

// Runs one table over three rules: which marker gives which type, which marker wins when several
// are present, and what counts as a match. For example, "Foo\xc3.sln" is not valid UTF-8 and is
// passed over, so the Gemfile beside it decides and the answer is Ruby; ".sln" alone still counts
// as DotNet although nothing stands before the dot.
TEST(DetectProjectType, MarkersPrecedenceAndExtensions) {
  const std::vector<DetectCase> cases = {
      {"empty", {}, ProjectType::Unknown},
      {"unrelated files", {file("README.md"), dir("src")}, ProjectType::Unknown},
      // One marker each.
      {"Cargo.toml", {file("Cargo.toml")}, ProjectType::Rust},
      {"package.json", {file("package.json")}, ProjectType::Node},
      {"go.mod", {file("go.mod")}, ProjectType::Go},
      {"pyproject.toml", {file("pyproject.toml")}, ProjectType::Python},
      {"setup.py", {file("setup.py")}, ProjectType::Python},
      {"requirements.txt", {file("requirements.txt")}, ProjectType::Python},
      {"pom.xml", {file("pom.xml")}, ProjectType::Java},
      {"build.gradle", {file("build.gradle")}, ProjectType::Java},
      {"build.gradle.kts", {file("build.gradle.kts")}, ProjectType::Java},
      {"Foo.csproj", {file("Foo.csproj")}, ProjectType::DotNet},
      {"Foo.fsproj", {file("Foo.fsproj")}, ProjectType::DotNet},
      {"Foo.sln", {file("Foo.sln")}, ProjectType::DotNet},
      {"Gemfile", {file("Gemfile")}, ProjectType::Ruby},
      {"composer.json", {file("composer.json")}, ProjectType::Php},
      {"mix.exs", {file("mix.exs")}, ProjectType::Elixir},
      {"stack.yaml", {file("stack.yaml")}, ProjectType::Haskell},
      {"x.cabal", {file("x.cabal")}, ProjectType::Haskell},
      {"Package.swift", {file("Package.swift")}, ProjectType::Swift},
      {"App.xcodeproj directory", {dir("App.xcodeproj")}, ProjectType::Swift},
      {"pubspec.yaml", {file("pubspec.yaml")}, ProjectType::Dart},
      // Precedence: each pair holds the winner and the marker of a later test.
      {"Cargo.toml beats package.json", {file("package.json"), file("Cargo.toml")}, ProjectType::Rust},
      {"package.json beats go.mod", {file("go.mod"), file("package.json")}, ProjectType::Node},
      {"package.json beats pyproject.toml", {file("pyproject.toml"), file("package.json")}, ProjectType::Node},
      {"go.mod beats requirements.txt", {file("requirements.txt"), file("go.mod")}, ProjectType::Go},
      {"setup.py beats pom.xml", {file("pom.xml"), file("setup.py")}, ProjectType::Python},
      {"build.gradle beats Foo.sln", {file("Foo.sln"), file("build.gradle")}, ProjectType::Java},
      {"pom.xml beats Gemfile", {file("Gemfile"), file("pom.xml")}, ProjectType::Java},
      {"Foo.csproj beats Gemfile", {file("Gemfile"), file("Foo.csproj")}, ProjectType::DotNet},
      {"Gemfile beats composer.json", {file("composer.json"), file("Gemfile")}, ProjectType::Ruby},
      {"composer.json beats mix.exs", {file("mix.exs"), file("composer.json")}, ProjectType::Php},
      {"mix.exs beats stack.yaml", {file("stack.yaml"), file("mix.exs")}, ProjectType::Elixir},
      {"x.cabal beats Package.swift", {file("Package.swift"), file("x.cabal")}, ProjectType::Haskell},
      {"App.xcodeproj beats pubspec.yaml", {file("pubspec.yaml"), dir("App.xcodeproj")}, ProjectType::Swift},
      // What counts as present.
      {"marker that is a directory", {dir("Cargo.toml")}, ProjectType::Rust},
      {"marker that is a link to a file", {{Entry::LinkToFile, "go.mod"}}, ProjectType::Go},
      {"dangling link marker is absent", {{Entry::Dangling, "Cargo.toml"}}, ProjectType::Unknown},
      {"dangling Cargo.toml does not hide package.json",
       {{Entry::Dangling, "Cargo.toml"}, file("package.json")},
       ProjectType::Node},
      {"markers are case-sensitive", {file("cargo.toml"), file("gemfile")}, ProjectType::Unknown},
      {"marker one level down does not count", {file("sub/Cargo.toml"), file("sub/Foo.sln")}, ProjectType::Unknown},
      // Extension matching.
      {"upper-case extension", {file("Foo.CSPROJ")}, ProjectType::Unknown},
      {"name that is only dot and extension", {file(".sln")}, ProjectType::DotNet},
      {"extension without a dot", {file("Foosln"), file("cabal")}, ProjectType::Unknown},
      {"extension not at the end", {file("Foo.sln.bak"), file("x.cabal~")}, ProjectType::Unknown},
      {"non-UTF-8 name", {file("\xff\xfe.csproj")}, ProjectType::Unknown},
      {"non-UTF-8 name beside a later test's marker", {file("Foo\xc3.sln"), file("Gemfile")}, ProjectType::Ruby},
      {"non-UTF-8 name does not hide a valid one", {file("\xff.sln"), file("ok.sln")}, ProjectType::DotNet},
      {"multi-byte UTF-8 name", {file("caf\xc3\xa9.fsproj")}, ProjectType::DotNet},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Made anew for each row; a marker left from an earlier row would change the answer of the
    // next one.
    TempDir tmp;
    for (const Entry& e : c.entries) create(tmp.path(), e);
    // The names are compared instead of the enum values so that a failure prints readable text.
    // The names themselves are pinned by the ProjectTypeName tests further down.
    EXPECT_EQ(project_type_name(detect_project_type(tmp.path())), project_type_name(c.expected));
  }
}

// Neither path can be listed, one because it is absent and the other because it is a regular file.
// Both must come back as Unknown; an exception from the directory walk would fail the test.
TEST(DetectProjectType, UnreadableOrMissingDirectoryIsUnknown) {
  TempDir tmp;
  EXPECT_EQ(detect_project_type(tmp / "missing"), ProjectType::Unknown);
  write_file(tmp / "plain", "not a directory");
  EXPECT_EQ(detect_project_type(tmp / "plain"), ProjectType::Unknown);
}

// Separates the two ways of finding a marker. Fixed names such as Gemfile are looked up directly
// and need only search permission, while extension markers such as Foo.sln need a listing, which
// mode 0111 denies.
TEST(DetectProjectType, UnlistableDirectoryStillAnswersByMarkerFiles) {
  TempDir tmp;
  const fs::path only_ext = tmp / "only_ext";
  const fs::path with_gemfile = tmp / "with_gemfile";
  write_file(only_ext / "Foo.sln", "x");
  write_file(with_gemfile / "Foo.sln", "x");
  write_file(with_gemfile / "Gemfile", "x");
  ::chmod(tmp.path().c_str(), 0755);
  // Search permission only: names can be looked up but not listed.
  ::chmod(only_ext.c_str(), 0111);
  ::chmod(with_gemfile.c_str(), 0111);
  // Permission bits do not stop a privileged process, so the detection runs without privileges.
  // The body answers with one integer, so two types are packed into it: Unknown is 12 and Ruby is
  // 6, giving 12 * 16 + 6 = 198. The low part has room only for values below 16.
  const int types = test::run_without_privileges([&] {
    return static_cast<int>(detect_project_type(only_ext)) * 16 + static_cast<int>(detect_project_type(with_gemfile));
  });
  // Both packed parts are zero or more, so -1 cannot be a result. It is ruled out with ASSERT
  // because unpacking it would compare meaningless types.
  ASSERT_NE(types, -1);
  EXPECT_EQ(static_cast<ProjectType>(types / 16), ProjectType::Unknown);
  EXPECT_EQ(static_cast<ProjectType>(types % 16), ProjectType::Ruby);
}

// Covers the helper on its own: the entry's type is ignored, the extension must match exactly and
// be preceded by a dot, and a path that cannot be listed gives false instead of an error.
TEST(HasEntryWithExtension, MatchesAnyListedExtensionOnAnyEntryType) {
  TempDir tmp;
  make_dir(tmp / "Bundle.app");
  write_file(tmp / "notes.txt", "x");
  // The only entry ending in .md, so the "md" query below can succeed only if names that are not
  // valid UTF-8 are wrongly accepted.
  write_file(tmp / "\xff\xff.md", "x");

  EXPECT_TRUE(has_entry_with_extension(tmp.path(), {"zip", "app"}));  // a directory entry
  EXPECT_TRUE(has_entry_with_extension(tmp.path(), {"txt"}));
  // The same query through an array, for callers that keep their extensions in a constant table.
  // The first extension matches nothing here, so the search must go on to the second.
  const std::array<std::string_view, 2> exts = {"rs", "txt"};
  EXPECT_TRUE(has_entry_with_extension(tmp.path(), exts));

  EXPECT_FALSE(has_entry_with_extension(tmp.path(), {"md"}));  // only a non-UTF-8 name has it
  // Extensions are compared case-sensitively, so TXT does not find notes.txt.
  EXPECT_FALSE(has_entry_with_extension(tmp.path(), {"TXT"}));
  // "notes.txt" does end in "xt", but no dot stands directly before it. A plain suffix comparison
  // would answer true here.
  EXPECT_FALSE(has_entry_with_extension(tmp.path(), {"xt"}));
  // With no extension to look for, nothing matches, however many entries the directory has.
  EXPECT_FALSE(has_entry_with_extension(tmp.path(), std::span<const std::string_view>{}));
  EXPECT_FALSE(has_entry_with_extension(tmp / "missing", {"txt"}));
  // The path's own name ends in .txt, but the function looks at the entries inside it, and a
  // regular file has none.
  EXPECT_FALSE(has_entry_with_extension(tmp / "notes.txt", {"txt"}));
}

// ---------------------------------------------------------------------------------------------
// Artifact classification

struct ClassifyCase {
  const char* label;
  // Names of files placed beside the classified folder, not inside it.
  std::vector<std::string> parent_markers;
  std::string name;
  ArtifactKind expected;
};

// The folder names target and vendor are ambiguous, and the neighbours settle them. For target,
// Cargo.toml is preferred to pom.xml; for vendor the order is go.mod, Gemfile, composer.json. When
// none of these is present the name falls back to its base kind, so target beside only a
// package.json is still RustTarget.
TEST(ClassifyArtifact, TargetAndVendorFollowNeighbouringMarkers) {
  const std::vector<ClassifyCase> cases = {
      {"target beside Cargo.toml", {"Cargo.toml"}, "target", ArtifactKind::RustTarget},
      {"target beside pom.xml", {"pom.xml"}, "target", ArtifactKind::MavenTarget},
      {"target beside both", {"pom.xml", "Cargo.toml"}, "target", ArtifactKind::RustTarget},
      {"target beside neither", {"package.json"}, "target", ArtifactKind::RustTarget},
      {"vendor beside go.mod", {"go.mod"}, "vendor", ArtifactKind::GoVendor},
      {"vendor beside Gemfile", {"Gemfile"}, "vendor", ArtifactKind::RubyVendor},
      {"vendor beside composer.json", {"composer.json"}, "vendor", ArtifactKind::PhpVendor},
      {"vendor beside go.mod and Gemfile", {"Gemfile", "go.mod"}, "vendor", ArtifactKind::GoVendor},
      {"vendor beside Gemfile and composer.json", {"composer.json", "Gemfile"}, "vendor", ArtifactKind::RubyVendor},
      {"vendor beside nothing", {}, "vendor", ArtifactKind::GoVendor},
      // Names without a rule keep their base kind whatever the parent holds.
      {"bin", {"Cargo.toml", "go.mod", "Gemfile"}, "bin", ArtifactKind::DotNetBin},
      {"obj", {"pom.xml", "package.json"}, "obj", ArtifactKind::DotNetObj},
      {"build beside pom.xml", {"pom.xml"}, "build", ArtifactKind::GradleBuild},
      {"build beside Cargo.toml", {"Cargo.toml", "pubspec.yaml"}, "build", ArtifactKind::GradleBuild},
      {"node_modules", {"Gemfile"}, "node_modules", ArtifactKind::NodeModules},
      {".venv", {"Cargo.toml"}, ".venv", ArtifactKind::PythonVenv},
      {"venv", {}, "venv", ArtifactKind::PythonVenv},
      {"__pycache__", {}, "__pycache__", ArtifactKind::PythonCache},
      {".gradle", {}, ".gradle", ArtifactKind::GradleBuild},
      {".stack-work", {}, ".stack-work", ArtifactKind::HaskellStackWork},
      {"_build", {}, "_build", ArtifactKind::ElixirBuild},
      {"deps", {"go.mod"}, "deps", ArtifactKind::ElixirDeps},
      // Outside the table.
      {"name compared case-sensitively", {"Cargo.toml"}, "Target", ArtifactKind::Unknown},
      {"unrelated name", {}, "src", ArtifactKind::Unknown},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    // The markers go into tmp, which is the parent of the folder classified below.
    for (const std::string& m : c.parent_markers) write_file(tmp / m, "x");
    make_dir(tmp / c.name);
    EXPECT_EQ(artifact_kind_name(classify_artifact(tmp / c.name)), artifact_kind_name(c.expected));
  }
}

// Presence is judged by what a name leads to. The first half shows a marker that is there only as
// a broken link, the second a marker that is a directory.
TEST(ClassifyArtifact, MarkerPresenceFollowsLinks) {
  TempDir tmp;
  make_dir(tmp / "target");
  // The link leads nowhere, so it must count as absent and let pom.xml decide. Were the link
  // itself enough, Cargo.toml would win and the answer would be RustTarget.
  fs::create_symlink(tmp / "gone", tmp / "Cargo.toml");
  write_file(tmp / "pom.xml", "x");
  EXPECT_EQ(classify_artifact(tmp / "target"), ArtifactKind::MavenTarget);

  make_dir(tmp / "g" / "vendor");
  make_dir(tmp / "g" / "go.mod");  // a directory named like the marker still counts
  // A second, weaker marker: if the go.mod directory were ignored, the answer would change to
  // RubyVendor.
  write_file(tmp / "g" / "Gemfile", "x");
  EXPECT_EQ(classify_artifact(tmp / "g" / "vendor"), ArtifactKind::GoVendor);
}

// For a path ending in a slash, std::filesystem gives an empty filename, and the parent path is
// the folder itself. Taken as they stand, neither the name nor the neighbouring Gemfile would be
// found, so the classifier has to see past the slash.
TEST(ClassifyArtifact, TrailingSeparatorNamesTheSameDirectory) {
  TempDir tmp;
  write_file(tmp / "Gemfile", "x");
  make_dir(tmp / "vendor");
  EXPECT_EQ(classify_artifact(fs::path((tmp / "vendor").string() + "/")), ArtifactKind::RubyVendor);
}

// Runs the body with the working directory switched, restoring it afterwards.
class ScopedCwd {
 public:
  // The member initializer runs before the body, so old_ holds the directory from before the
  // switch. The working directory belongs to the whole process, so other threads would see the
  // change too.
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// A single-component path has an empty parent. The fixture puts a Gemfile and a pom.xml in the
// working directory, so if the classifier looked there it would answer RubyVendor and MavenTarget.
// The folders themselves are never created, which shows that the name alone is enough for an
// answer.
TEST(ClassifyArtifact, PathWithoutParentUsesBaseKind) {
  TempDir tmp;
  write_file(tmp / "Gemfile", "x");
  write_file(tmp / "pom.xml", "x");
  // Declared after tmp and therefore destroyed before it, so the process has left the temporary
  // directory by the time tmp's destructor runs.
  ScopedCwd cwd(tmp.path());
  EXPECT_EQ(classify_artifact("vendor"), ArtifactKind::GoVendor);
  EXPECT_EQ(classify_artifact("target"), ArtifactKind::RustTarget);
}

// ---------------------------------------------------------------------------------------------
// Constant tables

TEST(ArtifactNameTable, NamesAndBaseKindsInScanOrder) {
  // Compared as a vector, so the order counts. Names need not map to distinct kinds: .venv and
  // venv share PythonVenv, and .gradle and build share GradleBuild.
  const std::vector<std::pair<std::string_view, ArtifactKind>> expected = {
      {"node_modules", ArtifactKind::NodeModules}, {".venv", ArtifactKind::PythonVenv},
      {"venv", ArtifactKind::PythonVenv},          {"__pycache__", ArtifactKind::PythonCache},
      {"target", ArtifactKind::RustTarget},        {"vendor", ArtifactKind::GoVendor},
      {".gradle", ArtifactKind::GradleBuild},      {"build", ArtifactKind::GradleBuild},
      {".stack-work", ArtifactKind::HaskellStackWork}, {"_build", ArtifactKind::ElixirBuild},
      {"deps", ArtifactKind::ElixirDeps},          {"bin", ArtifactKind::DotNetBin},
      {"obj", ArtifactKind::DotNetObj},
  };
  std::vector<std::pair<std::string_view, ArtifactKind>> actual;
  for (const ArtifactNameRow& row : artifact_name_table()) actual.emplace_back(row.name, row.base_kind);
  EXPECT_EQ(actual, expected);
}

// This list is not derived from the artifact name table: .next and .nuxt are here but have no row
// there, while .stack-work has a row there but is not here. A dot name added to one therefore does
// not appear in the other.
TEST(HiddenArtifactAllowlist, HoldsExactlyTheFourDotNames) {
  const auto list = hidden_artifact_allowlist();
  EXPECT_EQ(std::vector<std::string_view>(list.begin(), list.end()),
            (std::vector<std::string_view>{".venv", ".next", ".nuxt", ".gradle"}));
}

// An entry is not always a plain folder name. Ruby's "vendor/bundle" is a relative path and
// Python's "*.egg-info" is a pattern, so code that walks these lists must handle both forms. An
// Unknown project gives an empty list.
TEST(ProjectArtifactDirs, ListPerTypeInOrder) {
  using V = std::vector<std::string_view>;
  const std::vector<std::pair<ProjectType, V>> cases = {
      {ProjectType::Node, {"node_modules", ".next", ".nuxt", "dist", ".output"}},
      {ProjectType::Rust, {"target"}},
      {ProjectType::Go, {"vendor"}},
      {ProjectType::Python, {"venv", ".venv", "__pycache__", ".tox", "dist", "*.egg-info"}},
      {ProjectType::Java, {"target", "build", ".gradle"}},
      {ProjectType::DotNet, {"bin", "obj"}},
      {ProjectType::Ruby, {"vendor/bundle"}},
      {ProjectType::Php, {"vendor"}},
      {ProjectType::Elixir, {"_build", "deps"}},
      {ProjectType::Haskell, {".stack-work"}},
      {ProjectType::Swift, {".build", "DerivedData"}},
      {ProjectType::Dart, {".dart_tool", "build"}},
      {ProjectType::Unknown, {}},
  };
  for (const auto& [type, expected] : cases) {
    SCOPED_TRACE(std::string(project_type_name(type)));
    const auto dirs = project_artifact_dirs(type);
    EXPECT_EQ(V(dirs.begin(), dirs.end()), expected);
  }
}

TEST(ArtifactKindNames, MemberNamesLabelsAndJson) {
  struct Row {
    ArtifactKind kind;
    std::string_view name;
    std::string_view label;
  };
  // Kept in enum order, because the loop below takes a row's position as the expected numeric
  // value. New kinds that go after Unknown leave these rows valid.
  const std::vector<Row> rows = {
      {ArtifactKind::NodeModules, "NodeModules", "Node.js modules"},
      {ArtifactKind::PythonVenv, "PythonVenv", "Python virtual environment"},
      {ArtifactKind::PythonCache, "PythonCache", "Python cache"},
      {ArtifactKind::RustTarget, "RustTarget", "Rust build artifacts"},
      {ArtifactKind::GoVendor, "GoVendor", "Go vendor directory"},
      {ArtifactKind::GradleBuild, "GradleBuild", "Gradle build"},
      {ArtifactKind::MavenTarget, "MavenTarget", "Maven target"},
      {ArtifactKind::RubyVendor, "RubyVendor", "Ruby vendor"},
      {ArtifactKind::PhpVendor, "PhpVendor", "PHP vendor"},
      {ArtifactKind::DotNetBin, "DotNetBin", ".NET bin directory"},
      {ArtifactKind::DotNetObj, "DotNetObj", ".NET obj directory"},
      {ArtifactKind::ElixirBuild, "ElixirBuild", "Elixir build"},
      {ArtifactKind::ElixirDeps, "ElixirDeps", "Elixir dependencies"},
      {ArtifactKind::HaskellStackWork, "HaskellStackWork", "Haskell Stack work"},
      {ArtifactKind::NpmCache, "NpmCache", "npm cache"},
      {ArtifactKind::CargoCache, "CargoCache", "Cargo cache"},
      {ArtifactKind::HomebrewCache, "HomebrewCache", "Homebrew cache"},
      {ArtifactKind::PipCache, "PipCache", "pip cache"},
      {ArtifactKind::GradleCache, "GradleCache", "Gradle cache"},
      {ArtifactKind::MavenCache, "MavenCache", "Maven cache"},
      {ArtifactKind::SystemCache, "SystemCache", "System cache"},
      {ArtifactKind::UserCache, "UserCache", "User cache"},
      {ArtifactKind::BrowserCache, "BrowserCache", "Browser cache"},
      {ArtifactKind::AppSupport, "AppSupport", "Application support"},
      {ArtifactKind::AppPreferences, "AppPreferences", "Application preferences"},
      {ArtifactKind::AppCache, "AppCache", "Application cache"},
      {ArtifactKind::LaunchAgent, "LaunchAgent", "Launch agent"},
      {ArtifactKind::LaunchDaemon, "LaunchDaemon", "Launch daemon"},
      {ArtifactKind::LogFile, "LogFile", "Log file"},
      {ArtifactKind::TempFile, "TempFile", "Temporary file"},
      {ArtifactKind::DsStore, "DsStore", ".DS_Store"},
      {ArtifactKind::Unknown, "Unknown", "Unknown"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::string(r.name));
    // Pins the numeric value: MavenTarget is the seventh row, so it must be 6. A member inserted
    // in the middle of the enum shifts those after it and fails here.
    EXPECT_EQ(static_cast<std::size_t>(r.kind), i);
    EXPECT_EQ(artifact_kind_name(r.kind), r.name);
    EXPECT_EQ(artifact_kind_label(r.kind), r.label);
    EXPECT_EQ(nlohmann::json(r.kind), nlohmann::json(r.name));
    // The ordered and the plain JSON types are distinct, so each needs a working conversion. Their
    // dumped texts are compared because that puts both on common ground.
    EXPECT_EQ(nlohmann::ordered_json(r.kind).dump(), nlohmann::json(r.name).dump());
  }
}

// Scan results group their entries by display name, so two kinds with one label would be shown
// as one; and the identifier is what the interface and --type key on.
TEST(ArtifactKindNames, EveryKindHasItsOwnNameAndLabel) {
  // The sets hold views and not copies, so the texts returned for the kinds must stay alive for
  // the whole loop.
  std::set<std::string_view> names, labels;
  // Counts through the whole enum instead of a list of rows, so a newly added kind is checked for
  // a missing or repeated text without any change here.
  for (std::size_t i = 0; i < kArtifactKindCount; ++i) {
    const auto kind = static_cast<ArtifactKind>(i);
    EXPECT_FALSE(artifact_kind_label(kind).empty()) << i;
    // The second part of insert's result is false when the text was already in the set, which is
    // how a duplicate shows up.
    EXPECT_TRUE(names.insert(artifact_kind_name(kind)).second) << artifact_kind_name(kind);
    EXPECT_TRUE(labels.insert(artifact_kind_label(kind)).second) << artifact_kind_label(kind);
  }
  // These kinds are not in the row table of the previous test, so their exact texts are pinned
  // here.
  EXPECT_EQ(artifact_kind_name(ArtifactKind::UnityLibrary), "UnityLibrary");
  EXPECT_EQ(artifact_kind_label(ArtifactKind::UnityLibrary), "Unity library cache");
  EXPECT_EQ(artifact_kind_name(ArtifactKind::Custom), "Custom");
}

// ---------------------------------------------------------------------------------------------
// ProjectType names and JSON

TEST(ProjectTypeName, RoundTripsEveryMemberThroughTextAndJson) {
  // Position equals enum value. The array is sized by kProjectTypeCount, so too many names do not
  // compile, and too few leave empty views at the end that fail the name comparison.
  const std::array<std::string_view, kProjectTypeCount> names = {
      "Node",  "Rust",    "Go",   "Python", "Java",  "DotNet",  "Ruby",      "Php",   "Elixir",
      "Haskell", "Swift", "Dart", "Unknown", "Unity", "Unreal", "Godot", "CMake", "Flutter",
      "Zig",   "Meson",   "Scala", "Elm",   "Terraform", "Ocaml", "Erlang"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto type = static_cast<ProjectType>(i);
    SCOPED_TRACE(std::string(names[i]));
    EXPECT_EQ(project_type_name(type), names[i]);
    const auto parsed = project_type_from_name(names[i]);
    // Must be an ASSERT, since the next line dereferences the parsed value; on failure the
    // parser's own message is printed.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, type);

    const nlohmann::json j = type;
    // The JSON form is the bare name as a string, not the number, so stored data survives a
    // reordering of the enum.
    EXPECT_EQ(j, nlohmann::json(names[i]));
    EXPECT_EQ(j.get<ProjectType>(), type);
    const nlohmann::ordered_json oj = type;
    EXPECT_EQ(oj.dump(), j.dump());
    EXPECT_EQ(oj.get<ProjectType>(), type);
  }
}

// Parsing is exact: case differences, surrounding spaces and the empty string are all rejected.
// The error must list what would have been accepted, and quote the input, so that a mistyped name
// can be corrected from the message alone.
TEST(ProjectTypeName, UnknownNamesFailAndListTheAcceptedOnes) {
  const std::vector<std::string> bad = {"node", "NODE", "", "Rust ", " Go", "Dotnet", "PHP", "NodeJS", "Other"};
  const std::array<std::string_view, kProjectTypeCount> accepted = {
      "Node", "Rust", "Go", "Python", "Java", "DotNet", "Ruby", "Php", "Elixir", "Haskell", "Swift", "Dart", "Unknown",
      "Unity", "Unreal", "Godot", "CMake", "Flutter", "Zig", "Meson", "Scala", "Elm", "Terraform", "Ocaml", "Erlang"};
  for (const std::string& name : bad) {
    SCOPED_TRACE("'" + name + "'");
    const auto parsed = project_type_from_name(name);
    ASSERT_FALSE(parsed.has_value());
    for (std::string_view a : accepted) {
      // The backquotes are part of the search. Without them "Go" would be found inside "Godot"
      // even if it were missing from the list.
      EXPECT_NE(parsed.error().find("`" + std::string(a) + "`"), std::string::npos) << parsed.error();
    }
    // Searching for an empty text succeeds in any string, so for that input the check would prove
    // nothing.
    if (!name.empty()) {
      EXPECT_NE(parsed.error().find(name), std::string::npos) << parsed.error();
    }

    // Decoding goes through each JSON type separately, so both have to turn the failed parse into
    // an exception rather than fall back to some default type.
    EXPECT_THROW((void)nlohmann::json(name).get<ProjectType>(), nlohmann::json::exception);
    EXPECT_THROW((void)nlohmann::ordered_json(name).get<ProjectType>(), nlohmann::ordered_json::exception);
  }
}

TEST(ProjectTypeName, JsonDecodingErrorCarriesTheList) {
  // Written as try and catch because the message has to be examined, which EXPECT_THROW alone does
  // not allow.
  try {
    (void)nlohmann::json::parse(R"({"project_type":"Kotlin"})").at("project_type").get<ProjectType>();
    FAIL() << "decoding an unknown name succeeded";
  } catch (const nlohmann::json::exception& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Kotlin"), std::string::npos) << what;
    EXPECT_NE(what.find("`Haskell`"), std::string::npos) << what;
  }
  // A number is rejected for its JSON type before any name is looked up, hence the narrower
  // exception class.
  EXPECT_THROW((void)nlohmann::json(3).get<ProjectType>(), nlohmann::json::type_error);
}

// ---------------------------------------------------------------------------------------------
// Artifact type catalogue

TEST(DevArtifactTypes, ExactJsonInOrder) {
  // Started as an explicit array, since a default JSON value is null and an empty catalogue would
  // then dump as null instead of [].
  nlohmann::ordered_json actual = nlohmann::ordered_json::array();
  for (const DevArtifactType& row : dev_artifact_types()) actual.push_back(row);
  // Written with JSON escapes so the icons are checked by code point, independently of how
  // the implementation spells its bytes.
  const auto expected = nlohmann::ordered_json::parse(R"([
    {"id":"node_modules","name":"Node.js modules","description":"node_modules directories","icon":"\ud83d\udce6"},
    {"id":"target","name":"Rust target","description":"Cargo build output","icon":"\ud83e\udd80"},
    {"id":"venv","name":"Python venv","description":"Virtual environments","icon":"\ud83d\udc0d"},
    {"id":"__pycache__","name":"Python cache","description":"Bytecode cache","icon":"\ud83d\udc0d"},
    {"id":".next","name":"Next.js cache","description":"Build cache","icon":"\u25b2"},
    {"id":".gradle","name":"Gradle cache","description":"Build cache","icon":"\ud83d\udc18"},
    {"id":"build","name":"Build directories","description":"Generic build output","icon":"\ud83d\udd28"},
    {"id":"dist","name":"Dist directories","description":"Distribution output","icon":"\ud83d\udcc1"}
  ])");
  // dump() keeps key order, so this also checks id, name, description, icon come in that order.
  EXPECT_EQ(actual.dump(), expected.dump());
}

// ---------------------------------------------------------------------------------------------
// Size texts

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The unit is chosen from the exact byte count, before rounding. So 1,048,575 bytes is still below
// one MB, is divided by 1024 to 1023.999, and prints as "1024.00 KB". GB is the largest unit: the
// maximum value is about 2^64, and divided by 2^30 it gives 17179869184.
TEST(FormatSize, BinaryUnitsWithTwoDecimals) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1'000'000, "976.56 KB"},
      {1'000'001, "976.56 KB"},
      {1'048'575, "1024.00 KB"},  // rounds up but stays in the unit below
      {1'048'576, "1.00 MB"},
      {1'073'741'823, "1024.00 MB"},
      {1'073'741'824, "1.00 GB"},
      {5'000'000'000, "4.66 GB"},
      {1ULL << 40, "1024.00 GB"},
      {kMax, "17179869184.00 GB"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(format_size(bytes), text) << bytes;
  }
}

// The unit steps up when the count exceeds a power of 1000, but the number shown is divided by
// powers of 1024. So 1,000,000 stays in kiB and gives 976.6, while 1,000,001 moves to MiB, where
// 0.954 rounds to "1.0 MiB". Counts from 1000 to 1023 keep the plain byte form.
TEST(FormatSizeTerminal, ExponentFromThousandsValueFromBinary) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 kiB"},
      {1536, "1.5 kiB"},
      {999'999, "976.6 kiB"},
      {1'000'000, "976.6 kiB"},
      {1'000'001, "1.0 MiB"},
      {1'024'000, "1.0 MiB"},
      {1'048'576, "1.0 MiB"},
      {1'000'000'000, "953.7 MiB"},
      {1'073'741'824, "1.0 GiB"},
      {5'000'000'000, "4.7 GiB"},
      {1'000'000'000'000, "931.3 GiB"},
      {1ULL << 40, "1.0 TiB"},
      {1ULL << 50, "1.0 PiB"},
      {kMax, "16.0 EiB"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(format_size_terminal(bytes), text) << bytes;
  }
}

}  // namespace
}  // namespace brimlock
