#pragma once
// Privacy permissions. macOS keeps much of the user's home (mail, browser data, the privacy
// database, Desktop, Documents, Downloads) behind permissions granted in System Settings;
// without Full Disk Access the cache and usage scans see less and some deletions fail. These
// calls find out what the app may read and help the user grant the rest. None of them changes
// anything on disk.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/privacy.h"
#include "util/result.h"

namespace brimlock {

// Whether the app has Full Disk Access, as the platform backend judges it (systems without
// such a permission answer true).
bool check_full_disk_access();

// Opens the settings where Full Disk Access is granted, without waiting.
Status open_full_disk_access_settings();

struct FolderAccess {
  std::string name;  // "Downloads", "Desktop" or "Documents"
  std::string path;  // HOME joined with the name
  bool accessible = false;  // whether its listing could be opened

  nlohmann::ordered_json to_json() const;
};

// Tries to list Downloads, Desktop and Documents under HOME, in that order. The first attempt
// on a protected folder is what makes macOS ask the user for it; the answer says which folders
// are readable now. "No home directory" when HOME is unset.
Result<std::vector<FolderAccess>> request_standard_folders();

}  // namespace brimlock
