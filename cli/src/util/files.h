#pragma once
// Whole-file reading and the atomic replacement of files that matter (configuration, archive
// manifest). Errors are the operating system's text.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace brimlock {

// The whole file as bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// A fresh folder below `base` named `prefix` and six random characters, with mode 0700 exactly
// (whatever the umask), so that only this user can enter it. The error is the system's text.
Result<std::filesystem::path> make_private_dir(const std::filesystem::path& base, std::string_view prefix);

// Replaces `target` with `bytes`: written to a temporary file in the same folder, flushed to
// disk, given `mode`, then renamed into place, so a reader sees the old file or the new one and
// never a part. The temporary file is ".<name>.tmp-" plus six letters or digits, and is removed
// when any step fails. After a successful replacement, such temporary files of the same target
// that earlier saves left behind (a killed process) are removed: only regular files, never
// through a link, and only those unchanged for more than a minute, so that a save still in
// progress keeps its file. A failed save removes nothing else.
Status write_file_atomically(const std::filesystem::path& target, const std::string& bytes, mode_t mode);

}  // namespace brimlock
