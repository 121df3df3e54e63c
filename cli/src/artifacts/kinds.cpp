#include "artifacts/kinds.h"

#include <sys/stat.h>


#include <algorithm>
#include <cstdlib>

#include "util/home.h"
#include "util/listing.h"
#include "util/text.h"

namespace brimlock {

namespace {

using K = ArtifactKind;
using Markers = std::initializer_list<std::string_view>;

ArtifactKinds::Rule rule(K kind, Markers markers) {
  ArtifactKinds::Rule r;
  r.kind = kind;
  for (std::string_view m : markers) {
    (m.find('*') == std::string_view::npos ? r.markers : r.patterns).emplace_back(m);
  }
  return r;
}

ArtifactKinds::Rule anywhere(K kind) {
  ArtifactKinds::Rule r;
  r.kind = kind;
  r.anywhere = true;
  return r;
}

// Markers shared by several rules.
const Markers kGradle = {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"};
const Markers kDotNet = {"*.csproj", "*.fsproj", "*.vbproj", "*.sln"};
const Markers kPython = {"pyproject.toml", "setup.py",   "setup.cfg", "requirements.txt",
                             "Pipfile",        "tox.ini",    "*.py"};

// "a/b/target" → "a/b"; nothing for a bare name. Trailing slashes name the same folder.
std::optional<std::string_view> parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string_view final_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool glob_matches(std::string_view name, std::string_view pattern) {
  const size_t star = pattern.find('*');
  const std::string_view head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  return name.size() >= head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail);
}

bool markers_present(std::string_view dir, const ArtifactKinds::Rule& r) {
  std::string path(dir);
  path += '/';
  const size_t base = path.size();
  for (const std::string& marker : r.markers) {
    path.resize(base);
    path += marker;
    struct stat st {};
    // A marker counts when its status can be read: a dangling link is absent, a folder present.
    if (::stat(path.c_str(), &st) == 0) return true;
  }
  if (r.patterns.empty()) return false;
  bool found = false;
  for_each_entry(std::filesystem::path(std::string(dir)), [&](std::string_view name, unsigned char) {
    if (!is_valid_utf8(name)) return true;
    for (const std::string& pattern : r.patterns) {
      if (glob_matches(name, pattern)) {
        found = true;
        return false;
      }
    }
    return true;
  });
  return found;
}

// Where a rule looks for its markers, or nothing when the folder is not where the rule wants it.
std::optional<std::string_view> marker_dir(std::string_view dir, const ArtifactKinds::Rule& r) {
  auto parent = parent_of(dir);
  if (!parent || r.parent.empty()) return parent;
  if (final_name(*parent) != r.parent) return std::nullopt;
  return parent_of(*parent);
}

bool exists_followed(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Gradle's own folder of credentials (gradle.properties), wrapper distributions and caches:
// $GRADLE_USER_HOME, and ~/.gradle, its default, whichever is set. It is named ".gradle" like a
// build's cache and may even sit beside a build file in the home folder.
bool is_gradle_user_home(std::string_view dir) {
  struct stat st {};
  if (::stat(std::string(dir).c_str(), &st) != 0) return false;
  std::vector<std::string> homes;
  if (const char* env = std::getenv("GRADLE_USER_HOME"); env && *env) homes.emplace_back(env);
  if (auto home = home_dir()) homes.push_back((*home / ".gradle").native());
  for (const std::string& h : homes) {
    struct stat other {};
    if (::stat(h.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) return true;
  }
  return false;
}

// npm's global folder, <prefix>/lib/node_modules (nvm's, Homebrew's, ~/.npm-global's): the
// tools installed with -g, which no manifest brings back. A project's own node_modules stands
// beside its package.json, wherever that lies.
bool is_global_install(std::string_view dir) {
  auto parent = parent_of(dir);
  if (!parent || final_name(*parent) != "lib") return false;
  return !exists_followed(std::string(*parent) + "/package.json");
}

bool holds(std::string_view dir, const ArtifactKinds::Rule& r) {
  if (!r.inside.empty()) {
    const bool found = std::any_of(r.inside.begin(), r.inside.end(), [&](const std::string& name) {
      return exists_followed(std::string(dir) + "/" + name);
    });
    if (!found) return false;
  }
  if (r.not_gradle_home && is_gradle_user_home(dir)) return false;
  if (r.not_global_install && is_global_install(dir)) return false;
  if (r.anywhere) return true;
  auto where = marker_dir(dir, r);
  return where && markers_present(*where, r);
}

}  // namespace

void ArtifactKinds::add(std::initializer_list<std::string_view> dirs, Rule r) {
  for (std::string_view d : dirs) {
    Rules& rules = names_[std::string(d)];
    rules.list.push_back(r);
    rules.even_hidden = rules.even_hidden || even_hidden_;
  }
}

void ArtifactKinds::add_prefix(std::string_view prefix, Rule r) {
  for (auto& [p, rules] : prefixes_) {
    if (p == prefix) {
      rules.list.push_back(std::move(r));
      return;
    }
  }
  prefixes_.push_back({std::string(prefix), Rules{{std::move(r)}, even_hidden_}});
}

void ArtifactKinds::add_builtin(bool more) {
  // With the larger set every hidden kind folder is looked at; the basic set keeps the walk's
  // own rule, so a ".stack-work" is not reached while hidden folders are left out.
  even_hidden_ = more;
  // The basic names first, in their classification order: for "target" a Cargo.toml says Rust
  // before a pom.xml says Maven. A name that could be something else needs the proof that it is
  // what it claims: a "venv" without pyvenv.cfg may be anything, a ".gradle" without a build
  // file may be Gradle's own home. "__pycache__" (Python writes it back on the next import) and
  // "node_modules" (a package manager's folder wherever it lies, an orphan one too) count
  // anywhere, but never npm's global lib/node_modules, which holds installed tools.
  Rule modules = anywhere(K::NodeModules);
  modules.not_global_install = true;
  add({"node_modules"}, std::move(modules));
  Rule venv = anywhere(K::PythonVenv);
  venv.inside = {"pyvenv.cfg"};
  add({".venv", "venv"}, std::move(venv));
  add({"__pycache__"}, anywhere(K::PythonCache));
  add({"target"}, rule(K::RustTarget, {"Cargo.toml"}));
  add({"target"}, rule(K::MavenTarget, {"pom.xml"}));
  add({"target"}, rule(more ? K::SbtTarget : K::RustTarget, {"build.sbt"}));
  add({"vendor"}, rule(K::GoVendor, {"go.mod"}));
  add({"vendor"}, rule(K::RubyVendor, {"Gemfile"}));
  add({"vendor"}, rule(K::PhpVendor, {"composer.json"}));
  Rule gradle = rule(K::GradleBuild, kGradle);
  gradle.not_gradle_home = true;
  add({".gradle"}, std::move(gradle));
  if (more) {
    add({"build"}, rule(K::GradleBuild, kGradle));
    add({"build"}, rule(K::CMakeBuild, {"CMakeLists.txt"}));
    add({"build"}, rule(K::MesonBuild, {"meson.build"}));
    add({"build"}, rule(K::FlutterBuild, {"pubspec.yaml"}));
    add({"build"}, rule(K::JsBuild, {"package.json"}));
    add({"build"}, rule(K::PythonBuild, {"setup.py", "pyproject.toml"}));
  } else {
    add({"build"}, rule(K::GradleBuild, {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts",
                                          "CMakeLists.txt", "meson.build", "pubspec.yaml", "package.json", "setup.py",
                                          "pyproject.toml"}));
  }
  add({".stack-work"}, rule(K::HaskellStackWork, {"stack.yaml"}));
  add({"_build"}, rule(K::ElixirBuild, {"mix.exs"}));
  if (more) {
    add({"_build"}, rule(K::OcamlBuild, {"dune-project"}));
    add({"_build"}, rule(K::ErlangBuild, {"rebar.config"}));
  } else {
    add({"_build"}, rule(K::ElixirBuild, {"dune-project"}));
  }
  add({"deps"}, rule(K::ElixirDeps, {"mix.exs"}));
  add({"bin"}, rule(K::DotNetBin, kDotNet));
  add({"obj"}, rule(K::DotNetObj, kDotNet));
  if (!more) return;

  // Game engines.
  const Markers kUnity = {"Assembly-CSharp.csproj", "ProjectSettings/ProjectVersion.txt"};
  add({"Library"}, rule(K::UnityLibrary, kUnity));
  add({"Temp", "Obj", "Logs"}, rule(K::UnityTemp, kUnity));
  add({"Binaries", "Intermediate", "DerivedDataCache"}, rule(K::UnrealBuild, {"*.uproject"}));
  add({"Saved"}, rule(K::UnrealSaved, {"*.uproject"}));
  add({".godot", ".import"}, rule(K::GodotCache, {"project.godot"}));
  // Compiled languages.
  add({"zig-cache", ".zig-cache", "zig-out"}, rule(K::ZigCache, {"build.zig"}));
  add({".build", ".swiftpm"}, rule(K::SwiftBuild, {"Package.swift"}));
  add({"DerivedData"}, rule(K::XcodeDerivedData, {"*.xcodeproj", "*.xcworkspace"}));
  add({".dart_tool"}, rule(K::DartTool, {"pubspec.yaml"}));
  add({"dist-newstyle"}, rule(K::CabalBuild, {"cabal.project", "*.cabal"}));
  Rule sbt_project = rule(K::SbtTarget, {"build.sbt"});
  sbt_project.parent = "project";  // project/target of an sbt build
  add({"target"}, std::move(sbt_project));
  add_prefix("cmake-build-", rule(K::CMakeBuild, {"CMakeLists.txt"}));
  add({"elm-stuff"}, rule(K::ElmStuff, {"elm.json"}));
  add({"Pods"}, rule(K::CocoaPods, {"Podfile"}));
  add({".elixir_ls"}, rule(K::ElixirLs, {"mix.exs"}));
  add({".kotlin"}, rule(K::KotlinCache, kGradle));
  // Infrastructure and web tooling.
  add({".terraform"}, rule(K::TerraformCache, {"*.tf", ".terraform.lock.hcl"}));
  add({".turbo"}, rule(K::TurboCache, {"turbo.json"}));
  add({".angular"}, rule(K::AngularCache, {"angular.json"}));
  add({".next"}, rule(K::NextBuild, {"next.config.*", "package.json"}));
  add({".nuxt", ".output"}, rule(K::NuxtBuild, {"nuxt.config.*", "package.json"}));
  add({".svelte-kit"}, rule(K::SvelteKitBuild, {"svelte.config.*", "package.json"}));
  add({".parcel-cache"}, rule(K::ParcelCache, {".parcelrc", "package.json"}));
  add({".docusaurus"}, rule(K::SiteGeneratorCache, {"docusaurus.config.*"}));
  add({".astro"}, rule(K::SiteGeneratorCache, {"astro.config.*"}));
  add({".serverless"}, rule(K::ServerlessBuild, {"serverless.yml", "serverless.yaml", "serverless.ts",
                                                  "serverless.js", "serverless.json"}));
  // Python tooling and notebooks.
  add({".pytest_cache", ".mypy_cache", ".ruff_cache"}, rule(K::PythonToolCache, kPython));
  add({".tox", ".nox"}, rule(K::PythonTestEnv, kPython));
  add({"__pypackages__"}, rule(K::PythonPackages, kPython));
  add({".ipynb_checkpoints"}, rule(K::JupyterCheckpoints, {"*.ipynb"}));
  add({".pixi"}, rule(K::PixiEnv, {"pixi.toml", "pixi.lock"}));
}

std::shared_ptr<const ArtifactKinds> ArtifactKinds::builtin(bool more) {
  static const auto make = [](bool larger) {
    auto k = std::make_shared<ArtifactKinds>();
    k->add_builtin(larger);
    return std::shared_ptr<const ArtifactKinds>(std::move(k));
  };
  static const std::shared_ptr<const ArtifactKinds> basic = make(false), all = make(true);
  return more ? all : basic;
}

Result<std::shared_ptr<const ArtifactKinds>> ArtifactKinds::with_custom(bool more, std::span<const CustomKind> custom) {
  if (auto ok = check_custom_kinds(custom); !ok) return fail(ok.error());
  auto kinds = std::make_shared<ArtifactKinds>(*builtin(more));
  // After the built-in rules: a name both know keeps its built-in kind where its marker is.
  // The user named these folders, hidden or not: they are looked at either way.
  kinds->even_hidden_ = true;
  for (const CustomKind& k : custom) {
    Rule r;
    r.kind = K::Custom;
    r.custom_name = k.name;
    for (const std::string& m : k.markers) (m.find('*') == std::string::npos ? r.markers : r.patterns).push_back(m);
    for (const std::string& d : k.dirs) {
      Rules& rules = kinds->names_[d];
      rules.list.push_back(r);
      rules.even_hidden = true;
    }
  }
  return std::shared_ptr<const ArtifactKinds>(std::move(kinds));
}

const ArtifactKinds::Rules* ArtifactKinds::rules_for(std::string_view name) const {
  if (auto it = names_.find(name); it != names_.end()) return &it->second;
  for (const auto& [prefix, rules] : prefixes_) {
    if (name.size() > prefix.size() && name.starts_with(prefix)) return &rules;
  }
  return nullptr;
}

ArtifactKinds::Candidate ArtifactKinds::candidate(std::string_view name) const {
  const Rules* rules = rules_for(name);
  if (!rules) return Candidate::No;
  return rules->even_hidden ? Candidate::EvenHidden : Candidate::Yes;
}

std::optional<KindMatch> ArtifactKinds::match(std::string_view dir, std::string_view name) const {
  const Rules* rules = rules_for(name);
  if (!rules) return std::nullopt;
  for (const Rule& r : rules->list) {
    if (holds(dir, r)) return KindMatch{r.kind, r.custom_name};
  }
  return std::nullopt;
}

ArtifactKind ArtifactKinds::classify(std::string_view dir, std::string_view name) const {
  const Rules* rules = rules_for(name);
  if (!rules) return K::Unknown;
  for (const Rule& r : rules->list) {
    if (!r.anywhere && holds(dir, r)) return r.kind;
  }
  return rules->list.front().kind;
}

}  // namespace brimlock
