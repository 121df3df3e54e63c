#pragma once
// The keep list: paths the user has said must stay, whatever a scan finds in them. No clean
// removes a kept path, anything inside one, or a folder that holds one; the screens show kept
// items apart and leave them out of what there is to free.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "util/result.h"

namespace brimlock {

struct KeptPath {
  std::string path;      // as stored ("~/" kept)
  std::string resolved;  // where it is: links resolved when it exists, else expanded and tidied
  bool exists = false;   // its status can be read now

  nlohmann::ordered_json to_json() const;
};

// The stored list as the settings show it, in the order it was added.
std::vector<KeptPath> kept_paths_of(const Config& config);
Result<std::vector<KeptPath>> get_kept_paths();

// Adds an absolute path (or one beginning with "~/"); keeping a place twice keeps it once.
// Errors: "Cannot keep an empty path", "Cannot keep a relative path: <path>".
Result<std::vector<KeptPath>> keep_path(std::string_view path);
// Removes every stored entry naming the same place ("~/x", "/home/me/x" and a link to it are one).
Result<std::vector<KeptPath>> stop_keeping_path(std::string_view path);

// The kept places, resolved, read from the configuration file as it is now (reread only when
// the file changed). Empty when the file cannot be read.
std::vector<std::string> kept_places();

// How a path stands to the keep list: kept itself (or inside a kept folder), or holding a kept
// path. The answer names the kept place.
struct KeepConflict {
  enum Kind { Kept, Holds } kind;
  std::string kept;  // the kept place, resolved
};
std::optional<KeepConflict> keep_conflict(std::string_view path, const std::vector<std::string>& places);

}  // namespace brimlock
