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
#include "util/walk_stats_linux.h"

namespace brimlock {

const struct stat* WalkEntry::status() const {
  if (!stat_done_) {
    stat_done_ = true;
    const int flags = follow_ ? 0 : AT_SYMLINK_NOFOLLOW;
    // `name` always ends the walker's path buffer (or is the root text), so it is terminated.
    stat_ok_ = fstatat(parent_fd_, name.data(), &st_, flags) == 0;
    stat_err_ = stat_ok_ ? 0 : errno;
  }
  if (!stat_ok_) errno = stat_err_;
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

  // Entries of one open directory read ahead with their statuses (when the visitor announced
  // it reads them and the system can batch the reads): the names are copied, since a deeper
  // directory is read before the rest of the batch is visited.
  struct Batch {
    std::string names;  // each name followed by its NUL
    size_t offsets[walk_stats::kBatch];
    ListedType types[walk_stats::kBatch];
    bool read_ahead[walk_stats::kBatch];
    struct stat st[walk_stats::kBatch];
    int err[walk_stats::kBatch];
    size_t count = 0;
    size_t next = 0;
    bool ended = false;  // the listing has nothing more
    int end_error = 0;   // why the listing ended early, if it did

    void reset() {
      count = next = 0;
      ended = false;
      end_error = 0;
    }
  };

  bool wants_status(ListedType type) const {
    switch (options_.statuses) {
      case StatusNeeds::OnDemand: return type == ListedType::Unknown;
      case StatusNeeds::NonDirectories: return type != ListedType::Directory;
      case StatusNeeds::All: return true;
    }
    return false;
  }

  // Reads up to a batch of the frame's entries ("." and ".." left out) and the statuses the
  // visitor will ask for, in one round trip.
  void fill(Frame& f, Batch& b, walk_stats::StatBatcher& batcher) {
    b.names.clear();
    b.count = b.next = 0;
    ListedEntry d;
    while (b.count < walk_stats::kBatch) {
      int err = 0;
      if (!f.reader.next(d, err)) {
        b.ended = true;
        b.end_error = err;
        break;
      }
      const char* n = d.name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      b.offsets[b.count] = b.names.size();
      b.names.append(n);
      b.names.push_back('\0');
      b.types[b.count] = d.type;
      b.read_ahead[b.count] = false;
      ++b.count;
    }
    const char* names[walk_stats::kBatch];
    size_t which[walk_stats::kBatch];
    size_t asked = 0;
    for (size_t i = 0; i < b.count; ++i) {
      if (!wants_status(b.types[i])) continue;
      names[asked] = b.names.data() + b.offsets[i];
      which[asked++] = i;
    }
    if (asked == 0) return;
    struct stat st[walk_stats::kBatch];
    int err[walk_stats::kBatch];
    batcher.stat_all(f.reader.fd(), names, asked, st, err);
    for (size_t k = 0; k < asked; ++k) {
      const size_t i = which[k];
      b.read_ahead[i] = true;
      b.st[i] = st[k];
      b.err[i] = err[k];
    }
  }

  // The frame's next entry, from its batch when reading ahead: false at the end of the
  // listing (err set when it ended early). `slot` is the batch slot holding its status.
  bool next_listed(size_t index, ListedEntry& d, int& err, const Batch*& batch, size_t& slot) {
    Frame& f = stack_[index];
    batch = nullptr;
    err = 0;
    if (options_.statuses != StatusNeeds::OnDemand) {
      if (batches_.size() <= index) batches_.resize(index + 1);
      Batch& b = batches_[index];
      if (b.next == b.count) {
        if (b.ended) {
          err = b.end_error;
          return false;
        }
        // Asked once per batch, not per entry: the thread's ring, if it has one.
        if (walk_stats::StatBatcher* batcher = walk_stats::StatBatcher::for_this_thread()) {
          fill(f, b, *batcher);
          if (b.count == 0) {
            err = b.end_error;
            return false;
          }
        }
      }
      if (b.next < b.count) {
        slot = b.next++;
        d.name = b.names.data() + b.offsets[slot];
        d.type = b.types[slot];
        batch = &b;
        return true;
      }
    }
    // Nothing read ahead: the plain way.
    for (;;) {
      if (!f.reader.next(d, err)) return false;
      const char* n = d.name;
      if (!(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))) return true;
    }
  }

  void push_frame(int fd, size_t level, size_t name_off) {
    stack_.push_back(Frame{DirReader(fd, level), path_.size(), name_off});
    if (batches_.size() >= stack_.size()) batches_[stack_.size() - 1].reset();
  }

  // Walks the contents of the directory open on `fd` (at `depth`) and everything below it,
  // using an explicit stack so that deep trees cannot exhaust the thread's stack. Answers
  // false when the visitor stopped the walk.
  bool descend(int fd, size_t depth) {
    // A walk keeps its stack across calls only in its own member; each descend starts empty.
    stack_.clear();
    push_frame(fd, depth, 0);
    bool stopped = false;

    while (!stack_.empty() && !stopped) {
      const size_t level = depth + stack_.size();  // depth of the entries being read
      int err = 0;
      ListedEntry d;
      const Batch* batch = nullptr;
      size_t slot = 0;
      const bool got = next_listed(stack_.size() - 1, d, err, batch, slot);
      Frame& top = stack_.back();
      if (!got) {
        path_.resize(top.path_len);
        if (err != 0 && visitor_.error(path_, level - 1, err) == WalkAction::Stop) stopped = true;
        const size_t name_off = top.name_off;
        stack_.pop_back();
        if (stack_.empty()) break;
        // Post-order visit of the directory just finished, seen from its parent.
        WalkEntry e;
        e.path = path_;
        e.name = std::string_view(path_).substr(name_off);
        e.depth = level - 1;
        e.type = EntryType::Directory;
        e.parent_fd_ = stack_.back().reader.fd();
        if (!stopped && visitor_.leave(e) == WalkAction::Stop) stopped = true;
        path_.resize(stack_.back().path_len);
        continue;
      }
      const char* n = d.name;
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
      if (batch != nullptr && batch->read_ahead[slot]) {
        e.stat_done_ = true;
        e.stat_ok_ = batch->err[slot] == 0;
        e.stat_err_ = batch->err[slot];
        if (e.stat_ok_) e.st_ = batch->st[slot];
      }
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
          push_frame(cfd, level, name_off);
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
    stack_.clear();
    return !stopped;
  }

  const WalkOptions& options_;
  WalkVisitor& visitor_;
  std::string path_;
  std::vector<Frame> stack_;
  std::vector<Batch> batches_;  // by stack position, kept for reuse as the walk goes deeper
};

void walk(const std::filesystem::path& root, const WalkOptions& options, WalkVisitor& visitor) {
  Walker(options, visitor).run(root);
}

void walk_contents(int dir_fd, std::string path, size_t depth, const WalkOptions& options, WalkVisitor& visitor) {
  Walker(options, visitor).run_contents(dir_fd, std::move(path), depth);
}

}  // namespace brimlock
