#pragma once
// The fixed vocabulary for recognising software projects and the rebuildable output inside
// them: project types and their marker files, artifact directory names, artifact kinds with
// their display names, the artifact-type catalogue shown in the interface, and the two ways
// byte counts are written for people. Constant data plus read-only look-ups; nothing here
// writes to the disk.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"

namespace brimlock {

// Serialised by member name; the ordinals are stable.
enum class ProjectType : std::uint8_t {
  Node = 0,
  Rust = 1,
  Go = 2,
  Python = 3,
  Java = 4,
  DotNet = 5,
  Ruby = 6,
  Php = 7,
  Elixir = 8,
  Haskell = 9,
  Swift = 10,
  Dart = 11,
  Unknown = 12,
  // Project families beyond the first twelve, each recognised by its own build or project file;
  // their artifact folders are the kinds of the same name.
  Unity = 13,
  Unreal = 14,
  Godot = 15,
  CMake = 16,
  Flutter = 17,
  Zig = 18,
  Meson = 19,
  Scala = 20,
  Elm = 21,
  Terraform = 22,
  Ocaml = 23,
  Erlang = 24,
};

inline constexpr std::size_t kProjectTypeCount = 25;

// The member name, e.g. "DotNet".
std::string_view project_type_name(ProjectType type);

// Exact, case-sensitive inverse of project_type_name. Any other text fails with a message that
// names the text and lists every accepted name.
Result<ProjectType> project_type_from_name(std::string_view name);

void to_json(nlohmann::json& j, ProjectType type);
void to_json(nlohmann::ordered_json& j, ProjectType type);
// Throws nlohmann's type_error when the value is not a string and other_error when the string is
// not one of the 13 names (the message lists them).
void from_json(const nlohmann::json& j, ProjectType& type);
void from_json(const nlohmann::ordered_json& j, ProjectType& type);

// What a found artifact directory is. The artifact scanner assigns NodeModules ..
// HaskellStackWork, and from UnityLibrary on the kinds of artifact_kinds.h; NpmCache .. Unknown
// exist so the enumeration, its serialisation and its labels are complete.
enum class ArtifactKind : std::uint8_t {
  NodeModules = 0,
  PythonVenv = 1,
  PythonCache = 2,
  RustTarget = 3,
  GoVendor = 4,
  GradleBuild = 5,
  MavenTarget = 6,
  RubyVendor = 7,
  PhpVendor = 8,
  DotNetBin = 9,
  DotNetObj = 10,
  ElixirBuild = 11,
  ElixirDeps = 12,
  HaskellStackWork = 13,
  NpmCache = 14,
  CargoCache = 15,
  HomebrewCache = 16,
  PipCache = 17,
  GradleCache = 18,
  MavenCache = 19,
  SystemCache = 20,
  UserCache = 21,
  BrowserCache = 22,
  AppSupport = 23,
  AppPreferences = 24,
  AppCache = 25,
  LaunchAgent = 26,
  LaunchDaemon = 27,
  LogFile = 28,
  TempFile = 29,
  DsStore = 30,
  Unknown = 31,
  // Kinds of more project families, each found only beside its project's marker.
  UnityLibrary = 32,
  UnityTemp = 33,
  UnrealBuild = 34,
  UnrealSaved = 35,
  GodotCache = 36,
  ZigCache = 37,
  SwiftBuild = 38,
  XcodeDerivedData = 39,
  DartTool = 40,
  FlutterBuild = 41,
  TerraformCache = 42,
  TurboCache = 43,
  AngularCache = 44,
  NextBuild = 45,
  NuxtBuild = 46,
  SvelteKitBuild = 47,
  ParcelCache = 48,
  SiteGeneratorCache = 49,
  JsBuild = 50,
  PythonToolCache = 51,
  PythonTestEnv = 52,
  PythonPackages = 53,
  PythonBuild = 54,
  JupyterCheckpoints = 55,
  PixiEnv = 56,
  CabalBuild = 57,
  SbtTarget = 58,
  CMakeBuild = 59,
  MesonBuild = 60,
  ElmStuff = 61,
  CocoaPods = 62,
  ElixirLs = 63,
  OcamlBuild = 64,
  ErlangBuild = 65,
  KotlinCache = 66,
  ServerlessBuild = 67,
  // A kind the user described in the settings; its display name is the one given there.
  Custom = 68,
};

inline constexpr std::size_t kArtifactKindCount = 69;

// The member name, e.g. "NodeModules"; this is the `file_type` of a scan entry.
std::string_view artifact_kind_name(ArtifactKind kind);
// The display name, e.g. "Node.js modules"; scan results also group their entries under it.
std::string_view artifact_kind_label(ArtifactKind kind);

void to_json(nlohmann::json& j, ArtifactKind kind);
void to_json(nlohmann::ordered_json& j, ArtifactKind kind);

// One directory name the artifact scanner looks for and the kind it has unless the neighbouring
// marker files say otherwise (see classify_artifact).
struct ArtifactNameRow {
  std::string_view name;
  ArtifactKind base_kind;
};

// The 13 artifact directory names in the order the scanner tests them. Names compare exactly
// and case-sensitively against the final component of a directory's path.
std::span<const ArtifactNameRow> artifact_name_table();

// The names beginning with "." that the scanner still visits when hidden entries are excluded.
std::span<const std::string_view> hidden_artifact_allowlist();

// One row of the artifact-type catalogue served to the interface.
struct DevArtifactType {
  std::string_view id;           // a directory name
  std::string_view name;
  std::string_view description;
  std::string_view icon;         // one emoji, UTF-8
};

// JSON object with the fields in the order id, name, description, icon.
void to_json(nlohmann::ordered_json& j, const DevArtifactType& row);

// The 8 catalogue rows, in display order.
std::span<const DevArtifactType> dev_artifact_types();

// The project type of a directory, decided by its marker files (first match wins, Rust before
// Node before Go ...). A marker counts when stat() on it succeeds, following symbolic links;
// anything unreadable counts as absent, so this never fails.
ProjectType detect_project_type(const std::filesystem::path& dir);

// True when a direct entry of `dir` (file, directory or anything else) has a valid UTF-8 name
// ending in "." followed by one of `extensions`, compared case-sensitively. A directory that
// cannot be listed has no matching entry.
bool has_entry_with_extension(const std::filesystem::path& dir,
                              std::span<const std::string_view> extensions);
bool has_entry_with_extension(const std::filesystem::path& dir,
                              std::initializer_list<std::string_view> extensions);

// The artifact directories of a project type, as paths relative to the project directory. They
// are literal names: "vendor/bundle" is a nested directory and "*.egg-info" is not a pattern.
// Empty for Unknown.
std::span<const std::string_view> project_artifact_dirs(ProjectType type);

// The kind of an artifact directory whose final name is in artifact_name_table(). "target" and
// "vendor" are told apart by the marker files beside them; every other name has its base kind.
// A name outside the table answers Unknown.
ArtifactKind classify_artifact(const std::filesystem::path& dir);

}  // namespace brimlock
