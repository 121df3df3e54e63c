#pragma once
// The one way anything is deleted: the protected-path check, the size counted before removal,
// and the guarded removal to the Trash or for good. Every subsystem deletes through here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

// The resolved real path of `path` when it may be deleted, else the refusal text. Refuses the
// empty path, what cannot be resolved, "/", volume mount points, every protected location or
// ancestor of one (the system's list and the user's home directory), and then what
// check_not_system refuses. Read-only.
Result<std::string> check_deletion_allowed(std::string_view path);

// Refuses what belongs to the running system rather than to anyone's data: a path at, inside
// or containing one of the platform's system folders ("refusing to delete <path>: system
// folder"), and a device node, socket or FIFO ("refusing to delete <path>: not a file or
// folder"). Both the real path (links resolved) and the item's own place are judged, and the
// refusal names the one that is the system's. Asked by check_deletion_allowed and by every dry
// run, so a preview never lists what a clean would refuse. What does not exist passes.
Status check_not_system(std::string_view path);

// True when `resolved` (a real path) is at, inside or above one of the platform's closed
// system folders, open folders within them excepted.
bool is_system_location(const std::filesystem::path& resolved);

// How one removal runs. A dry run goes through the same code and measures alike; of the guarded
// removal at the end only check_not_system is asked (the protected-path check and the removal
// itself are left out), so the two can never disagree about what they count.
struct RemoveOptions {
  bool dry_run = false;
  bool use_trash = true;  // to the Trash, where it can be put back; else deleted for good
  bool verbose = false;   // batch removals print one line per item
  // Refuse what the keep list holds (a kept path, what lies inside one, a folder holding one).
  // Only moving a whole project out of the way for its archive, which keeps every byte of it,
  // sets this off.
  bool honour_keep = true;
};

// Refuses a path the user keeps: "refusing to delete <path>: on the keep list", or, for a folder
// that holds one, "refusing to delete <path>: holds <kept>, which is on the keep list". Asked by
// every removal, dry runs too, so a preview never lists what a clean would keep.
Status check_not_kept(std::string_view path);

// Checks `path` (a dry run only against check_not_system), measures it, then — unless this is
// a dry run — moves it to the Trash or deletes it for good. A link counts its own length and
// only the link is ever removed. Answers the bytes counted before removal.
Result<uint64_t> remove_path(std::string_view path, const RemoveOptions& options);

// A failed guarded removal: the text remove_path answers, and, when the system refused the move
// to the Trash or the deletion (not when the check refused the path), the same failure as a
// sentence a screen shows: "Could not move ~/.local to the Trash: it is on a read-only file
// system", "Could not delete ~/x: permission denied".
struct RemovalFailure {
  std::string text;
  std::optional<std::string> sentence;
  // The text a person should read: the sentence when there is one.
  const std::string& words() const { return sentence ? *sentence : text; }
};

// remove_path, answering a failure with its sentence as well.
std::expected<uint64_t, RemovalFailure> remove_path_explained(std::string_view path, const RemoveOptions& options);

// Checks `path` and removes it as `options` say, without measuring it: for callers that
// measured it already. A dry run only refuses the system's things. A failed move to the Trash
// reads "Failed to move <path> to Trash: <reason>", the reason in plain words where the system
// gave one ("it is on a read-only file system").
Status remove_checked(std::string_view path, const RemoveOptions& options);

// Told of every path a real removal took away (to the Trash or for good), so that whatever keeps
// a picture of the disk (the cached usage tree) drops it at once rather than showing it until the
// next scan. One listener for the process, set at start; it must be quick and thread-safe.
void on_removed(std::function<void(std::string_view path)> listener);

// Hands the paths to the platform's Trash.
Status move_to_trash(const std::vector<std::string>& paths);

// Deletes `path` and, when it is a directory (not a link), everything below it, without ever
// following a symbolic link at any depth, even when the tree changes meanwhile. Goes on past
// failures and answers the first one ("Permission denied (os error 13)"); `failed_path`, when
// given, receives the path that failure was about.
Status remove_permanently(std::string_view path, std::string* failed_path = nullptr);

}  // namespace brimlock
