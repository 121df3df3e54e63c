#include "util/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "util/errors.h"
#include "util/listing.h"
#include "platform/sys.h"

namespace brimlock {

namespace {

// Reads an open descriptor to its end (or past `cap` bytes), then closes it.
Result<std::string> read_and_close(int fd, size_t cap) {
  std::string out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<uintmax_t>(st.st_size) <= cap) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  while (out.size() <= cap) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return fail(os_error_text(err));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return read_and_close(fd, SIZE_MAX - 1);
}

Result<std::string> read_small_file(const std::filesystem::path& path, size_t cap, FollowLink follow) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow == FollowLink::Yes ? 0 : O_NOFOLLOW));
  if (fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  const std::string too_large = "larger than " + std::to_string(cap) + " bytes";
  if (static_cast<uintmax_t>(st.st_size) > cap) {
    close(fd);
    return fail(too_large);
  }
  auto text = read_and_close(fd, cap);
  // It grew while being read.
  if (text && text->size() > cap) return fail(too_large);
  return text;
}

Result<std::filesystem::path> make_private_dir(const std::filesystem::path& base, std::string_view prefix) {
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return fail(os_error_text(errno));
  // mkdtemp asks for 0700, but a umask could take more away; make it exactly that.
  if (chmod(pattern.c_str(), 0700) != 0) {
    const int err = errno;
    rmdir(pattern.c_str());
    return fail(os_error_text(err));
  }
  return std::filesystem::path(pattern);
}

namespace {

// Temporary files are ".<name>.tmp-" followed by the six letters or digits mkostemp() fills in.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempSuffixLength = 6;

std::string temp_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + std::string(kTempInfix);
}

bool is_temp_name_of(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) return false;
  for (const char ch : name.substr(prefix.size())) {
    const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// A save killed between creating its temporary file and renaming it leaves that file behind for
// good. Once a save of the same target has succeeded, such leftovers are removed: only regular
// files (a link is never followed, nor removed), only our own names for this target, and only
// when unchanged for longer than any save takes, so a save still running elsewhere keeps its file.
// Best effort: the save has already succeeded, so nothing here can fail it.
void remove_stale_temp_files(const std::filesystem::path& dir, int dir_fd, std::string_view prefix,
                             std::string_view just_used) {
  constexpr time_t kStaleAfterSeconds = 60;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  for_each_entry(dir, [&](std::string_view name, unsigned char) {
    if (name == just_used || !is_temp_name_of(name, prefix)) return true;
    const std::string entry(name);
    struct stat st {};
    if (fstatat(dir_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
    if (now.tv_sec - st.st_mtime > kStaleAfterSeconds) unlinkat(dir_fd, entry.c_str(), 0);
    return true;
  });
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, const std::string& bytes, mode_t mode) {
  const std::string prefix = temp_prefix(target);
  std::string tmpl = (target.parent_path() / (prefix + "XXXXXX")).string();
  const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  auto abandon = [&](int err) {
    close(fd);
    unlink(tmpl.c_str());
    return fail(os_error_text(err));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (fchmod(fd, mode) != 0) return abandon(errno);
  if (fsync(fd) != 0) return abandon(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(tmpl.c_str());
    return fail(os_error_text(err));
  }
  if (rename(tmpl.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(tmpl.c_str());
    return fail(os_error_text(err));
  }
  // Make the rename itself durable, then clear what earlier, interrupted saves left.
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  if (const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);
    remove_stale_temp_files(dir, dfd, prefix, std::filesystem::path(tmpl).filename().string());
    close(dfd);
  }
  return {};
}

FileLock::FileLock(std::mutex& mutex, const std::filesystem::path& lock_file) : guard_(mutex) {
  fd_ = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the advisory lock
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (const int err = sys::rename_exclusive(from.c_str(), to.c_str()); err != ENOTSUP) return err;
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return 0;
    }
    if (errno == EEXIST) return EEXIST;
  }
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  if (rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

}  // namespace brimlock
