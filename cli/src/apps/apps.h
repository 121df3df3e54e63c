#pragma once
// Installed applications with their own size, and the data and caches each keeps in the
// user's folders. On macOS an application is a bundle in an Applications folder, its identity
// read from its Info.plist; on Linux it is what users install and remove themselves: Flatpak
// and Snap packages and AppImage files.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

// How an application was installed; nothing for a macOS bundle.
enum class AppKind { Bundle, Flatpak, Snap, AppImage };

struct AppInfo {
  std::string name{};
  std::string path{};
  std::optional<std::string> bundle_id{};
  uint64_t size_bytes = 0;
  uint64_t data_size_bytes = 0;   // filled in by the screen from get_app_sizes
  uint64_t cache_size_bytes = 0;
  uint64_t total_size_bytes = 0;  // size_bytes in the listing
  std::optional<std::string> version{};
  AppKind kind = AppKind::Bundle;

  // A package manager's command that removes it; nothing when moving it to the Trash is the way.
  std::optional<std::string> uninstall_command() const;
  nlohmann::ordered_json to_json() const;
};

struct AppSizes {
  std::string app_name{};
  uint64_t data_size_bytes = 0;
  uint64_t cache_size_bytes = 0;

  nlohmann::ordered_json to_json() const;
};

struct BundleInfo {
  std::optional<std::string> bundle_id{};
  std::optional<std::string> version{};
};

// Every installed application, largest first (stable: equal sizes keep the order found). Fails
// with the I/O error's text when a place that holds applications exists but cannot be listed.
// Absolute places are taken below `system_root`.
Result<std::vector<AppInfo>> list_applications(const std::filesystem::path& system_root = "/");

// The names and identifiers of the installed applications, without measuring anything: what
// the leftover searches compare against. Fails like list_applications.
struct InstalledIdentity {
  std::string name{};
  std::optional<std::string> bundle_id{};
  AppKind kind = AppKind::Bundle;
};
Result<std::vector<InstalledIdentity>> installed_identities(const std::filesystem::path& system_root = "/");

// CFBundleIdentifier and CFBundleShortVersionString of a bundle, each read by `defaults`;
// a value is nothing when the Info.plist is missing or the tool fails, hangs or lacks the key.
BundleInfo read_bundle_info(const std::filesystem::path& bundle);

// Whether a folder entry belongs to the application: by its bundle identifier (equal, the
// identifier and a ".", or "group." and the identifier, case-sensitive), else by its name
// (equal ignoring case, or the name and a ".").
bool app_entry_matches(std::string_view app_name, const std::optional<std::string>& bundle_id,
                       std::string_view entry_name);

// How much data and cache the application keeps in the user's folders (allocated sizes).
// Never fails: what cannot be read counts nothing.
AppSizes get_app_sizes(const std::string& app_name, const std::optional<std::string>& bundle_id,
                       const std::filesystem::path& system_root = "/");

}  // namespace brimlock
