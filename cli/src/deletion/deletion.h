#pragma once
// The one way anything is deleted: the protected-path check, the size counted before removal,
// and the guarded removal to the Trash or for good. Every subsystem deletes through here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

// The resolved real path of `path` when it may be deleted, else the refusal text. Refuses the
// empty path, what cannot be resolved, "/", volume mount points, and every protected location
// or ancestor of one (the system's list and the user's home directory). Read-only.
Result<std::string> check_deletion_allowed(std::string_view path);

// How one removal runs. A dry run goes through the same code and measures alike; only the
// guarded removal at the end (the check and the removal itself) is left out, so the two can
// never disagree about what they count.
struct RemoveOptions {
  bool dry_run = false;
  bool use_trash = true;  // to the Trash, where it can be put back; else deleted for good
  bool verbose = false;   // batch removals print one line per item
};

// Measures `path`, then — unless this is a dry run — checks it and moves it to the Trash or
// deletes it for good. A link counts its own length and only the link is ever removed.
// Answers the bytes counted before removal.
Result<uint64_t> remove_path(std::string_view path, const RemoveOptions& options);

// Checks `path` and removes it as `options` say, without measuring it: for callers that
// measured it already. A dry run does neither.
Status remove_checked(std::string_view path, const RemoveOptions& options);

// Hands the paths to the platform's Trash.
Status move_to_trash(const std::vector<std::string>& paths);

// Deletes `path` and, when it is a directory (not a link), everything below it, without ever
// following a symbolic link at any depth, even when the tree changes meanwhile. Goes on past
// failures and answers the first one ("Permission denied (os error 13)"); `failed_path`, when
// given, receives the path that failure was about.
Status remove_permanently(std::string_view path, std::string* failed_path = nullptr);

}  // namespace brimlock
