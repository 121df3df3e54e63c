#include "util/walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "util/dir_reader.h"
#include "util/walk_stats_linux.h"

namespace brimlock {

namespace {

// How the walk opens a directory: relative to its parent (AT_FDCWD for the root), following a
// link only where told (the root).
int open_directory_at(int parent_fd, const char* name, bool follow) {
  return openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

bool is_dot_or_dot_dot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

}  // namespace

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
  return open_directory_at(parent_fd_, name.data(), follow_);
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
  Walker(const WalkOptions& options, WalkVisitor& visitor)
      : options_(options),
        visitor_(visitor),
        batcher_(options.statuses == StatusNeeds::OnDemand ? nullptr
                                                           : walk_stats::StatBatcher::for_this_thread(options.read_ahead)) {}
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;
  // Also when a visitor threw: no answer may arrive after the batches are gone, nor a request
  // name a directory that is closed.
  ~Walker() { settle_all(); }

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
      const int fd = open_directory_at(AT_FDCWD, path_.c_str(), options_.follow_root);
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

  // Entries of one open directory listed ahead, with their statuses asked for (when the visitor
  // announced it reads them and the system can batch the reads): the names are copied, since a
  // deeper directory is read before the rest of the batch is visited. A batch stays at one
  // place until its answers are all in (batch_store_ is a deque): the ring writes them into it.
  struct Batch {
    std::string names;  // each name followed by its NUL
    size_t offsets[walk_stats::kBatch];
    ListedType types[walk_stats::kBatch];
    bool read_ahead[walk_stats::kBatch];
    walk_stats::StatusSlot slots[walk_stats::kBatch];
    // Directories among the entries, opened and listed ahead; -1 and nullptr where not.
    int child_fd[walk_stats::kBatch];
    Batch* child[walk_stats::kBatch];
    walk_stats::StatBatcher* batcher = nullptr;
    size_t count = 0;
    size_t next = 0;
    bool ended = false;  // the listing has nothing more
    int end_error = 0;   // why the listing ended early, if it did

    void clear() {
      names.clear();
      count = next = 0;
      ended = false;
      end_error = 0;
    }

    // Adds a listed entry ("." and ".." left out); the batch has room for it.
    void add(const ListedEntry& d) {
      if (is_dot_or_dot_dot(d.name)) return;
      offsets[count] = names.size();
      names.append(d.name);
      names.push_back('\0');
      types[count] = d.type;
      read_ahead[count] = false;
      child_fd[count] = -1;
      child[count] = nullptr;
      ++count;
    }

    bool answered() const {
      for (size_t i = 0; i < count; ++i) {
        if (read_ahead[i] && !slots[i].done) return false;
      }
      return true;
    }

    // Waits for every answer still out.
    void settle() {
      for (size_t i = 0; i < count; ++i) {
        if (read_ahead[i] && !slots[i].done) batcher->wait_for(slots[i]);
      }
    }
  };

  // One open directory being read, and its place in path_.
  struct Frame {
    DirReader reader;
    size_t path_len;  // length of this directory's path in path_
    size_t name_off;  // where its own name starts in path_
    Batch* batch;     // its entries listed ahead; nullptr when the walk reads them one by one
  };

  bool wants_status(ListedType type) const {
    switch (options_.statuses) {
      case StatusNeeds::OnDemand: return type == ListedType::Unknown;
      case StatusNeeds::NonDirectories: return type != ListedType::Directory;
      case StatusNeeds::All: return true;
    }
    return false;
  }

  Batch* take_batch() {
    Batch* b;
    if (free_batches_.empty()) {
      b = &batch_store_.emplace_back();
    } else {
      b = free_batches_.back();
      free_batches_.pop_back();
    }
    b->clear();
    b->batcher = batcher_;
    return b;
  }

  // Asks for the statuses of the batch's entries that the visitor will read.
  void ask_statuses(Batch& b, int dir_fd) {
    for (size_t i = 0; i < b.count; ++i) {
      if (!wants_status(b.types[i])) continue;
      batcher_->ask(dir_fd, b.names.data() + b.offsets[i], b.slots[i]);
      b.read_ahead[i] = true;
    }
  }

  // Opens the directories among the batch's entries (which are at `level`) and lists their
  // first entries, asking for those statuses too: by the time the walk enters such a
  // directory, the kernel has had the rest of the walk before it to answer, and the walk does
  // not wait at the start of every directory.
  void list_children_ahead(Batch& b, int dir_fd, size_t level) {
    if (!DirReader::kListsAhead || at_depth_limit(level)) return;
    for (size_t i = 0; i < b.count && listed_ahead_ < kMaxListedAhead; ++i) {
      if (b.types[i] != ListedType::Directory) continue;
      // As the walk would open it; where it cannot, the walk tries again when it gets there and
      // reports why.
      const int fd = open_directory_at(dir_fd, b.names.data() + b.offsets[i], false);
      if (fd < 0) continue;
      Batch* c = take_batch();
      bool at_end = false;
      const int err = DirReader::list_first(fd, [c](const ListedEntry& d) { c->add(d); }, at_end);
      if (err != 0 || at_end) {
        // Empty, or unreadable: what the walk's own reading would have met.
        c->ended = true;
        c->end_error = err;
      }
      ask_statuses(*c, fd);
      b.child_fd[i] = fd;
      b.child[i] = c;
      ++listed_ahead_;
    }
  }

  // Lists up to a batch of the frame's entries and asks for their statuses, and lists the
  // directories among them ahead, all without waiting for an answer.
  void fill(Frame& f, Batch& b, size_t level) {
    b.clear();
    ListedEntry d;
    while (b.count < walk_stats::kBatch) {
      int err = 0;
      if (!f.reader.next(d, err)) {
        b.ended = true;
        b.end_error = err;
        break;
      }
      b.add(d);
    }
    // Asked only now: the names no longer move.
    ask_statuses(b, f.reader.fd());
    list_children_ahead(b, f.reader.fd(), level);
    batcher_->send();
    reclaim();
  }

  // A directory listed ahead that the walk does not enter after all (the visitor skipped it):
  // closed and reused once its answers are in.
  void retire(Batch* b, int fd) {
    --listed_ahead_;
    retired_.push_back({b, fd});
  }

  void reclaim() {
    std::erase_if(retired_, [this](const Retired& r) {
      if (!r.batch->answered()) return false;
      close(r.fd);
      free_batches_.push_back(r.batch);
      return true;
    });
  }

  // Waits for every answer still out for this walk, then closes what it listed ahead.
  void settle_all() {
    for (Frame& f : stack_) {
      if (f.batch == nullptr) continue;
      Batch& b = *f.batch;
      for (size_t i = 0; i < b.count; ++i) {
        if (b.child[i] == nullptr) continue;
        retire(b.child[i], b.child_fd[i]);
        b.child[i] = nullptr;
      }
      b.settle();
      free_batches_.push_back(&b);
      f.batch = nullptr;
    }
    for (const Retired& r : retired_) {
      r.batch->settle();
      close(r.fd);
      free_batches_.push_back(r.batch);
    }
    retired_.clear();
  }

  // The frame's next entry, from its batch when listing ahead: false at the end of the
  // listing (err set when it ended early). `slot` is the batch slot holding its status.
  bool next_listed(Frame& f, size_t level, ListedEntry& d, int& err, Batch*& batch, size_t& slot) {
    batch = nullptr;
    err = 0;
    if (f.batch != nullptr) {
      Batch& b = *f.batch;
      if (b.next == b.count) {
        if (b.ended) {
          err = b.end_error;
          return false;
        }
        fill(f, b, level);
        if (b.count == 0) {
          err = b.end_error;
          return false;
        }
      }
      slot = b.next++;
      d.name = b.names.data() + b.offsets[slot];
      d.type = b.types[slot];
      if (b.read_ahead[slot] && !b.slots[slot].done) batcher_->wait_for(b.slots[slot]);
      batch = &b;
      return true;
    }
    for (;;) {
      if (!f.reader.next(d, err)) return false;
      if (!is_dot_or_dot_dot(d.name)) return true;
    }
  }

  // `ahead`: the directory's first entries, listed ahead, if they were.
  void push_frame(int fd, size_t level, size_t name_off, Batch* ahead) {
    Batch* b = batcher_ == nullptr ? nullptr : ahead != nullptr ? ahead : take_batch();
    stack_.push_back(Frame{DirReader(fd, level), path_.size(), name_off, b});
    if (ahead != nullptr) {
      list_children_ahead(*ahead, fd, level + 1);
      batcher_->send();
    }
  }

  // Gives the frame's batch back; every answer in it has been taken.
  void pop_frame() {
    if (Batch* b = stack_.back().batch) {
      b->settle();
      free_batches_.push_back(b);
    }
    stack_.pop_back();
  }

  // Walks the contents of the directory open on `fd` (at `depth`) and everything below it,
  // using an explicit stack so that deep trees cannot exhaust the thread's stack. Answers
  // false when the visitor stopped the walk.
  bool descend(int fd, size_t depth) {
    // A walk keeps its stack across calls only in its own member; each descend starts empty.
    stack_.clear();
    push_frame(fd, depth, 0, nullptr);
    bool stopped = false;

    while (!stack_.empty() && !stopped) {
      const size_t level = depth + stack_.size();  // depth of the entries being read
      int err = 0;
      ListedEntry d;
      Batch* batch = nullptr;
      size_t slot = 0;
      const bool got = next_listed(stack_.back(), level, d, err, batch, slot);
      Frame& top = stack_.back();
      if (!got) {
        path_.resize(top.path_len);
        if (err != 0 && visitor_.error(path_, level - 1, err) == WalkAction::Stop) stopped = true;
        const size_t name_off = top.name_off;
        pop_frame();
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

      // The directory listed ahead, if it was: from here on the walk's own to enter or close.
      Batch* ahead = nullptr;
      int ahead_fd = -1;
      WalkEntry e;
      e.path = path_;
      e.name = std::string_view(path_).substr(name_off);
      e.depth = level;
      e.parent_fd_ = pfd;
      if (batch != nullptr) {
        if (batch->read_ahead[slot]) {
          const walk_stats::StatusSlot& answer = batch->slots[slot];
          e.stat_done_ = true;
          e.stat_ok_ = answer.err == 0;
          e.stat_err_ = answer.err;
          if (e.stat_ok_) e.st_ = answer.st;
        }
        ahead = std::exchange(batch->child[slot], nullptr);
        ahead_fd = std::exchange(batch->child_fd[slot], -1);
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
      const bool enters = a == WalkAction::Continue && e.type == EntryType::Directory && !at_depth_limit(level);
      if (ahead != nullptr && !enters) retire(ahead, ahead_fd);
      if (a == WalkAction::Stop) {
        stopped = true;
        break;
      }
      if (a == WalkAction::Skip || e.type != EntryType::Directory) continue;

      if (enters) {
        if (ahead != nullptr) --listed_ahead_;
        const int cfd = ahead != nullptr ? ahead_fd : e.open_directory();
        if (cfd >= 0) {
          push_frame(cfd, level, name_off, ahead);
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
    // A stopped walk may leave statuses asked for and directories listed ahead: the answers
    // are awaited before the readers still open close their directories as the stack goes.
    settle_all();
    stack_.clear();
    return !stopped;
  }

  // Directories listed ahead and not yet entered, at most: each holds a descriptor open.
  static constexpr size_t kMaxListedAhead = 64;

  struct Retired {
    Batch* batch;
    int fd;
  };

  const WalkOptions& options_;
  WalkVisitor& visitor_;
  walk_stats::StatBatcher* const batcher_;  // nullptr: statuses are read one by one
  std::string path_;
  std::vector<Frame> stack_;
  std::deque<Batch> batch_store_;
  std::vector<Batch*> free_batches_;
  std::vector<Retired> retired_;
  size_t listed_ahead_ = 0;
};

void walk(const std::filesystem::path& root, const WalkOptions& options, WalkVisitor& visitor) {
  Walker(options, visitor).run(root);
}

void walk_contents(int dir_fd, std::string path, size_t depth, const WalkOptions& options, WalkVisitor& visitor) {
  Walker(options, visitor).run_contents(dir_fd, std::move(path), depth);
}

}  // namespace brimlock
