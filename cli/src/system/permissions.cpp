/*
 * Reports what the app may read by asking the platform backend and by trying to list folders under
 * HOME, keeping nothing between calls.
 */
#include "system/permissions.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"
#include "util/home.h"
#include "util/text.h"
#include "util/listing.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

// This order is both the order of the attempts and that of the returned entries.
constexpr std::string_view kStandardFolders[] = {"Downloads", "Desktop", "Documents"};

}  // namespace

bool check_full_disk_access() { return platform().has_full_disk_access(); }

Status open_full_disk_access_settings() { return platform().open_full_disk_access_settings(); }

nlohmann::ordered_json FolderAccess::to_json() const {
  return {{"name", name}, {"path", path}, {"accessible", accessible}};
}

Result<std::vector<FolderAccess>> request_standard_folders() {
  const auto home = home_variable();
  if (!home) return fail("No home directory");
  std::vector<FolderAccess> out;
  for (std::string_view name : kStandardFolders) {
    const fs::path dir = fs::path(*home) / name;
    // A refused listing only sets accessible to false, so the remaining folders are still tried.
    out.push_back(FolderAccess{std::string(name), path_text(dir), can_list(dir)});
  }
  return out;
}

}  // namespace brimlock
