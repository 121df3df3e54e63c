#pragma once
// Which folders are rebuildable output: a folder name, and the marker files of the project that
// writes such a folder, looked for beside it. "node_modules" is output wherever it stands; a
// "build" is output only beside a build file that writes one, a Unity "Library" only in a Unity
// project. The built-in kinds come in two sets (the basic names, or those and the kinds of many
// more project families), and the user may add kinds of their own in the settings.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "artifacts/catalogue.h"
#include "config/config.h"
#include "util/result.h"

namespace brimlock {

// What a folder was found to be. `custom_name` is the user's name of a Custom kind (it lives as
// long as the ArtifactKinds that answered); empty for the built-in kinds.
struct KindMatch {
  ArtifactKind kind = ArtifactKind::Unknown;
  std::string_view custom_name;
};

class ArtifactKinds {
 public:
  // The built-in kinds. `more` false: exactly the thirteen basic names, each generic one ("bin",
  // "build", "target", ...) only beside its project's marker.
  static std::shared_ptr<const ArtifactKinds> builtin(bool more);

  // The built-in kinds followed by the user's own. A bad entry is refused, naming it:
  // "custom kind 2: dirs must be folder names".
  static Result<std::shared_ptr<const ArtifactKinds>> with_custom(bool more, std::span<const CustomKind> custom);

  // Whether a folder of this name can be a kind at all: one hash look-up, no file touched.
  // EvenHidden: a name beginning with "." that is looked at even when hidden folders are not
  // walked (every name of the larger set and of the user's kinds; of the basic names only the
  // few that the walk lets through anyway).
  enum class Candidate : uint8_t { No, Yes, EvenHidden };
  Candidate candidate(std::string_view name) const;

  // The kind of the folder at `dir` (its final component `name`) when a rule for that name holds:
  // the name counts anywhere, or a marker of the rule is present beside the folder. Rules are
  // tried in order; the first that holds decides. A folder without a parent has no markers.
  std::optional<KindMatch> match(std::string_view dir, std::string_view name) const;

  // The kind of a folder of a known name even when no marker confirms it: the first rule whose
  // markers are present, else the name's first rule. Unknown for a name no rule has.
  ArtifactKind classify(std::string_view dir, std::string_view name) const;

  // A marker is a file name (or a relative path such as "ProjectSettings/ProjectVersion.txt")
  // that must exist, following links, or a pattern with one "*" ("*.csproj", "next.config.*")
  // that some entry beside the folder must match.
  struct Rule {
    ArtifactKind kind = ArtifactKind::Unknown;
    std::string custom_name;
    bool anywhere = false;             // no marker needed
    std::string parent;                // when set, the folder's parent must have this name, and
                                       // the markers are looked for beside that parent
    std::vector<std::string> markers;  // exact names
    std::vector<std::string> patterns; // names with one "*"
    std::vector<std::string> inside;   // names that must exist inside the folder itself
                                       // (a virtual environment's "pyvenv.cfg")
    bool not_gradle_home = false;      // never the Gradle user home, whatever stands beside it
    bool not_global_install = false;   // never a package manager's global "lib/<folder>"
                                       // without a manifest beside it
  };

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Rules {
    std::vector<Rule> list;
    bool even_hidden = false;
  };

  const Rules* rules_for(std::string_view name) const;
  void add(std::initializer_list<std::string_view> dirs, Rule rule);
  void add_prefix(std::string_view prefix, Rule rule);
  void add_builtin(bool more);

  bool even_hidden_ = false;  // names added from now on are looked at even when hidden
  std::unordered_map<std::string, Rules, Hash, std::equal_to<>> names_;
  std::vector<std::pair<std::string, Rules>> prefixes_;  // "cmake-build-*"
};

}  // namespace brimlock
