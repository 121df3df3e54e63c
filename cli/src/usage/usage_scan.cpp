#include "usage/usage_scan.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "util/errors.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/walk.h"
#include "util/work_pool.h"

namespace brimlock {

nlohmann::ordered_json UsageScanProgress::to_json() const {
  return {{"scanned_items", scanned_items},
          {"current_path", current_path},
          {"bytes_so_far", bytes_so_far},
          {"unreadable_count", unreadable_count},
          {"done", done}};
}

namespace {

std::atomic<bool> g_cancel{false};

constexpr uint64_t kCheckpoint = 1024;
// Files' statuses are read one by one by default (BRIMLOCK_IO_URING=1 asks for them ahead).
// Asked for ahead through io_uring, with directories listed ahead so the walk rarely waits,
// they measured slower here: 1.45-1.50 times the floor walk against 1.28-1.29, whatever the
// hand-off depth, in alternating rounds on the 309k-entry corpus. Building the tree keeps both
// walking threads busy, so the rings' kernel workers only take turns with them on two cores.
const WalkOptions kUsageWalk{.max_depth = std::nullopt, .follow_root = true, .statuses = StatusNeeds::NonDirectories, .read_ahead = false};
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

uint64_t size_of(const struct stat& st, bool on_disk) {
  return on_disk ? static_cast<uint64_t>(st.st_blocks) * 512 : static_cast<uint64_t>(st.st_size);
}

// An excluded path, with the last component it must end in for a quick first test.
struct Excluded {
  std::string path;
  std::string last;
};

// What every part of one scan shares.
struct Scan {
  UsageTree tree;
  bool on_disk = false;
  bool cancellable = true;  // watches the process-wide cancel flag
  std::vector<Excluded> excluded;
  const EmitFn* emit = nullptr;
  std::string root_text;  // as text, for the last event

  std::atomic<uint64_t> items{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> unreadable{0};
  std::atomic<bool> stopped{false};  // a part saw the cancel flag

  // Events go out one at a time, so their counters never go backwards.
  std::mutex emit_mutex;
  std::chrono::steady_clock::time_point last_event = std::chrono::steady_clock::now() - std::chrono::seconds(1);

  TaskGroup parts;

  void progress(bool done) {
    if (!*emit) return;
    std::lock_guard lock(emit_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!done && now - last_event < kProgressInterval) return;
    last_event = now;
    UsageScanProgress p{items.load(), done ? root_text : std::string(), bytes.load(), unreadable.load(), done};
    try {
      (*emit)(kUsageProgressEvent, p.to_json());
    } catch (...) {
      // A listener's failure is not the scan's.
    }
  }
};

// Walks one part of the tree: the whole of it from the root, or a folder handed over by
// another part. Builds the part's nodes; directories are finished (summed and ordered) as the
// walk leaves them, except those above a handed-over folder, which are finished at the end.
class UsageWalk final : public WalkVisitor {
 public:
  // `top` is the folder whose contents this part walks (none for the walk from the root).
  UsageWalk(Scan& scan, UsageNodeId top) : scan_(scan) {
    if (top != kNoUsageNode) open_.push_back({.id = top, .pending = false});
  }
  UsageWalk(const UsageWalk&) = delete;
  UsageWalk& operator=(const UsageWalk&) = delete;
  ~UsageWalk() override { flush(); }

  WalkAction enter(const WalkEntry& e) override {
    if (e.type != EntryType::Directory && !count_item()) return WalkAction::Stop;
    if (e.depth > excluded_at_) return WalkAction::Continue;
    if (is_excluded(e)) {
      if (e.type == EntryType::Directory) excluded_at_ = e.depth;
      return WalkAction::Continue;
    }
    if (e.depth > kUsageDepthLimit) {
      // Below the deepest listed folder: walked and counted into it, not listed. Leaving it
      // out would make every folder above under-report.
      if (e.type == EntryType::Regular || e.type == EntryType::Symlink) {
        const struct stat* st = e.status();
        const uint64_t size = st ? size_of(*st, scan_.on_disk) : 0;
        open_.back().unlisted_bytes += size;
        open_.back().unlisted_files += e.type == EntryType::Regular ? 1 : 0;
        open_.back().unlisted = true;
        bytes_ += size;
      } else {
        open_.back().unlisted = true;
      }
      return WalkAction::Continue;
    }
    if (e.depth == 0) {
      // Only a directory root becomes the tree's root; any other root is described from its
      // own status once the walk is over.
      if (e.type == EntryType::Directory) {
        open_.push_back({.id = scan_.tree.add_root(e.path, UsageKind::Directory, 0, 0), .pending = false});
      }
      return WalkAction::Continue;
    }
    const UsageNodeId parent = open_.back().id;
    switch (e.type) {
      case EntryType::Regular:
      case EntryType::Symlink: {
        const struct stat* st = e.status();
        const uint64_t size = st ? size_of(*st, scan_.on_disk) : 0;
        const bool regular = e.type == EntryType::Regular;
        scan_.tree.add_child(parent, e.name, regular ? UsageKind::File : UsageKind::Symlink, size, regular ? 1 : 0);
        bytes_ += size;
        return WalkAction::Continue;
      }
      case EntryType::Directory: {
        const UsageNodeId dir = scan_.tree.add_child(parent, e.name, UsageKind::Directory, 0, 0);
        // Any folder is worth handing to an idle thread here: the walk keeps a node per entry,
        // so the work per entry is larger than a plain size walk's. Measured on the 309k-entry
        // corpus, six alternating rounds on two cores: handing off only within three levels of
        // each part's top took 1.34 times the two-thread floor walk, at any depth 1.29
        // (quartiles 1.33-1.41 and 1.27-1.31).
        if (e.depth < kUsageDepthLimit && !scan_.stopped.load(std::memory_order_relaxed) && pool_has_idle_thread()) {
          hand_off(e, dir);
          return WalkAction::Skip;
        }
        open_.push_back({.id = dir, .pending = false});
        return WalkAction::Continue;
      }
      case EntryType::Other:
        return WalkAction::Continue;  // sockets, pipes, devices take no space of their own
    }
    return WalkAction::Continue;
  }

  WalkAction leave(const WalkEntry& e) override {
    if (!count_item()) return WalkAction::Stop;
    if (e.depth >= excluded_at_) {
      if (e.depth == excluded_at_) excluded_at_ = kNotExcluded;
      return WalkAction::Continue;
    }
    if (e.depth > kUsageDepthLimit) return WalkAction::Continue;
    const Open done = open_.back();
    open_.pop_back();
    if (done.pending) {
      scan_.tree.mark_pending(done.id);
      if (!open_.empty()) open_.back().pending = true;
    } else {
      scan_.tree.finish_directory(done.id);
      if (done.unlisted) scan_.tree.add_unlisted(done.id, done.unlisted_bytes, done.unlisted_files);
    }
    return WalkAction::Continue;
  }

  WalkAction error(std::string_view, size_t, int) override {
    unreadable_ += 1;
    return count_item() ? WalkAction::Continue : WalkAction::Stop;
  }

 private:
  static constexpr size_t kNotExcluded = SIZE_MAX;

  struct Open {
    UsageNodeId id;
    bool pending;  // something below is walked by another part
    // At the deepest listed level: what lies below it, counted but not listed.
    bool unlisted = false;
    uint64_t unlisted_bytes = 0;
    uint64_t unlisted_files = 0;
  };

  bool is_excluded(const WalkEntry& e) const {
    for (const auto& ex : scan_.excluded) {
      if (e.name != ex.last && e.depth != 0) continue;
      if (same_path(e.path, ex.path) || (e.depth == 0 && path_starts_with(e.path, ex.path))) return true;
    }
    return false;
  }

  // Counts one walked item; at every 1,024th, publishes the counts, looks at the cancel flag
  // and maybe reports. False when the scan is to stop.
  bool count_item() {
    ++items_;
    if (items_ % kCheckpoint != 0) return true;
    flush();
    if ((scan_.cancellable && g_cancel.load()) || scan_.stopped.load()) {
      scan_.stopped = true;
      return false;
    }
    scan_.progress(false);
    return true;
  }

  void flush() {
    scan_.items.fetch_add(items_ - flushed_items_);
    scan_.bytes.fetch_add(bytes_);
    scan_.unreadable.fetch_add(unreadable_);
    flushed_items_ = items_;
    bytes_ = 0;
    unreadable_ = 0;
  }

  // The folder's own item is counted here: the part that walks its contents never meets it.
  void hand_off(const WalkEntry& e, UsageNodeId dir) {
    const int fd = e.open_directory();
    if (fd < 0) {
      // What the walk itself would have met: an error, then the folder with nothing in it.
      const int err = errno;
      error(e.path, e.depth, err);
      count_item();
      scan_.tree.finish_directory(dir);
      return;
    }
    count_item();
    // Finished at the end, with every directory above it.
    scan_.tree.mark_pending(dir);
    open_.back().pending = true;
    scan_.parts.run([&scan = scan_, fd, path = std::string(e.path), depth = e.depth, dir]() mutable {
      UsageWalk part(scan, dir);
      walk_contents(fd, std::move(path), depth, kUsageWalk, part);
    });
  }

  Scan& scan_;
  std::vector<Open> open_;
  size_t excluded_at_ = kNotExcluded;
  uint64_t items_ = 0;
  uint64_t flushed_items_ = 0;
  uint64_t bytes_ = 0;
  uint64_t unreadable_ = 0;
};

}  // namespace

Result<UsageTree> scan_usage_tree(std::string_view root, bool on_disk, const std::vector<std::string>& excluded,
                                  const EmitFn& emit, bool cancellable) {
  Scan scan;
  scan.cancellable = cancellable;
  scan.on_disk = on_disk;
  scan.tree.set_on_disk(on_disk);
  scan.emit = &emit;
  scan.root_text = lossy_utf8(root);
  for (const auto& ex : excluded) {
    const auto parts = path_components(ex);
    if (!parts.empty()) scan.excluded.push_back({ex, std::string(parts.back())});
  }

  const std::string root_text(root);
  {
    UsageWalk whole(scan, kNoUsageNode);
    walk(std::filesystem::path(root_text), kUsageWalk, whole);
  }
  scan.parts.wait();
  scan.progress(true);

  if (!scan.stopped && scan.tree.root() != kNoUsageNode) {
    scan.tree.finish_pending();
    return std::move(scan.tree);
  }

  // Cancelled, or not a directory: the root alone, from its own status.
  struct stat st {};
  if (::lstat(root_text.c_str(), &st) != 0) return fail(path_error("cannot stat", root_text, errno));
  const UsageKind kind = S_ISDIR(st.st_mode) ? UsageKind::Directory : S_ISLNK(st.st_mode) ? UsageKind::Symlink : UsageKind::File;
  UsageTree alone;
  alone.set_on_disk(on_disk);
  alone.add_root(root_text, kind, size_of(st, on_disk), S_ISREG(st.st_mode) ? 1 : 0);
  return alone;
}

void cancel_usage_scans() { g_cancel.store(true); }

void clear_usage_scan_cancel() { g_cancel.store(false); }

}  // namespace brimlock
