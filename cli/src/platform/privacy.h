#pragma once
// The macOS privacy probes: whether the app may read the files that Full Disk Access guards,
// found out by opening (and at once closing) the privacy databases. Nothing is changed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace brimlock
