// Removal failures in words: each errno a person may meet as a phrase, the errno recovered from
// the texts the Trash and the deletion report, the home written as "~", and every step of the
// Linux Trash's failure text turned into its reason.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "deletion/deletion.h"
#include "deletion/failure_words.h"
#include "fixture.h"
#include "util/errors.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// The immutable flag: even root cannot unlink or rename such a file, which makes a real
// "Operation not permitted" without a read-only mount.
bool set_immutable(const fs::path& p, bool on) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST(FailureWords, EachErrnoReadsAsAPhrase) {
  struct Case {
    int err;
    FailedStep step;
    std::string words;
  };
  const Case cases[] = {
      {EROFS, FailedStep::MoveToTrash, "it is on a read-only file system"},
      {EROFS, FailedStep::Delete, "it is on a read-only file system"},
      {EACCES, FailedStep::Delete, "permission denied"},
      {EPERM, FailedStep::Delete, "the system does not permit it (it may be locked or protected)"},
      {ENOENT, FailedStep::MoveToTrash, "it no longer exists"},
      {EXDEV, FailedStep::MoveToTrash, "it is on another device than the Trash"},
      {EBUSY, FailedStep::Delete, "it is in use (a mount point or an open volume)"},
      {ETXTBSY, FailedStep::Delete, "it is a program that is running"},
      {ENOSPC, FailedStep::MoveToTrash, "there is no space left on the device"},
      {EDQUOT, FailedStep::MoveToTrash, "the disk quota is used up"},
      {ENOTDIR, FailedStep::Delete, "a part of its path is not a folder"},
      {ENOTEMPTY, FailedStep::Delete, "the folder is not empty"},
      {ELOOP, FailedStep::Delete, "its path has too many symbolic links"},
      {ENAMETOOLONG, FailedStep::Delete, "its name is too long"},
      {EIO, FailedStep::Delete, "the disk reported an input/output error"},
      // rename() says EINVAL for a folder moved into itself: the Trash lies inside the item.
      {EINVAL, FailedStep::MoveToTrash, "the Trash is inside it"},
      {EINVAL, FailedStep::Delete, "the system rejected the request (invalid argument)"},
      // No phrase of its own: the system's text, in lower case to follow the colon.
      {ECONNREFUSED, FailedStep::Delete, "connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(errno_words(c.err, c.step), c.words);
  }
}

TEST(FailureWords, TheErrnoIsFoundAtTheEndOfAReportedText) {
  struct Case {
    std::string text;
    std::optional<int> err;
  };
  const Case cases[] = {
      {"Permission denied (os error 13)", EACCES},
      {"Read-only file system (os error 30)", EROFS},
      {"Trash operation failed: Os error: cannot move into the trash /h/.local: Invalid argument", EINVAL},
      {"Trash operation failed: Os error: cannot trash /h/x: " + os_error_text(ENOENT), ENOENT},
      {os_error_text(EROFS), EROFS},
      // A text that merely ends like a system text, without the colon before it, is not one.
      {"Trash operation failed: Os error (exit code 1): The AppleScript exited with error. stderr: denied", std::nullopt},
      {"refusing to delete /usr: it is or contains the protected path /usr", std::nullopt},
      {"something (os error x)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errno_in_text(c.text), c.err);
  }
}

TEST(FailureWords, EveryStepOfTheTrashSaysWhatFailed) {
  test::TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  const std::string h = home.path().string();
  const std::string lead = "Trash operation failed: Os error: ";
  struct Case {
    std::string trash_error;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {lead + "cannot move into the trash " + h + "/.local: " + os_error_text(EINVAL), "the Trash is inside it"},
      {lead + "cannot move into the trash " + h + "/x: " + os_error_text(EROFS), "it is on a read-only file system"},
      {lead + "cannot move into the trash /mnt/usb/x: " + os_error_text(EXDEV), "it is on another device than the Trash"},
      {lead + "cannot trash " + h + "/gone: " + os_error_text(ENOENT), "it no longer exists"},
      {lead + "cannot create the trash directory " + h + "/.local/share/Trash: " + os_error_text(ENOTDIR),
       "the Trash folder ~/.local/share/Trash could not be made: a file is in the way"},
      {lead + "cannot create the trash directory /mnt/usb/.Trash-0: " + os_error_text(EROFS),
       "the Trash folder /mnt/usb/.Trash-0 could not be made: it is on a read-only file system"},
      {lead + "cannot write " + h + "/.local/share/Trash/info/x.trashinfo: " + os_error_text(ENOSPC),
       "the Trash's record ~/.local/share/Trash/info/x.trashinfo could not be written: there is no space left on the device"},
      // osascript that could not be started: the text is about the tool, kept as it is.
      {lead + os_error_text(ENOENT), std::nullopt},
      {"Trash operation failed: could not find the parent directory of /", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trash_error);
    EXPECT_EQ(trash_failure_reason(c.trash_error), c.reason);
  }
}

TEST(FailureWords, TheHomeIsWrittenAsATilde) {
  test::TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  const std::string h = home.path().string();
  EXPECT_EQ(tilde_path(h + "/.local"), "~/.local");
  EXPECT_EQ(tilde_path(h), "~");
  EXPECT_EQ(tilde_path(h + "x/y"), h + "x/y");  // a sibling that only starts alike
  EXPECT_EQ(tilde_path("/var/cache/x"), "/var/cache/x");
  EXPECT_EQ(could_not_move_to_trash(h + "/.local", "it is on a read-only file system"),
            "Could not move ~/.local to the Trash: it is on a read-only file system");
  EXPECT_EQ(could_not_delete("/srv/x", "permission denied"), "Could not delete /srv/x: permission denied");
}

// A real refusal by the system: a locked file stops both the move to the Trash and the
// deletion. The guarded removal keeps its fixed texts; the sentence says it in words.
TEST(FailureWords, ALockedFileIsSaidInWordsByBothRemovals) {
  test::TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  ScopedEnv platform{"BRIMLOCK_PLATFORM", "linux"};
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  const std::string h = fs::canonical(home.path()).string();
  const fs::path locked = home / "p/build/locked.bin";
  test::write_file(locked, "kept");
  if (::geteuid() != 0 || !set_immutable(locked, true)) GTEST_SKIP() << "cannot make a file immutable here";
  struct Unlock {
    fs::path p;
    ~Unlock() { set_immutable(p, false); }
  } unlock{locked};

  auto trashed = remove_path_explained(locked.string(), {.dry_run = false, .use_trash = true});
  ASSERT_FALSE(trashed);
  const std::string words = "the system does not permit it (it may be locked or protected)";
  EXPECT_EQ(trashed.error().text, "Failed to move " + h + "/p/build/locked.bin to Trash: " + words);
  EXPECT_EQ(trashed.error().words(), "Could not move ~/p/build/locked.bin to the Trash: " + words);

  auto deleted = remove_path_explained((home / "p/build").string(), {.dry_run = false, .use_trash = false});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().text, "Operation not permitted (os error 1)");
  EXPECT_EQ(deleted.error().words(), "Could not delete ~/p/build: " + words + " (~/p/build/locked.bin)");
  EXPECT_EQ(test::read_file(locked), "kept");

  // A refusal by the check has no sentence of its own: its text is what a person reads.
  auto refused = remove_path_explained(h, {.dry_run = false, .use_trash = true});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().sentence);
  EXPECT_EQ(refused.error().words(), "refusing to delete " + h + ": it is or contains the protected path " + h);
}

}  // namespace
}  // namespace brimlock
