#include "util/walk.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace brimlock {

const struct stat* WalkEntry::status() const {
  if (!stat_done_) {
    stat_done_ = true;
    const int flags = follow_ ? 0 : AT_SYMLINK_NOFOLLOW;
    // `name` always ends the walker's path buffer (or is the root text), so it is terminated.
    stat_ok_ = fstatat(parent_fd_, name.data(), &st_, flags) == 0;
  }
  return stat_ok_ ? &st_ : nullptr;
}

int WalkEntry::open_directory() const {
  return openat(parent_fd_, name.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_ ? 0 : O_NOFOLLOW));
}

namespace {

EntryType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::Regular;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

// Deep trees keep one descriptor open per level; lift the soft limit to the hard one once so
// that a walk does not run out long before the system would.
void raise_fd_limit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
      rl.rlim_cur = rl.rlim_max;
      setrlimit(RLIMIT_NOFILE, &rl);
    }
  });
}

}  // namespace

class Walker {
 public:
  Walker(const WalkOptions& options, WalkVisitor& visitor) : options_(options), visitor_(visitor) {}

  void run(const std::filesystem::path& root) {
    raise_fd_limit();
    path_ = root.native();
    if (path_.empty()) {
      visitor_.error(path_, 0, ENOENT);
      return;
    }
    WalkEntry entry;
    entry.path = path_;
    entry.name = path_;
    entry.depth = 0;
    entry.parent_fd_ = AT_FDCWD;
    entry.follow_ = options_.follow_root;
    const struct stat* st = entry.status();
    if (!st) {
      visitor_.error(path_, 0, errno);
      return;
    }
    entry.type = type_of_mode(st->st_mode);
    WalkAction a = visitor_.enter(entry);
    if (a != WalkAction::Continue || entry.type != EntryType::Directory) return;

    if (!at_depth_limit(0)) {
      const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options_.follow_root ? 0 : O_NOFOLLOW));
      if (fd < 0) {
        if (visitor_.error(path_, 0, errno) == WalkAction::Stop) return;
      } else if (!descend(fd, 0)) {
        return;
      }
    }
    // The buffer may have grown while walking; point the root's views at its text again.
    path_.resize(root.native().size());
    entry.path = path_;
    entry.name = path_;
    visitor_.leave(entry);
  }

  void run_contents(int fd, std::string path, size_t depth) {
    raise_fd_limit();
    path_ = std::move(path);
    if (at_depth_limit(depth)) {
      close(fd);
      return;
    }
    descend(fd, depth);
  }

 private:
  bool at_depth_limit(size_t depth) const { return options_.max_depth && depth >= *options_.max_depth; }

  // One open directory being read: its descriptor, where its entries sit in the thread's
  // buffer (refilled in place with getdents64), and its place in path_.
  struct Frame {
    int fd;
    size_t buf_start;  // this frame's region of the buffer
    size_t buf_len;    // bytes the last read put there
    size_t buf_pos;    // next unread entry, relative to buf_start
    size_t path_len;   // length of this directory's path in path_
    size_t name_off;   // where its own name starts in path_
  };

  // Directory entries are read straight from the descriptor into one buffer per thread, a
  // region per open level: no DIR stream (and its fstat, fcntl calls and 32 KiB allocation) per
  // directory, and no allocation per entry. Deep levels take small regions so that a very deep
  // tree stays cheap; a region holds at least one entry of the longest name.
  static constexpr size_t kShallowRegion = 32 * 1024;
  static constexpr size_t kDeepRegion = 2 * 1024;
  static constexpr size_t kShallowLevels = 64;

  struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
  };

  static std::vector<char>& thread_buffer() {
    thread_local std::vector<char> buffer;
    return buffer;
  }

  Frame open_frame(int fd, size_t buf_start, size_t path_len, size_t name_off, size_t level) {
    const size_t region = region_of(level);
    auto& buf = thread_buffer();
    if (buf.size() < buf_start + region) buf.resize(buf_start + region);
    return {fd, buf_start, 0, 0, path_len, name_off};
  }

  static size_t region_of(size_t level) { return level < kShallowLevels ? kShallowRegion : kDeepRegion; }

  // The next entry of the frame's directory; nullptr at its end, with `err` set when reading
  // failed.
  static const Dirent64* next_entry(Frame& f, size_t level, int& err) {
    err = 0;
    auto& buf = thread_buffer();
    if (f.buf_pos >= f.buf_len) {
      long n;
      do {
        n = ::syscall(SYS_getdents64, f.fd, buf.data() + f.buf_start, region_of(level));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        if (n < 0) err = errno;
        return nullptr;
      }
      f.buf_len = static_cast<size_t>(n);
      f.buf_pos = 0;
    }
    const auto* d = reinterpret_cast<const Dirent64*>(buf.data() + f.buf_start + f.buf_pos);
    f.buf_pos += d->d_reclen;
    return d;
  }

  // Walks the contents of the directory open on `fd` (at `depth`) and everything below it,
  // using an explicit stack so that deep trees cannot exhaust the thread's stack. Answers
  // false when the visitor stopped the walk.
  bool descend(int fd, size_t depth) {
    std::vector<Frame> stack;
    // A walk started from inside a visitor of another walk on this thread reads above it.
    const size_t base = thread_buffer().size();
    stack.push_back(open_frame(fd, base, path_.size(), 0, depth));
    bool stopped = false;

    while (!stack.empty() && !stopped) {
      const size_t level = depth + stack.size();  // depth of the entries being read
      int err = 0;
      const Dirent64* d = next_entry(stack.back(), level - 1, err);
      Frame& top = stack.back();
      if (!d) {
        path_.resize(top.path_len);
        if (err != 0 && visitor_.error(path_, level - 1, err) == WalkAction::Stop) stopped = true;
        close(top.fd);
        const size_t name_off = top.name_off;
        stack.pop_back();
        if (stack.empty()) break;
        // Post-order visit of the directory just finished, seen from its parent.
        WalkEntry e;
        e.path = path_;
        e.name = std::string_view(path_).substr(name_off);
        e.depth = level - 1;
        e.type = EntryType::Directory;
        e.parent_fd_ = stack.back().fd;
        if (!stopped && visitor_.leave(e) == WalkAction::Stop) stopped = true;
        path_.resize(stack.back().path_len);
        continue;
      }
      const char* n = d->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;

      const int pfd = top.fd;
      const size_t base_len = top.path_len;
      path_.resize(base_len);
      if (path_.empty() || path_.back() != '/') path_.push_back('/');
      const size_t name_off = path_.size();
      path_.append(n);

      WalkEntry e;
      e.path = path_;
      e.name = std::string_view(path_).substr(name_off);
      e.depth = level;
      e.parent_fd_ = pfd;
      switch (d->d_type) {
        case DT_REG: e.type = EntryType::Regular; break;
        case DT_DIR: e.type = EntryType::Directory; break;
        case DT_LNK: e.type = EntryType::Symlink; break;
        case DT_UNKNOWN: {
          const struct stat* st = e.status();
          if (!st) {
            if (visitor_.error(path_, level, errno) == WalkAction::Stop) stopped = true;
            continue;
          }
          e.type = type_of_mode(st->st_mode);
          break;
        }
        default: e.type = EntryType::Other; break;
      }

      const WalkAction a = visitor_.enter(e);
      if (a == WalkAction::Stop) {
        stopped = true;
        break;
      }
      if (a == WalkAction::Skip || e.type != EntryType::Directory) continue;

      if (!at_depth_limit(level)) {
        // `n` lives in the buffer, which the child's region may move when it grows: open first.
        const int cfd = e.open_directory();
        if (cfd >= 0) {
          const Frame& parent = stack.back();
          const size_t child_start = parent.buf_start + region_of(level - 1);
          stack.push_back(open_frame(cfd, child_start, path_.size(), name_off, level));
          continue;
        }
        if (visitor_.error(path_, level, errno) == WalkAction::Stop) {
          stopped = true;
          break;
        }
      }
      // Not entered (depth limit or an error): its post-order visit follows at once.
      if (visitor_.leave(e) == WalkAction::Stop) stopped = true;
    }

    for (auto& f : stack) close(f.fd);
    thread_buffer().resize(base);
    return !stopped;
  }

  const WalkOptions& options_;
  WalkVisitor& visitor_;
  std::string path_;
};

void walk(const std::filesystem::path& root, const WalkOptions& options, WalkVisitor& visitor) {
  Walker(options, visitor).run(root);
}

void walk_contents(int dir_fd, std::string path, size_t depth, const WalkOptions& options, WalkVisitor& visitor) {
  Walker(options, visitor).run_contents(dir_fd, std::move(path), depth);
}

}  // namespace brimlock
