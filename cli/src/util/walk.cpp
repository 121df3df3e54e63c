#include "util/walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "util/dir_reader.h"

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
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    rlim_t want = rl.rlim_max;
#ifdef OPEN_MAX
    // macOS reports an unlimited hard limit but refuses a soft one above OPEN_MAX, which would
    // leave the limit where it was (256).
    want = std::min<rlim_t>(want, OPEN_MAX);
#endif
    if (rl.rlim_cur < want) {
      rl.rlim_cur = want;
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

  // One open directory being read, and its place in path_.
  struct Frame {
    DirReader reader;
    size_t path_len;  // length of this directory's path in path_
    size_t name_off;  // where its own name starts in path_
  };

  // Walks the contents of the directory open on `fd` (at `depth`) and everything below it,
  // using an explicit stack so that deep trees cannot exhaust the thread's stack. Answers
  // false when the visitor stopped the walk.
  bool descend(int fd, size_t depth) {
    std::vector<Frame> stack;
    stack.push_back(Frame{DirReader(fd, depth), path_.size(), 0});
    bool stopped = false;

    while (!stack.empty() && !stopped) {
      const size_t level = depth + stack.size();  // depth of the entries being read
      int err = 0;
      ListedEntry d;
      const bool got = stack.back().reader.next(d, err);
      Frame& top = stack.back();
      if (!got) {
        path_.resize(top.path_len);
        if (err != 0 && visitor_.error(path_, level - 1, err) == WalkAction::Stop) stopped = true;
        const size_t name_off = top.name_off;
        stack.pop_back();
        if (stack.empty()) break;
        // Post-order visit of the directory just finished, seen from its parent.
        WalkEntry e;
        e.path = path_;
        e.name = std::string_view(path_).substr(name_off);
        e.depth = level - 1;
        e.type = EntryType::Directory;
        e.parent_fd_ = stack.back().reader.fd();
        if (!stopped && visitor_.leave(e) == WalkAction::Stop) stopped = true;
        path_.resize(stack.back().path_len);
        continue;
      }
      const char* n = d.name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;

      const int pfd = top.reader.fd();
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
      switch (d.type) {
        case ListedType::Regular: e.type = EntryType::Regular; break;
        case ListedType::Directory: e.type = EntryType::Directory; break;
        case ListedType::Symlink: e.type = EntryType::Symlink; break;
        case ListedType::Other: e.type = EntryType::Other; break;
        case ListedType::Unknown: {
          const struct stat* st = e.status();
          if (!st) {
            if (visitor_.error(path_, level, errno) == WalkAction::Stop) stopped = true;
            continue;
          }
          e.type = type_of_mode(st->st_mode);
          break;
        }
      }

      const WalkAction a = visitor_.enter(e);
      if (a == WalkAction::Stop) {
        stopped = true;
        break;
      }
      if (a == WalkAction::Skip || e.type != EntryType::Directory) continue;

      if (!at_depth_limit(level)) {
        const int cfd = e.open_directory();
        if (cfd >= 0) {
          stack.push_back(Frame{DirReader(cfd, level), path_.size(), name_off});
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
    // The readers still open (a stopped walk) close their directories as the stack goes.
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
