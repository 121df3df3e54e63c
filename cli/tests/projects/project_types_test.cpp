// Projects and the Dev Artifacts scan agree: every project family the scan knows is listed and
// typed, and a project's artifact figure is the sum of what the scan finds in it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "artifacts/catalogue.h"
#include "artifacts/scan.h"
#include "config/config.h"
#include "fixture.h"
#include "projects/inventory.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Builds each row's files in an empty folder and asks detect_project_type for the answer. Rows
// with several markers pin down precedence, so a change in the order of detection shows up here.
TEST(ProjectTypes, EachFamilyIsTypedByItsOwnFile) {
  struct Case {
    const char* what;
    // Pairs of a path relative to the project folder and the file's text. The text matters where
    // one file name serves two types.
    std::vector<std::pair<std::string, std::string>> files;
    ProjectType expected;
  };
  // Where markers compete, Unity wins over the .csproj and .sln files, Python over CMakeLists.txt
  // and Rust over package.json. Flutter and Dart share pubspec.yaml, so only its content separates
  // them; the extra spaces before "flutter" check that the match does not depend on exact spacing.
  const std::vector<Case> cases = {
      {"Unity, whatever C# files its editor wrote", {{"ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022"},
                                                     {"Assembly-CSharp.csproj", ""}, {"Game.sln", ""}},
       ProjectType::Unity},
      {"Unreal", {{"Shooter.uproject", "{}"}}, ProjectType::Unreal},
      {"Godot", {{"project.godot", ""}}, ProjectType::Godot},
      {"CMake", {{"CMakeLists.txt", ""}, {"src/main.cpp", ""}}, ProjectType::CMake},
      {"a Python package with a CMake extension stays Python", {{"pyproject.toml", ""}, {"CMakeLists.txt", ""}},
       ProjectType::Python},
      {"Flutter", {{"pubspec.yaml", "dependencies:\n  flutter:\n    sdk:   flutter\n"}}, ProjectType::Flutter},
      {"plain Dart", {{"pubspec.yaml", "dependencies:\n  http: ^1.0.0\n"}}, ProjectType::Dart},
      {"Zig", {{"build.zig", ""}}, ProjectType::Zig},
      {"Meson", {{"meson.build", ""}}, ProjectType::Meson},
      {"Scala", {{"build.sbt", ""}}, ProjectType::Scala},
      {"Elm", {{"elm.json", ""}}, ProjectType::Elm},
      {"Terraform", {{"main.tf", ""}}, ProjectType::Terraform},
      {"OCaml", {{"dune-project", ""}}, ProjectType::Ocaml},
      {"Erlang", {{"rebar.config", ""}}, ProjectType::Erlang},
      {"Rust still wins over Node", {{"Cargo.toml", ""}, {"package.json", ""}}, ProjectType::Rust},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for every row, otherwise markers of an earlier row would still be there and
    // could win.
    TempDir tmp;
    for (const auto& [name, text] : c.files) write_file(tmp / name, text);
    EXPECT_EQ(detect_project_type(tmp.path()), c.expected);
    // Names read back as they are written.
    EXPECT_EQ(project_type_from_name(project_type_name(c.expected)), c.expected);
  }
}

// Compares two separate routes to the same number: the entries of scan_dev() summed per project,
// and the artifact_size that calculate_project_size sends. If one side learns a new kind of
// artifact and the other does not, the figures part here.
TEST(ProjectTypes, ListedWithTheArtifactFigureOfTheDevArtifactsScan) {
  TempDir tmp;
  // HOME must be set before the configuration is saved and read, as both the file's place and
  // "~/code" depend on it.
  ScopedEnv home{"HOME", (tmp / "home").native()};
  const fs::path code = tmp / "home/code";
  write_file(code / "game/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022");
  write_file(code / "game/Assembly-CSharp.csproj", "");
  write_file(code / "game/Library/cache.bin", std::string(1000, 'x'));
  write_file(code / "game/Temp/t", std::string(10, 'x'));
  // A project's own content, not an artifact: these 77 bytes must stay out of the sums below.
  write_file(code / "game/Assets/keep.png", std::string(77, 'x'));
  write_file(code / "level/project.godot", "");
  write_file(code / "level/.godot/imported/a", std::string(300, 'x'));
  write_file(code / "tool/pyproject.toml", "");
  write_file(code / "tool/.venv/pyvenv.cfg", "home = /usr\n");
  write_file(code / "tool/.venv/lib/site.py", std::string(50, 'x'));
  write_file(code / "tool/pkg/__pycache__/m.pyc", std::string(20, 'x'));
  Config c;
  c.project_dirs = {"~/code"};
  ASSERT_TRUE(c.save());

  auto listed = list_projects();
  ASSERT_TRUE(listed) << listed.error();
  std::map<std::string, std::string> types;
  // The map sorts by name, so this check does not depend on the order of the listing, which
  // follows modification times.
  for (const auto& p : *listed) types[p.name] = p.project_type;
  EXPECT_EQ(types, (std::map<std::string, std::string>{{"game", "Unity"}, {"level", "Godot"}, {"tool", "Python"}}));

  auto scans = scan_dev();
  ASSERT_TRUE(scans) << scans.error();
  for (const char* name : {"game", "level", "tool"}) {
    SCOPED_TRACE(name);
    const fs::path project = code / name;
    uint64_t on_dev_artifacts = 0;
    for (const auto& r : *scans) {
      for (const auto& e : r.entries) {
        // Skips entries outside this project by comparing path text alone. Seen from game, an
        // entry in level becomes "../level/.godot" and is left out, while "Library" is kept.
        if (fs::path(e.path).lexically_relative(project).native().starts_with("..")) continue;
        on_dev_artifacts += e.size_bytes;
      }
    }
    // Without this, a scan that found nothing and an event that reported 0 would agree and the
    // comparison would pass. The files above give 1010 for game, 300 for level and 82 for tool.
    EXPECT_GT(on_dev_artifacts, 0u);
    nlohmann::ordered_json event;
    ASSERT_TRUE(calculate_project_size(project.native(), [&](std::string_view, const nlohmann::ordered_json& j) { event = j; }));
    EXPECT_EQ(event["artifact_size"], on_dev_artifacts);
  }
  nlohmann::ordered_json group;
  ASSERT_TRUE(calculate_group_size(code.native(), [&](std::string_view, const nlohmann::ordered_json& j) { group = j; }));
  // The loop only shows that the two routes agree; this pins the actual number. It adds Library,
  // Temp, .godot, site.py, the __pycache__ file and the 12 bytes of pyvenv.cfg, 1392 in all.
  EXPECT_EQ(group["artifact_size"], 1000 + 10 + 300 + 50 + 20 + std::string("home = /usr\n").size());
}

}  // namespace
}  // namespace brimlock
