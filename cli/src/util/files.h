#pragma once
// Whole-file reading and the atomic replacement of files that matter (configuration, archive
// manifest). Errors are the operating system's text.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.h"

namespace brimlock {

// The whole file as bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// A file someone else may have placed, read without ever waiting: opened non-blocking, through a
// final link only when `follow` says so, accepted only when it is a regular file of at most
// `cap` bytes. Errors: the system's text, "not a regular file", "larger than <cap> bytes".
enum class FollowLink : bool { No, Yes };
Result<std::string> read_small_file(const std::filesystem::path& path, size_t cap, FollowLink follow = FollowLink::No);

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

// An exclusive lock held by one thread of this process (through `mutex`) and by one process of
// this user at a time (an advisory lock on `lock_file`, created when missing), for the whole of
// a read-change-write cycle of a file that several programs update: the app, the terminal and
// a scheduled run. Where the lock file cannot be had (a read-only folder, a file system without
// locks), only the mutex holds.
class FileLock {
 public:
  FileLock(std::mutex& mutex, const std::filesystem::path& lock_file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// Renames `from` to `to` only when nothing is at `to`; answers 0, or the errno value (EEXIST
// when the name is taken, and then nothing has moved). Where the system cannot say "only if
// free" in one step, a hard link stands in for files; for the rest the check and the rename are
// two steps, which callers that race with each other cover with a FileLock.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace brimlock
