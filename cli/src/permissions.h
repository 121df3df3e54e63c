#pragma once
// Privacy permissions. macOS keeps much of the user's home (mail, browser data, the privacy
// database, Desktop, Documents, Downloads) behind permissions granted in System Settings;
// without Full Disk Access the cache and usage scans see less and some deletions fail. These
// calls find out what the app may read and help the user grant the rest. None of them changes
// anything on disk.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

// The Full Disk Access pane of System Settings.
inline constexpr std::string_view kFullDiskAccessUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

// What opening one protected file for reading told us.
enum class ProbeOutcome {
  Granted,  // it opened (and was closed again at once)
  Denied,   // EPERM or EACCES: the system refused us
  Unknown,  // any other failure, e.g. the file does not exist: no answer either way
};

// The outcome for the errno of an open attempt; 0 means the open succeeded.
ProbeOutcome probe_outcome(int open_errno);

// Opens the file for reading and closes it again.
ProbeOutcome probe_file(const std::filesystem::path& path);

using FileProbe = std::function<ProbeOutcome(const std::filesystem::path&)>;

// The Full Disk Access decision over the privacy databases, asked in order through `probe`:
// the user's TCC.db, then Safari's CloudTabs.db, then the system TCC.db. The first file that
// gives an answer decides; with no home (HOME unset) only the system database is asked.
bool decide_full_disk_access(const std::optional<std::string>& home, const FileProbe& probe);

// decide_full_disk_access with the real files and the current HOME.
bool probe_full_disk_access();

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
