/*
 * Keeps the tables of project types and artifact kinds, and answers lookups from them: names to
 * and from JSON, the type of a project folder, and the kind of an artifact folder. Enum values
 * serve as indexes into the row tables, so the rows must stand in the enum's order. Detection goes
 * through a separate priority list and tests each type's marker files before its file extensions.
 * Classification of a folder is handed on to the built-in set of kinds. The tables are constants
 * that live as long as the program, so the spans and string views handed out stay valid.
 */
#include "artifacts/catalogue.h"

#include <dirent.h>
#include <sys/stat.h>


#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "artifacts/kinds.h"
#include "util/files.h"
#include "util/fs_status.h"
#include "util/text.h"
#include "util/listing.h"

namespace brimlock {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// The tables. Every function below reads these; nothing else spells out a name or a kind.

constexpr std::string_view kNodeDirs[] = {"node_modules", ".next", ".nuxt", "dist", ".output"};
constexpr std::string_view kRustDirs[] = {"target"};
constexpr std::string_view kGoDirs[] = {"vendor"};
// "*.egg-info" is a pattern, not a folder name, so whoever uses this list must match it as one.
constexpr std::string_view kPythonDirs[] = {"venv", ".venv", "__pycache__", ".tox", "dist", "*.egg-info"};
// "target" is also in the Rust and Scala lists and "build" in several others, so a folder's name
// alone does not settle which type it belongs to.
constexpr std::string_view kJavaDirs[] = {"target", "build", ".gradle"};
constexpr std::string_view kDotNetDirs[] = {"bin", "obj"};
// A path of two components: it stands for the "bundle" folder inside "vendor", not for "vendor"
// itself, which Go and PHP list.
constexpr std::string_view kRubyDirs[] = {"vendor/bundle"};
constexpr std::string_view kPhpDirs[] = {"vendor"};
constexpr std::string_view kElixirDirs[] = {"_build", "deps"};
constexpr std::string_view kHaskellDirs[] = {".stack-work"};
constexpr std::string_view kSwiftDirs[] = {".build", "DerivedData"};
// Used by both the Dart and the Flutter row, so a change here affects both.
constexpr std::string_view kDartDirs[] = {".dart_tool", "build"};

// Marker files that make a folder a project of a type (the first one is the type's own build
// file, which also tells artifact folders apart), and file-name extensions that do the same.
constexpr std::string_view kNodeMarkers[] = {"package.json"};
constexpr std::string_view kRustMarkers[] = {"Cargo.toml"};
constexpr std::string_view kGoMarkers[] = {"go.mod"};
// Any one of the markers is enough; they are not required together.
constexpr std::string_view kPythonMarkers[] = {"pyproject.toml", "setup.py", "requirements.txt"};
constexpr std::string_view kJavaMarkers[] = {"pom.xml", "build.gradle", "build.gradle.kts"};
constexpr std::string_view kRubyMarkers[] = {"Gemfile"};
constexpr std::string_view kPhpMarkers[] = {"composer.json"};
constexpr std::string_view kElixirMarkers[] = {"mix.exs"};
constexpr std::string_view kHaskellMarkers[] = {"stack.yaml"};
constexpr std::string_view kSwiftMarkers[] = {"Package.swift"};
// Dart and Flutter share this marker, so it cannot tell them apart; detection reads the file's
// text for that.
constexpr std::string_view kDartMarkers[] = {"pubspec.yaml"};
constexpr std::string_view kUnityDirs[] = {"Library", "Temp", "Obj", "Logs"};
constexpr std::string_view kUnrealDirs[] = {"Binaries", "Intermediate", "DerivedDataCache", "Saved"};
constexpr std::string_view kGodotDirs[] = {".godot", ".import"};
// Shared by the CMake and Meson rows.
constexpr std::string_view kBuildDir[] = {"build"};
constexpr std::string_view kZigDirs[] = {"zig-cache", ".zig-cache", "zig-out"};
// The second entry is a nested path, relative to the project folder like the first.
constexpr std::string_view kScalaDirs[] = {"target", "project/target"};
constexpr std::string_view kElmDirs[] = {"elm-stuff"};
constexpr std::string_view kTerraformDirs[] = {".terraform"};
// Shared by the OCaml and Erlang rows; Elixir has its own list, which also names "_build".
constexpr std::string_view kUnderscoreBuild[] = {"_build"};
// Markers are joined to the project folder, so one may lie deeper. A bare "ProjectSettings" folder
// without this file does not make a Unity project.
constexpr std::string_view kUnityMarkers[] = {"ProjectSettings/ProjectVersion.txt"};
constexpr std::string_view kGodotMarkers[] = {"project.godot"};
constexpr std::string_view kCMakeMarkers[] = {"CMakeLists.txt"};
constexpr std::string_view kMesonMarkers[] = {"meson.build"};
constexpr std::string_view kZigMarkers[] = {"build.zig"};
constexpr std::string_view kScalaMarkers[] = {"build.sbt"};
constexpr std::string_view kElmMarkers[] = {"elm.json"};
constexpr std::string_view kOcamlMarkers[] = {"dune-project"};
constexpr std::string_view kErlangMarkers[] = {"rebar.config"};
// Extensions are written without their dot, because ends_with_extension checks for the dot itself.
// Written as ".uproject", this one would not match "Game.uproject".
constexpr std::string_view kUnrealExtensions[] = {"uproject"};
constexpr std::string_view kTerraformExtensions[] = {"tf"};
constexpr std::string_view kDotNetExtensions[] = {"csproj", "fsproj", "sln"};
constexpr std::string_view kHaskellExtensions[] = {"cabal"};
// An Xcode project is a folder, and it still matches because the search by extension ignores the
// type of an entry.
constexpr std::string_view kSwiftExtensions[] = {"xcodeproj"};

struct ProjectTypeRow {
  // row_of does not compare this with the value it was asked for; it is what a lookup by name
  // returns.
  ProjectType type;
  std::string_view name;
  // The spans refer to the arrays above and copy nothing.
  std::span<const std::string_view> artifact_dirs;
  // May be empty, as for DotNet, Unreal and Terraform, which are then recognised by extension
  // alone.
  std::span<const std::string_view> markers;
  std::span<const std::string_view> extensions;
};

// Indexed by ordinal.
constexpr ProjectTypeRow kProjectTypes[] = {
    {ProjectType::Node, "Node", kNodeDirs, kNodeMarkers, {}},
    {ProjectType::Rust, "Rust", kRustDirs, kRustMarkers, {}},
    {ProjectType::Go, "Go", kGoDirs, kGoMarkers, {}},
    {ProjectType::Python, "Python", kPythonDirs, kPythonMarkers, {}},
    {ProjectType::Java, "Java", kJavaDirs, kJavaMarkers, {}},
    {ProjectType::DotNet, "DotNet", kDotNetDirs, {}, kDotNetExtensions},
    {ProjectType::Ruby, "Ruby", kRubyDirs, kRubyMarkers, {}},
    {ProjectType::Php, "Php", kPhpDirs, kPhpMarkers, {}},
    {ProjectType::Elixir, "Elixir", kElixirDirs, kElixirMarkers, {}},
    {ProjectType::Haskell, "Haskell", kHaskellDirs, kHaskellMarkers, kHaskellExtensions},
    {ProjectType::Swift, "Swift", kSwiftDirs, kSwiftMarkers, kSwiftExtensions},
    {ProjectType::Dart, "Dart", kDartDirs, kDartMarkers, {}},
    {ProjectType::Unknown, "Unknown", {}, {}, {}},
    {ProjectType::Unity, "Unity", kUnityDirs, kUnityMarkers, {}},
    {ProjectType::Unreal, "Unreal", kUnrealDirs, {}, kUnrealExtensions},
    {ProjectType::Godot, "Godot", kGodotDirs, kGodotMarkers, {}},
    {ProjectType::CMake, "CMake", kBuildDir, kCMakeMarkers, {}},
    {ProjectType::Flutter, "Flutter", kDartDirs, kDartMarkers, {}},
    {ProjectType::Zig, "Zig", kZigDirs, kZigMarkers, {}},
    {ProjectType::Meson, "Meson", kBuildDir, kMesonMarkers, {}},
    {ProjectType::Scala, "Scala", kScalaDirs, kScalaMarkers, {}},
    {ProjectType::Elm, "Elm", kElmDirs, kElmMarkers, {}},
    {ProjectType::Terraform, "Terraform", kTerraformDirs, {}, kTerraformExtensions},
    {ProjectType::Ocaml, "Ocaml", kUnderscoreBuild, kOcamlMarkers, {}},
    {ProjectType::Erlang, "Erlang", kUnderscoreBuild, kErlangMarkers, {}},
};
// Checks the number of rows, not their order: two swapped rows still compile, and row_of would
// then answer with the wrong one. A new row goes at the position of its enum value.
static_assert(std::size(kProjectTypes) == kProjectTypeCount);

// The order detection asks the types in: the first whose markers are present wins, so a Rust
// crate with a package.json for its web assets is a Rust project. The game engines come first:
// their project files are unmistakable, and a Unity project also holds the C# project files an
// editor generates. The build systems without a language of their own (CMake, Meson) come last,
// so a Python package with a CMakeLists.txt for an extension stays Python. A Flutter app is the
// Dart project whose pubspec names the Flutter SDK.
constexpr ProjectType kDetectionOrder[] = {
    ProjectType::Unity,   ProjectType::Unreal,  ProjectType::Godot,   ProjectType::Rust,    ProjectType::Node,
    ProjectType::Go,      ProjectType::Python,  ProjectType::Java,    ProjectType::DotNet,  ProjectType::Ruby,
    ProjectType::Php,     ProjectType::Elixir,  ProjectType::Haskell, ProjectType::Swift,   ProjectType::Dart,
    ProjectType::Scala,   ProjectType::Zig,     ProjectType::Elm,     ProjectType::Ocaml,   ProjectType::Erlang,
    ProjectType::Terraform, ProjectType::CMake, ProjectType::Meson,
};

// A pubspec.yaml that depends on the Flutter SDK ("sdk: flutter"); a large or unreadable one
// does not.
bool names_flutter_sdk(const fs::path& pubspec) {
  // The limit is 1,048,576 bytes (1 MiB).
  auto text = read_small_file(pubspec, 1 << 20);
  if (!text) return false;
  // The search goes on after a miss because a pubspec usually has an earlier "sdk:" line for the
  // Dart version, such as "sdk: '>=3.0.0 <4.0.0'", before the one that names Flutter.
  for (size_t at = text->find("sdk:"); at != std::string::npos; at = text->find("sdk:", at + 4)) {
    size_t i = at + 4;
    while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '\t')) ++i;
    // Compares just the 7 letters of "flutter", so what follows them does not matter. When "sdk:"
    // ends the file, i equals the size, which compare accepts and treats as an empty, unequal
    // text.
    if (text->compare(i, 7, "flutter") == 0) return true;
  }
  return false;
}

struct ArtifactKindRow {
  ArtifactKind kind;
  // The name is what JSON carries, so changing one changes the output; the label is the wording
  // for people and can be reworded without touching it.
  std::string_view name;
  std::string_view label;
};

// Indexed by ordinal.
constexpr ArtifactKindRow kArtifactKinds[] = {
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
    {ArtifactKind::UnityLibrary, "UnityLibrary", "Unity library cache"},
    {ArtifactKind::UnityTemp, "UnityTemp", "Unity temporary files"},
    {ArtifactKind::UnrealBuild, "UnrealBuild", "Unreal build files"},
    {ArtifactKind::UnrealSaved, "UnrealSaved", "Unreal saved files"},
    {ArtifactKind::GodotCache, "GodotCache", "Godot import cache"},
    {ArtifactKind::ZigCache, "ZigCache", "Zig build cache"},
    {ArtifactKind::SwiftBuild, "SwiftBuild", "Swift build"},
    {ArtifactKind::XcodeDerivedData, "XcodeDerivedData", "Xcode derived data"},
    {ArtifactKind::DartTool, "DartTool", "Dart tool cache"},
    {ArtifactKind::FlutterBuild, "FlutterBuild", "Flutter build"},
    {ArtifactKind::TerraformCache, "TerraformCache", "Terraform providers"},
    {ArtifactKind::TurboCache, "TurboCache", "Turborepo cache"},
    {ArtifactKind::AngularCache, "AngularCache", "Angular cache"},
    {ArtifactKind::NextBuild, "NextBuild", "Next.js build"},
    {ArtifactKind::NuxtBuild, "NuxtBuild", "Nuxt build"},
    {ArtifactKind::SvelteKitBuild, "SvelteKitBuild", "SvelteKit build"},
    {ArtifactKind::ParcelCache, "ParcelCache", "Parcel cache"},
    {ArtifactKind::SiteGeneratorCache, "SiteGeneratorCache", "Site generator cache"},
    {ArtifactKind::JsBuild, "JsBuild", "JavaScript build output"},
    {ArtifactKind::PythonToolCache, "PythonToolCache", "Python tool cache"},
    {ArtifactKind::PythonTestEnv, "PythonTestEnv", "tox and nox environments"},
    {ArtifactKind::PythonPackages, "PythonPackages", "Python local packages"},
    {ArtifactKind::PythonBuild, "PythonBuild", "Python build"},
    {ArtifactKind::JupyterCheckpoints, "JupyterCheckpoints", "Jupyter checkpoints"},
    {ArtifactKind::PixiEnv, "PixiEnv", "Pixi environments"},
    {ArtifactKind::CabalBuild, "CabalBuild", "Cabal build"},
    {ArtifactKind::SbtTarget, "SbtTarget", "sbt build output"},
    {ArtifactKind::CMakeBuild, "CMakeBuild", "CMake build"},
    {ArtifactKind::MesonBuild, "MesonBuild", "Meson build"},
    {ArtifactKind::ElmStuff, "ElmStuff", "Elm packages"},
    {ArtifactKind::CocoaPods, "CocoaPods", "CocoaPods pods"},
    {ArtifactKind::ElixirLs, "ElixirLs", "ElixirLS cache"},
    {ArtifactKind::OcamlBuild, "OcamlBuild", "OCaml build"},
    {ArtifactKind::ErlangBuild, "ErlangBuild", "Erlang build"},
    {ArtifactKind::KotlinCache, "KotlinCache", "Kotlin cache"},
    {ArtifactKind::ServerlessBuild, "ServerlessBuild", "Serverless package"},
    {ArtifactKind::Custom, "Custom", "Custom kind"},
};
// As with the project types, only the count is checked, so a new kind needs its row at the
// position of its enum value.
static_assert(std::size(kArtifactKinds) == kArtifactKindCount);

// Gives one kind per folder name, without looking at the project around it: "target" is RustTarget
// here although Maven and sbt use the same name, and "build" is GradleBuild.
constexpr ArtifactNameRow kArtifactNames[] = {
    {"node_modules", ArtifactKind::NodeModules},
    {".venv", ArtifactKind::PythonVenv},
    {"venv", ArtifactKind::PythonVenv},
    {"__pycache__", ArtifactKind::PythonCache},
    {"target", ArtifactKind::RustTarget},
    {"vendor", ArtifactKind::GoVendor},
    {".gradle", ArtifactKind::GradleBuild},
    {"build", ArtifactKind::GradleBuild},
    {".stack-work", ArtifactKind::HaskellStackWork},
    {"_build", ArtifactKind::ElixirBuild},
    {"deps", ArtifactKind::ElixirDeps},
    {"bin", ArtifactKind::DotNetBin},
    {"obj", ArtifactKind::DotNetObj},
};

// ".stack-work" is deliberately absent: hidden-entry filtering still skips it.
constexpr std::string_view kHiddenArtifactAllowlist[] = {".venv", ".next", ".nuxt", ".gradle"};

// Icons are spelled as UTF-8 bytes so the table does not depend on the compiler's source or
// execution character set.
constexpr DevArtifactType kDevArtifactTypes[] = {
    {"node_modules", "Node.js modules", "node_modules directories", "\xF0\x9F\x93\xA6"},  // U+1F4E6 package
    {"target", "Rust target", "Cargo build output", "\xF0\x9F\xA6\x80"},                 // U+1F980 crab
    {"venv", "Python venv", "Virtual environments", "\xF0\x9F\x90\x8D"},                 // U+1F40D snake
    {"__pycache__", "Python cache", "Bytecode cache", "\xF0\x9F\x90\x8D"},               // U+1F40D snake
    {".next", "Next.js cache", "Build cache", "\xE2\x96\xB2"},                           // U+25B2 up triangle
    {".gradle", "Gradle cache", "Build cache", "\xF0\x9F\x90\x98"},                      // U+1F418 elephant
    {"build", "Build directories", "Generic build output", "\xF0\x9F\x94\xA8"},          // U+1F528 hammer
    {"dist", "Dist directories", "Distribution output", "\xF0\x9F\x93\x81"},             // U+1F4C1 file folder
};

// ---------------------------------------------------------------------------------------------

const ProjectTypeRow& row_of(ProjectType type) {
  // A value outside the enum's range, for example one cast from a number, gets the Unknown row
  // instead of reading past the table. Unknown is not the last row, so it is found by its own enum
  // value.
  const auto i = static_cast<std::size_t>(type);
  return kProjectTypes[i < kProjectTypeCount ? i : static_cast<std::size_t>(ProjectType::Unknown)];
}

const ArtifactKindRow& row_of(ArtifactKind kind) {
  // The same fallback as for project types: an out-of-range kind is answered with the Unknown row.
  const auto i = static_cast<std::size_t>(kind);
  return kArtifactKinds[i < kArtifactKindCount ? i : static_cast<std::size_t>(ArtifactKind::Unknown)];
}

// A marker counts when its status can be read: a dangling link is absent, a folder present.
bool any_exists(const fs::path& dir, std::span<const std::string_view> markers) {
  // An empty list of markers gives false, which sends detection on to the type's extensions.
  for (std::string_view marker : markers) {
    if (status_readable(dir / marker)) return true;
  }
  return false;
}

bool ends_with_extension(std::string_view name, std::string_view ext) {
  // For "App.sln" and "sln" the character at 7 - 3 - 1 = 3 must be the dot, so "Appsln" fails. The
  // size test comes first because the index would wrap around for a name no longer than the
  // extension. Letter case counts.
  return name.size() > ext.size() && name.ends_with(ext) && name[name.size() - ext.size() - 1] == '.';
}

// A template because json and ordered_json are different types, each with exception classes of its
// own. Errors are thrown as the JSON library's own, so callers can handle them together with other
// conversion errors.
template <typename Json>
ProjectType project_type_from_json(const Json& j) {
  // Tested first so that a number or null gives a message naming the type that was found.
  if (!j.is_string()) {
    throw Json::type_error::create(302, std::string("type must be string, but is ") + j.type_name(), &j);
  }
  auto parsed = project_type_from_name(j.template get_ref<const std::string&>());
  // Carries the whole message of project_type_from_name, including the list of accepted names.
  if (!parsed) throw Json::other_error::create(501, parsed.error(), &j);
  return *parsed;
}

}  // namespace

std::string_view project_type_name(ProjectType type) { return row_of(type).name; }

// The match is exact, so "node" is refused while "Node" is accepted. "Unknown" has a row and is
// therefore a valid name.
Result<ProjectType> project_type_from_name(std::string_view name) {
  for (const ProjectTypeRow& row : kProjectTypes) {
    if (row.name == name) return row.type;
  }
  // Built only after no row matched. It reads like "unknown project type `node`, expected one of
  // `Node`, `Rust`, ...", with the names taken from the table, so a new type appears without a
  // change here.
  std::string message = fmt::format("unknown project type `{}`, expected one of ", name);
  for (std::size_t i = 0; i < kProjectTypeCount; ++i) {
    if (i > 0) message += ", ";
    message += fmt::format("`{}`", kProjectTypes[i].name);
  }
  return fail(std::move(message));
}

// These overloads are found by the JSON library through the enum's namespace. Both document types
// are served so that a type is written by its name in either.
void to_json(nlohmann::json& j, ProjectType type) { j = project_type_name(type); }
void to_json(nlohmann::ordered_json& j, ProjectType type) { j = project_type_name(type); }
// Throws when the value is not a string or names no type, and then leaves the target as it was.
void from_json(const nlohmann::json& j, ProjectType& type) { type = project_type_from_json(j); }
void from_json(const nlohmann::ordered_json& j, ProjectType& type) { type = project_type_from_json(j); }

std::string_view artifact_kind_name(ArtifactKind kind) { return row_of(kind).name; }
std::string_view artifact_kind_label(ArtifactKind kind) { return row_of(kind).label; }

void to_json(nlohmann::json& j, ArtifactKind kind) { j = artifact_kind_name(kind); }
void to_json(nlohmann::ordered_json& j, ArtifactKind kind) { j = artifact_kind_name(kind); }

// Returns a view of the table itself, so callers must not expect a copy they can change.
std::span<const ArtifactNameRow> artifact_name_table() { return kArtifactNames; }

std::span<const std::string_view> hidden_artifact_allowlist() { return kHiddenArtifactAllowlist; }

void to_json(nlohmann::ordered_json& j, const DevArtifactType& row) {
  // Replaces whatever the value held before. The ordered type keeps the order of insertion, so the
  // fields come out as id, name, description and icon.
  j = nlohmann::ordered_json::object();
  j["id"] = row.id;
  j["name"] = row.name;
  j["description"] = row.description;
  j["icon"] = row.icon;
}

std::span<const DevArtifactType> dev_artifact_types() { return kDevArtifactTypes; }

// Looks only at the folder itself, not at its parents. Each type is fully tested before the next
// is asked, so a folder with both package.json and App.csproj is a Node project, because Node
// stands before DotNet in the order.
ProjectType detect_project_type(const fs::path& dir) {
  for (ProjectType type : kDetectionOrder) {
    const ProjectTypeRow& row = row_of(type);
    // Markers cost one status check each, so they are tried before the folder has to be listed for
    // extensions.
    if (any_exists(dir, row.markers)) {
      // Flutter is not in the detection order, and this is the one place that returns it. Placed
      // there, its marker would give the same answer as Dart's for every pubspec.
      if (type == ProjectType::Dart && names_flutter_sdk(dir / "pubspec.yaml")) return ProjectType::Flutter;
      return type;
    }
    // Every type with extensions lists the folder again, so a folder that matches nothing is
    // listed five times. Skipping types without extensions keeps it from being once per type.
    if (!row.extensions.empty() && has_entry_with_extension(dir, row.extensions)) return type;
  }
  return ProjectType::Unknown;
}

bool has_entry_with_extension(const fs::path& dir, std::span<const std::string_view> extensions) {
  // Set from inside the callback, which can only say whether to go on: true asks for the next
  // entry, false stops the listing.
  bool found = false;
  // An entry that cannot be read ends the listing: it is simply not a match.
  for_each_entry(dir, [&](std::string_view name, unsigned char) {
    // A name that is not valid UTF-8 is passed over, and the listing goes on.
    if (!is_valid_utf8(name)) return true;
    for (std::string_view ext : extensions) {
      if (ends_with_extension(name, ext)) {
        found = true;
        // One match is enough, so the remaining entries are not read.
        return false;
      }
    }
    return true;
  });
  return found;
}

bool has_entry_with_extension(const fs::path& dir, std::initializer_list<std::string_view> extensions) {
  // The span refers to the caller's list, which lives until the call is over; the result is a
  // plain bool, so nothing keeps the reference longer.
  return has_entry_with_extension(dir, std::span<const std::string_view>(extensions.begin(), extensions.size()));
}

// Entries may be nested paths or a pattern as well as plain names, and the span is empty for
// Unknown.
std::span<const std::string_view> project_artifact_dirs(ProjectType type) { return row_of(type).artifact_dirs; }

ArtifactKind classify_artifact(const fs::path& dir) {
  // A copy, because trailing separators are stripped from it. The loop also asks for a relative
  // part, since the parent of "/" is "/" again and stripping it would never end.
  fs::path d = dir;
  // "a/target/" names the same directory as "a/target".
  while (!d.has_filename() && d.has_relative_path()) d = d.parent_path();
  const std::string name = d.filename().native();
  // Passes on the whole path together with its last component, so the answer need not rest on the
  // name alone.
  return ArtifactKinds::builtin(false)->classify(d.native(), name);
}

}  // namespace brimlock
