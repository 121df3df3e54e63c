#pragma once
// The applications a Linux user installs and removes themselves: Flatpak applications (the
// user's and the system's installation), Snap packages, and AppImage files in ~/Applications
// and ~/.local/bin. Absolute places are taken below `root`.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "util/result.h"

namespace brimlock::linux_apps {

// Unsorted; fails with the I/O error's text when a folder that holds applications exists but
// cannot be listed.
Result<std::vector<AppInfo>> list(const std::filesystem::path& root);

// Names and identifiers only, nothing measured.
Result<std::vector<InstalledIdentity>> identities(const std::filesystem::path& root);

// Flatpak: ~/.var/app/<id> is data, its cache/ cache. Snap: ~/snap/<name>, the .cache folders
// of its revisions being cache. AppImage: entries named like it in the configuration and data
// folders (data) and the cache folder (cache).
AppSizes sizes(const std::string& app_name, const std::optional<std::string>& bundle_id,
               const std::filesystem::path& root);

// The Flatpak applications folders (user, then system) and the Snap mount folder.
std::vector<std::filesystem::path> flatpak_app_folders(const std::filesystem::path& root);
std::filesystem::path snap_folder(const std::filesystem::path& root);
// ~/Applications and ~/.local/bin, each once.
std::vector<std::filesystem::path> appimage_folders();

// True for a file name ending in ".AppImage", in any letter case.
bool is_appimage_name(std::string_view file_name);
// "Obsidian-1.5.3-x86_64.AppImage" → name "Obsidian", version "1.5.3".
struct AppImageName {
  std::string name;
  std::optional<std::string> version;
};
AppImageName parse_appimage_name(std::string_view file_name);

}  // namespace brimlock::linux_apps
