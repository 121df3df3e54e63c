#pragma once
// What an application leaves behind, and moving an application to the Trash: the files that
// belong to one application (the preview of an uninstall), the data of applications that are
// no longer installed, and the one removal this feature makes.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "deletion/clean_result.h"
#include "util/result.h"

namespace brimlock {

struct AppFile {
  std::string path{};
  uint64_t size = 0;
  std::string size_human{};
  bool exists = false;
  bool is_dir = false;

  nlohmann::ordered_json to_json() const;
};

struct AppFilesResult {
  std::string app_name{};
  std::vector<AppFile> files{};
  uint64_t total_size = 0;
  std::string total_size_human{};

  nlohmann::ordered_json to_json() const;
};

struct RemnantGroup {
  std::string app_name{};
  std::vector<std::string> paths{};
  uint64_t total_size = 0;
  // The size of each path, in the order of `paths`: a screen that totals several kinds of
  // findings needs each place's own bytes to count a place found twice once.
  std::vector<uint64_t> path_sizes{};

  nlohmann::ordered_json to_json() const;
};

// The application's own files and every entry of the user's folders named after it. Refuses a
// name that is short, generic, or would lead out of the folders searched.
Result<AppFilesResult> find_app_files(const std::string& app_name, const std::filesystem::path& system_root = "/");

// Entries of the user's application folders (and launch agents and daemons, on macOS) that
// belong to no installed application, grouped by name, largest first; groups that hold no
// bytes are left out. Fails when the applications or a searched folder cannot be listed.
Result<std::vector<RemnantGroup>> find_remnants(const std::filesystem::path& system_root = "/");

// Moves leftovers to the Trash, through the guarded removal. Only paths that find_remnants
// reports at this moment are taken: anything else (a path typed by hand, a leftover put back
// since) refuses the whole request and nothing moves. A failure of one path is listed and the
// others go on.
Result<CleanResult> trash_remnants(const std::vector<std::string>& paths,
                                   const std::filesystem::path& system_root = "/");

// Moves one application to the Trash: on macOS a bundle whose folder is an Applications folder,
// on Linux an AppImage in ~/Applications or ~/.local/bin. Packages of Flatpak and Snap are
// refused with the command that removes them. Nothing moves when a check fails.
Status trash_app(const std::string& path, const std::filesystem::path& system_root = "/");

}  // namespace brimlock
