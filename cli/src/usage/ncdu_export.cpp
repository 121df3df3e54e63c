#include "usage/ncdu_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <utility>

#include "util/errors.h"
#include "util/paths.h"
#include "util/time.h"
#include "util/walk.h"
#include "util/work_pool.h"
#include "platform/sys.h"

namespace brimlock {

// ---------------------------------------------------------------------------------------------
// Text of the format.

void append_ncdu_name(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t plain = 0;  // start of the run of bytes that need no escape
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(bytes.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(bytes.substr(plain));
  out.push_back('"');
}

namespace {

// Every entry's status is read one by one by default (BRIMLOCK_IO_URING=1 asks for them
// ahead). Asked for ahead through io_uring, with directories listed ahead, the export of the
// 309k-entry corpus measured slower: 919 against 801 ms in alternating rounds. Writing each
// entry keeps both walking threads busy, so the rings' kernel workers only take turns with
// them on two cores.
const WalkOptions kExportWalk{.max_depth = std::nullopt, .follow_root = true, .statuses = StatusNeeds::All, .read_ahead = false};

void append_number(std::string& out, uint64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void append_field(std::string& out, std::string_view key, uint64_t n) {
  out.append(",\"");
  out.append(key);
  out.append("\":");
  append_number(out, n);
}

// The header line, up to the root folder's array.
std::string header_text(int64_t timestamp, const std::string& host) {
  std::string out = "[1,2,{\"progname\":\"";
  out.append(kExportProgramName);
  out.append("\",\"progver\":\"");
  out.append(kExportProgramVersion);
  out.append("\",\"timestamp\":");
  append_number(out, static_cast<uint64_t>(timestamp < 0 ? 0 : timestamp));
  if (!host.empty()) {
    out.append(",\"");
    out.append(kExportHostKey);
    out.append("\":");
    append_ncdu_name(out, host);
  }
  out.append("},\n");
  return out;
}

bool write_all(int fd, const char* data, size_t size, int& err) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::atomic<size_t> g_memory_budget{4 * 1024 * 1024};

// ---------------------------------------------------------------------------------------------
// Output in walk order from parts of the walk that run on several threads.
//
// The output is a chain of segments in document order. A part appends to its own open
// segment; handing a folder to another part closes the current segment and puts two new ones
// after it: the folder's contents (for the other part) and the continuation (for this one).
// Whatever reaches the head of the chain is written out at once, so the part that walks the
// earliest unfinished stretch writes straight through. Parts further on hold what they wrote
// until their turn: up to a budget of bytes (4 MiB) in memory in all, the rest in one
// temporary file, so memory stays bounded whatever the size of the tree or the order in which
// parts finish.
class OrderedOutput {
 public:
  struct Segment;

  explicit OrderedOutput(int fd) : fd_(fd), budget_(g_memory_budget.load()), head_(new Segment) {}
  ~OrderedOutput() {
    while (head_) delete std::exchange(head_, head_->next);
    if (spill_fd_ >= 0) ::close(spill_fd_);
  }
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  Segment* first() const { return head_; }

  // Moves `bytes` to the end of `s` (written at once when `s` is at the head).
  void append(Segment* s, std::string& bytes) {
    std::lock_guard lock(m_);
    put(s, bytes);
  }

  // Ends `s` with `bytes` and answers the segments that follow it: one for a handed-off
  // folder's contents, then one where the owner of `s` goes on.
  std::pair<Segment*, Segment*> split(Segment* s, std::string& bytes) {
    std::lock_guard lock(m_);
    put(s, bytes);
    auto* inner = new Segment;
    auto* rest = new Segment;
    inner->next = rest;
    rest->next = s->next;
    s->next = inner;
    s->closed = true;
    drain();
    return {inner, rest};
  }

  // Ends `s` with `bytes`; nothing more is written to it.
  void close(Segment* s, std::string& bytes) {
    std::lock_guard lock(m_);
    put(s, bytes);
    s->closed = true;
    drain();
  }

  // The first write error (an errno value), 0 when none.
  int error() const { return error_.load(std::memory_order_relaxed); }
  // Every segment was closed and written.
  bool complete() const {
    std::lock_guard lock(m_);
    return head_ == nullptr;
  }

 private:
  struct Block {
    std::string bytes;  // in memory, or empty when spilled
    uint64_t spill_at = 0;
    size_t spill_len = 0;
  };

 public:
  struct Segment {
    std::vector<Block> blocks;
    Segment* next = nullptr;
    bool closed = false;
  };

 private:
  void put(Segment* s, std::string& bytes) {
    if (bytes.empty()) return;
    if (s == head_) {
      write_out(bytes.data(), bytes.size());
    } else if (in_memory_ + bytes.size() <= budget_) {
      in_memory_ += bytes.size();
      s->blocks.push_back(Block{std::move(bytes)});
    } else {
      spill(s, bytes);
    }
    bytes.clear();
  }

  void spill(Segment* s, const std::string& bytes) {
    if (spill_fd_ < 0) spill_fd_ = open_spill_file();
    if (spill_fd_ < 0) {
      // No room aside: keep it in memory rather than lose it.
      in_memory_ += bytes.size();
      s->blocks.push_back(Block{bytes});
      return;
    }
    int err = 0;
    if (!write_all(spill_fd_, bytes.data(), bytes.size(), err)) {
      fail(err);
      return;
    }
    s->blocks.push_back(Block{{}, spill_end_, bytes.size()});
    spill_end_ += bytes.size();
  }

  static int open_spill_file() {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    const std::string base = ec ? std::string("/tmp") : dir.string();
    const int fd = sys::open_unnamed_file(base.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = base + "/brimlock-export-XXXXXX";
    const int tmp = ::mkstemp(name.data());
    if (tmp >= 0) ::unlink(name.c_str());
    return tmp;
  }

  // Writes what has reached the head, and moves the head past every closed segment.
  void drain() {
    while (head_) {
      for (Block& b : head_->blocks) {
        if (b.spill_len == 0) {
          write_out(b.bytes.data(), b.bytes.size());
          in_memory_ -= b.bytes.size();
        } else {
          copy_spilled(b.spill_at, b.spill_len);
        }
      }
      head_->blocks.clear();
      if (!head_->closed) return;
      delete std::exchange(head_, head_->next);
    }
  }

  void copy_spilled(uint64_t at, size_t len) {
    char buf[64 * 1024];
    while (len > 0) {
      const ssize_t n = ::pread(spill_fd_, buf, std::min(len, sizeof buf), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail(n < 0 ? errno : EIO);
        return;
      }
      write_out(buf, static_cast<size_t>(n));
      at += static_cast<uint64_t>(n);
      len -= static_cast<size_t>(n);
    }
  }

  void write_out(const char* data, size_t size) {
    if (error() != 0) return;
    int err = 0;
    if (!write_all(fd_, data, size, err)) fail(err);
  }

  void fail(int err) {
    int none = 0;
    error_.compare_exchange_strong(none, err);
  }

  const int fd_;
  const size_t budget_;
  mutable std::mutex m_;
  Segment* head_;
  size_t in_memory_ = 0;
  int spill_fd_ = -1;
  uint64_t spill_end_ = 0;
  std::atomic<int> error_{0};
};

using Segment = OrderedOutput::Segment;

// Which fields an export writes. A walk written for ncdu and gdu carries them all; a folder
// walked to complete a kept tree carries only what the tree counts, so that the file adds up
// to the tree's own totals.
struct Fields {
  bool asize = true;
  bool dsize = true;
  bool folder_sizes = true;  // a folder's own size
  bool hard_links = true;    // "ino", "hlnkc", "nlink": readers count such a file once
  bool devices = true;       // "dev" wherever it changes
  bool split = true;         // hand folders to idle threads of the work pool
};

// An excluded path, with its last component for a quick first test.
struct Excluded {
  std::string path;
  std::string last;
};

std::vector<Excluded> excluded_list(const std::vector<std::string>& paths) {
  std::vector<Excluded> out;
  for (const auto& p : paths) {
    const auto parts = path_components(p);
    if (!parts.empty()) out.push_back({p, std::string(parts.back())});
  }
  return out;
}

constexpr size_t kFlushAt = 64 * 1024;  // a part moves its text out in pieces of about this size
constexpr uint64_t kCheckpoint = 1024;  // entries between looks at the clock
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// What every part of one export shares.
struct ExportRun {
  ExportRun(int fd, Fields f, const std::vector<std::string>& excluded_paths, const ExportProgress& p)
      : out(fd), fields(f), excluded(excluded_list(excluded_paths)), progress(p) {}

  OrderedOutput out;
  Fields fields;
  std::vector<Excluded> excluded;
  const ExportProgress& progress;

  std::atomic<uint64_t> entries{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> unreadable{0};

  std::mutex progress_mutex;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();

  TaskGroup parts;

  void report() {
    if (!progress) return;
    std::lock_guard lock(progress_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - last_progress < kProgressInterval) return;
    last_progress = now;
    progress(entries.load(), bytes.load());
  }

  ExportSummary summary() const { return {entries.load(), bytes.load(), unreadable.load()}; }
};

// Writes one part of the walk: the whole of it from the root, or the contents of a folder that
// another part handed over. Each entry is written when the walk meets it; a folder's own entry
// stays open until the next event tells whether it could be read.
class ExportWalk final : public WalkVisitor {
 public:
  // `top_dev` and `top_depth` describe the folder whose contents this part walks (for the part
  // from the root: nothing yet, depth 0).
  ExportWalk(ExportRun& run, Segment* segment, std::optional<dev_t> top_dev, size_t top_depth)
      : run_(run), segment_(segment), top_depth_(top_depth) {
    if (top_dev) devs_.push_back(*top_dev);
    buf_.reserve(kFlushAt + 4096);
  }
  ExportWalk(const ExportWalk&) = delete;
  ExportWalk& operator=(const ExportWalk&) = delete;

  std::string& text() { return buf_; }
  bool entered_root() const { return entered_root_; }

  WalkAction enter(const WalkEntry& e) override {
    close_info();
    count_entry();
    if (run_.out.error() != 0) return WalkAction::Stop;
    if (e.depth == 0) return enter_root(e);
    const bool dir = e.type == EntryType::Directory;
    if (is_excluded(e)) {
      begin_entry(false, e.name);
      buf_.append(",\"excluded\":\"pattern\"}");
      return dir ? WalkAction::Skip : WalkAction::Continue;
    }
    const struct stat* st = e.status();
    if (!st) {
      run_.unreadable.fetch_add(1, std::memory_order_relaxed);
      begin_entry(false, e.name);
      buf_.append(",\"read_error\":true}");
      return dir ? WalkAction::Skip : WalkAction::Continue;
    }
    if (dir) {
      if (run_.fields.split && pool_has_idle_thread()) {
        hand_off(e, *st);
        return WalkAction::Skip;
      }
      begin_entry(true, e.name);
      append_stat(*st, true);
      open_info(e.depth);
      devs_.push_back(st->st_dev);
      return WalkAction::Continue;
    }
    begin_entry(false, e.name);
    append_stat(*st, false);
    buf_.push_back('}');
    flush_if_full();
    return WalkAction::Continue;
  }

  WalkAction leave(const WalkEntry&) override {
    close_info();
    buf_.push_back(']');
    devs_.pop_back();
    flush_if_full();
    return run_.out.error() != 0 ? WalkAction::Stop : WalkAction::Continue;
  }

  WalkAction error(std::string_view path, size_t depth, int) override {
    run_.unreadable.fetch_add(1, std::memory_order_relaxed);
    if (devs_.empty()) return WalkAction::Stop;  // the root itself went missing
    if (info_open_ && depth == info_depth_) {
      // The folder just entered could not be opened or listed.
      buf_.append(",\"read_error\":true}");
      info_open_ = false;
    } else if (depth == current_depth() + 1) {
      // An entry whose type could not be read.
      close_info();
      const auto parts = path_components(path);
      begin_entry(false, parts.empty() ? path : parts.back());
      buf_.append(",\"read_error\":true}");
    } else {
      // A listing that failed part way: what it gave is written already.
      close_info();
    }
    return WalkAction::Continue;
  }

  // Ends this part: its text goes out, and its segment is closed unless `keep_open`.
  void finish(bool keep_open = false) {
    close_info();
    publish();
    if (keep_open) {
      run_.out.append(segment_, buf_);
    } else {
      run_.out.close(segment_, buf_);
    }
  }

 private:
  size_t current_depth() const { return top_depth_ + devs_.size() - 1; }

  WalkAction enter_root(const WalkEntry& e) {
    entered_root_ = true;
    const struct stat* st = e.status();
    buf_.append("[{\"name\":");
    append_ncdu_name(buf_, e.path);
    if (st) {
      append_stat(*st, true);
      // The root's identity, so that an import can tell whether it is this very folder.
      append_field(buf_, "ino", st->st_ino);
      devs_.push_back(st->st_dev);
    } else {
      devs_.push_back(0);
    }
    open_info(0);
    return WalkAction::Continue;
  }

  void begin_entry(bool dir, std::string_view name) {
    buf_.append(dir ? ",\n[{\"name\":" : ",\n{\"name\":");
    append_ncdu_name(buf_, name);
  }

  void append_stat(const struct stat& st, bool dir) {
    const Fields& f = run_.fields;
    if (!dir || f.folder_sizes) {
      const auto asize = static_cast<uint64_t>(st.st_size);
      const auto dsize = static_cast<uint64_t>(st.st_blocks) * 512;
      if (f.asize && asize != 0) append_field(buf_, "asize", asize);
      if (f.dsize && dsize != 0) append_field(buf_, "dsize", dsize);
      if (!dir) bytes_ += f.dsize ? dsize : asize;
    }
    if (f.devices && (devs_.empty() || devs_.back() != st.st_dev)) append_field(buf_, "dev", st.st_dev);
    if (!dir && f.hard_links && st.st_nlink > 1) {
      append_field(buf_, "ino", st.st_ino);
      buf_.append(",\"hlnkc\":true");
      append_field(buf_, "nlink", st.st_nlink);
    }
    if (!dir && !S_ISREG(st.st_mode)) buf_.append(",\"notreg\":true");
  }

  void open_info(size_t depth) {
    info_open_ = true;
    info_depth_ = depth;
  }

  void close_info() {
    if (!info_open_) return;
    buf_.push_back('}');
    info_open_ = false;
  }

  bool is_excluded(const WalkEntry& e) const {
    for (const auto& ex : run_.excluded) {
      if (e.name == ex.last && same_path(e.path, ex.path)) return true;
    }
    return false;
  }

  // The folder's entry is written here; its contents go to a segment of their own, walked by
  // whichever thread takes them, and this part goes on after them.
  void hand_off(const WalkEntry& e, const struct stat& st) {
    begin_entry(true, e.name);
    append_stat(st, true);
    const int fd = e.open_directory();
    if (fd < 0) {
      run_.unreadable.fetch_add(1, std::memory_order_relaxed);
      buf_.append(",\"read_error\":true}]");
      return;
    }
    buf_.push_back('}');
    const auto [inner, rest] = run_.out.split(segment_, buf_);
    segment_ = rest;
    buf_.push_back(']');
    run_.parts.run([&run = run_, inner, fd, path = std::string(e.path), depth = e.depth, dev = st.st_dev]() mutable {
      ExportWalk part(run, inner, dev, depth);
      walk_contents(fd, std::move(path), depth, kExportWalk, part);
      part.finish();
    });
  }

  void flush_if_full() {
    if (buf_.size() >= kFlushAt) {
      run_.out.append(segment_, buf_);
      buf_.reserve(kFlushAt + 4096);
    }
  }

  void count_entry() {
    if (++entries_ % kCheckpoint != 0) return;
    publish();
    run_.report();
  }

  void publish() {
    run_.entries.fetch_add(entries_ - published_, std::memory_order_relaxed);
    run_.bytes.fetch_add(bytes_, std::memory_order_relaxed);
    published_ = entries_;
    bytes_ = 0;
  }

  ExportRun& run_;
  Segment* segment_;
  std::string buf_;
  std::vector<dev_t> devs_;  // the device of each open folder, innermost last
  size_t top_depth_;
  bool info_open_ = false;
  size_t info_depth_ = 0;
  bool entered_root_ = false;
  uint64_t entries_ = 0;
  uint64_t published_ = 0;
  uint64_t bytes_ = 0;
};

Result<ExportSummary> finish_run(ExportRun& run) {
  try {
    run.parts.wait();
  } catch (const std::exception& e) {
    return fail(std::string("export failed: ") + e.what());
  }
  if (const int err = run.out.error(); err != 0) return fail("cannot write the export: " + os_error_text(err));
  if (!run.out.complete()) return fail("export failed: a part of the walk did not finish");
  return run.summary();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

size_t set_export_memory_budget_for_test(size_t bytes) { return g_memory_budget.exchange(bytes); }

std::string export_host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

Result<ExportSummary> export_folder_ncdu(const std::string& root, const std::vector<std::string>& excluded, int out_fd,
                                         const ExportProgress& progress) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return fail(path_error("cannot read", root, errno));
  if (!S_ISDIR(st.st_mode)) return fail("cannot export " + root + ": not a folder");

  ExportRun run(out_fd, Fields{}, excluded, progress);
  {
    ExportWalk whole(run, run.out.first(), std::nullopt, 0);
    whole.text() = header_text(unix_now(), export_host_name());
    try {
      walk(std::filesystem::path(root), kExportWalk, whole);
    } catch (const std::exception& e) {
      whole.finish();
      (void)finish_run(run);
      return fail(std::string("export failed: ") + e.what());
    }
    if (!whole.entered_root()) {
      whole.finish();
      (void)finish_run(run);
      return fail(path_error("cannot read", root, ENOENT));
    }
    whole.text().append("]\n");
    whole.finish();
  }
  return finish_run(run);
}

Result<ExportSummary> export_tree_ncdu(const UsageTree& tree, const ExportHeader& header,
                                       const std::vector<std::string>& excluded, int out_fd) {
  if (tree.root() == kNoUsageNode) return fail("there is no tree to export");
  Fields fields;
  fields.asize = !tree.on_disk();
  fields.dsize = tree.on_disk();
  fields.folder_sizes = false;
  fields.hard_links = false;  // the tree counts a file at each of its links; so does the file
  fields.devices = false;
  fields.split = false;
  const ExportProgress no_progress;
  ExportRun run(out_fd, fields, excluded, no_progress);
  Segment* const segment = run.out.first();
  std::string buf = header_text(header.timestamp, header.host);
  uint64_t entries = 0;
  uint64_t bytes = 0;

  auto flush_if_full = [&] {
    if (buf.size() >= kFlushAt) run.out.append(segment, buf);
  };
  auto append_size = [&](uint64_t size) {
    if (size != 0) append_field(buf, tree.on_disk() ? "dsize" : "asize", size);
  };

  // Pre-order with an explicit stack: an imported tree may be as deep as its file.
  std::vector<UsageNodeId> open;  // folders whose array is open, each with its next child below
  std::vector<UsageNodeId> next;
  const UsageNodeId root = tree.root();
  ++entries;
  if (tree.kind(root) != UsageKind::Directory) return fail("cannot export " + tree.root_text() + ": not a folder");
  buf.append("[{\"name\":");
  append_ncdu_name(buf, tree.root_text());
  if (header.root_dev) append_field(buf, "dev", *header.root_dev);
  if (header.root_ino) append_field(buf, "ino", *header.root_ino);
  buf.push_back('}');
  open.push_back(root);
  next.push_back(tree.first_child(root));

  try {
    while (!open.empty()) {
      const UsageNodeId c = next.back();
      if (c == kNoUsageNode) {
        buf.push_back(']');
        open.pop_back();
        next.pop_back();
        flush_if_full();
        continue;
      }
      next.back() = tree.next_sibling(c);
      ++entries;
      const UsageKind kind = tree.kind(c);
      if (kind != UsageKind::Directory) {
        buf.append(",\n{\"name\":");
        append_ncdu_name(buf, tree.name(c));
        append_size(tree.size(c));
        if (kind == UsageKind::Symlink) buf.append(",\"notreg\":true");
        buf.push_back('}');
        bytes += tree.size(c);
        flush_if_full();
        continue;
      }
      buf.append(",\n[{\"name\":");
      append_ncdu_name(buf, tree.name(c));
      if (!tree.has_unlisted(c)) {
        buf.push_back('}');
        open.push_back(c);
        next.push_back(tree.first_child(c));
        continue;
      }
      // Counted below the scan's depth limit but never listed: its contents come from disk now.
      const std::string path = tree.path(c);
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) {
        run.unreadable.fetch_add(1, std::memory_order_relaxed);
        buf.append(",\"read_error\":true}]");
        continue;
      }
      buf.push_back('}');
      run.out.append(segment, buf);
      const size_t depth = open.size();
      ExportWalk part(run, segment, dev_t{0}, depth);
      walk_contents(fd, path, depth, kExportWalk, part);
      part.finish(true);
      buf.push_back(']');
    }
  } catch (const std::exception& e) {
    return fail(std::string("export failed: ") + e.what());
  }
  buf.append("]\n");
  run.out.close(segment, buf);
  auto done = finish_run(run);
  if (!done) return done;
  done->entries += entries;
  done->bytes += bytes;
  return done;
}

// ---------------------------------------------------------------------------------------------
// The target file.

namespace {

// A name beside `path` that nothing uses yet, for writing aside.
std::string aside_name(const std::string& path) {
  const std::filesystem::path p(path);
  std::random_device rd;
  std::string name = "." + p.filename().string() + ".";
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 8; ++i) name.push_back(kChars[rd() % 36]);
  return (p.parent_path() / name).string();
}

std::string folder_of(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string exists_text(const std::string& path) { return "cannot write " + path + ": the file already exists"; }

}  // namespace

Result<ExportTarget> ExportTarget::open(const std::string& path, bool replace) {
  ExportTarget t;
  t.path_ = path;
  t.replace_ = replace;
  if (path == "-") {
    t.is_stdout_ = true;
    t.fd_ = STDOUT_FILENO;
    return t;
  }
  struct stat st {};
  if (!replace && ::lstat(path.c_str(), &st) == 0) return fail(exists_text(path));
  if (replace && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("cannot write " + path + ": it is a folder");
  const std::string folder = folder_of(path);
  t.fd_ = sys::open_unnamed_file(folder.c_str(), O_WRONLY | O_CLOEXEC, 0644);
  if (t.fd_ >= 0) return t;
  if (errno == ENOENT || errno == EACCES || errno == EROFS || errno == ENOTDIR) {
    return fail(path_error("cannot write", path, errno));
  }
  // No unnamed files here: a hidden name beside the target, removed unless committed.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string aside = aside_name(path);
    t.fd_ = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (t.fd_ >= 0) {
      t.aside_ = std::move(aside);
      return t;
    }
    if (errno != EEXIST) break;
  }
  return fail(path_error("cannot write", path, errno));
}

ExportTarget::ExportTarget(ExportTarget&& other) noexcept
    : path_(std::move(other.path_)),
      aside_(std::move(other.aside_)),
      fd_(std::exchange(other.fd_, -1)),
      replace_(other.replace_),
      is_stdout_(other.is_stdout_),
      committed_(std::exchange(other.committed_, true)) {}

ExportTarget::~ExportTarget() {
  if (is_stdout_ || fd_ < 0) return;
  ::close(fd_);
  if (!committed_ && !aside_.empty()) ::unlink(aside_.c_str());
}

Status ExportTarget::commit() {
  if (is_stdout_) {
    committed_ = true;
    return {};
  }
  if (::fsync(fd_) != 0) return fail(path_error("cannot write", path_, errno));
  std::string named = aside_;
  if (named.empty()) {
    // An unnamed file: give it a name of its own first (linking never replaces anything).
    if (!replace_) {
      if (const int err = sys::link_unnamed_file(fd_, path_.c_str()); err != 0) {
        return fail(err == EEXIST ? exists_text(path_) : path_error("cannot write", path_, err));
      }
      committed_ = true;
      return {};
    }
    for (int attempt = 0; attempt < 16 && named.empty(); ++attempt) {
      std::string aside = aside_name(path_);
      if (const int err = sys::link_unnamed_file(fd_, aside.c_str()); err == 0) {
        named = std::move(aside);
      } else if (err != EEXIST) {
        return fail(path_error("cannot write", path_, err));
      }
    }
    if (named.empty()) return fail(path_error("cannot write", path_, EEXIST));
    aside_ = named;  // removed by the destructor should the rename fail
  }
  if (replace_) {
    if (::rename(named.c_str(), path_.c_str()) != 0) return fail(path_error("cannot write", path_, errno));
  } else {
    if (::link(named.c_str(), path_.c_str()) != 0) {
      return fail(errno == EEXIST ? exists_text(path_) : path_error("cannot write", path_, errno));
    }
    ::unlink(named.c_str());
  }
  committed_ = true;
  return {};
}

}  // namespace brimlock
