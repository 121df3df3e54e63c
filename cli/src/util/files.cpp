#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/errors.h"

namespace brimlock {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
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

Status write_file_atomically(const std::filesystem::path& target, const std::string& bytes, mode_t mode) {
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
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
  // Make the rename itself durable.
  if (const int dfd = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return {};
}

}  // namespace brimlock
