// The POSIX forms of the calls in platform/sys.h, for every system but Linux (macOS with a few
// calls of its own) and for a portable build on Linux.
#if !defined(__linux__) || defined(BRIMLOCK_PORTABLE)

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/sys.h"

namespace brimlock::sys {

int rename_exclusive([[maybe_unused]] const char* from, [[maybe_unused]] const char* to) {
#if defined(__APPLE__)
  if (::renamex_np(from, to, RENAME_EXCL) == 0) return 0;
  return errno;
#else
  return ENOTSUP;
#endif
}

size_t usable_cpus() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void flush_file_system([[maybe_unused]] const char* dir) { ::sync(); }

void keep_freed_memory() {}

int pipe_cloexec(int fds[2]) {
  if (::pipe(fds) != 0) return errno;
  // Not one step. On macOS spawn_close_others keeps a program started in between from
  // inheriting them; elsewhere that narrow window remains.
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      const int err = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return err;
    }
  }
  return 0;
}

int spawn_close_others([[maybe_unused]] posix_spawn_file_actions_t* actions, [[maybe_unused]] short* flags) {
#if defined(__APPLE__)
  // Closes every descriptor the actions do not name.
  *flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
#elif defined(__FreeBSD__) || (defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34))
  // The C library's own action, where it has one (glibc on any kernel, FreeBSD).
  return ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
  // No such action: close each descriptor open now without close-on-exec, by number.
  const long most = ::sysconf(_SC_OPEN_MAX);
  const int limit = most > 0 && most < 65536 ? static_cast<int>(most) : 65536;
  for (int fd = 3; fd < limit; ++fd) {
    const int fd_flags = ::fcntl(fd, F_GETFD);
    if (fd_flags < 0 || (fd_flags & FD_CLOEXEC) != 0) continue;
    if (const int rc = ::posix_spawn_file_actions_addclose(actions, fd); rc != 0) return rc;
  }
  return 0;
#endif
}

int open_unnamed_file(const char*, int, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}

int link_unnamed_file(int, const char*) { return EOPNOTSUPP; }

}  // namespace brimlock::sys

#endif
