#include "projects/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <random>

#include "artifacts/catalogue.h"
#include "config/config.h"
#include "deletion/deletion.h"
#include "util/dir_size.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/listing.h"
#include "util/paths.h"
#include "util/size_text.h"
#include "util/text.h"
#include "util/time.h"
#include "util/walk.h"
#include "platform/sys.h"

namespace brimlock {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

std::mutex& manifest_mutex() {
  static std::mutex m;
  return m;
}

// Every load, change and write of an archive folder's manifest, and every choice of a name in
// it, holds this: the screens, the terminal and a scheduled run may all work on one archive.
class ArchiveLock {
 public:
  explicit ArchiveLock(const fs::path& dir) : lock_(manifest_mutex(), dir / kArchiveLockName) {}

 private:
  static constexpr std::string_view kArchiveLockName = ".brimlock-archive.lock";
  FileLock lock_;
};

// "20261215-183000", for the name a manifest that could not be read is moved aside to.
std::string file_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Loads, changes and writes the manifest as one step against every other writer. A manifest
// that exists but cannot be read is never written over: it is moved aside first (and said so),
// so whatever it still holds can be recovered by hand; when it cannot be moved, nothing is
// written and the change fails.
Status change_manifest(const fs::path& dir, const std::function<void(ArchiveManifest&)>& change) {
  ArchiveLock lock(dir);
  ManifestFile file = load_archive_manifest(dir);
  if (file.state == ManifestFile::State::Broken || file.state == ManifestFile::State::Refused) {
    const fs::path from = dir / kArchiveManifestName;
    const std::string base = std::string(kArchiveManifestName) + ".unreadable-" + file_stamp();
    fs::path to = dir / base;
    for (int n = 2;; ++n) {
      const int err = rename_no_replace(from, to);
      if (err == 0) break;
      if (err != EEXIST || n > 1000) {
        return fail("Cannot replace the archive manifest " + path_text(from) + " (" + file.problem +
                    "): moving it aside failed: " + os_error_text(err));
      }
      to = dir / (base + "-" + std::to_string(n));
    }
    std::fprintf(stderr, "brimlock: the archive manifest %s could not be read (%s); moved it aside to %s\n",
                 path_text(from).c_str(), file.problem.c_str(), path_text(to).c_str());
  }
  change(file.manifest);
  return write_file_atomically(dir / kArchiveManifestName, archive_manifest_text(file.manifest), 0644);
}

struct Progress {
  const EmitFn& emit;
  std::string name;

  void operator()(std::string_view status, uint64_t copied = 0, uint64_t total = 0,
                  const std::optional<std::string>& error = std::nullopt) const {
    if (!emit) return;
    emit("archive-progress", Json{{"project_name", name},
                                  {"status", status},
                                  {"bytes_copied", copied},
                                  {"total_bytes", total},
                                  {"error", error ? Json(*error) : Json(nullptr)}});
  }
};

bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Work in progress lives under a hidden name of our own next to where it will end up:
// ".app.zip.brimlock-tmp-<pid>-<6 letters>" in the archive folder, ".app.brimlock-restore-…"
// beside the project being restored. A kill leaves such a name, never a half-written file or
// folder under a real one; the process id tells the next run whether its writer is gone.
constexpr std::string_view kArchiveTemp = "tmp";
constexpr std::string_view kRestoreTemp = "restore";

std::string temp_prefix(const std::string& name, std::string_view kind) {
  return "." + name + ".brimlock-" + std::string(kind) + "-" + std::to_string(::getpid()) + "-";
}

// A fresh file (descriptor answered) or folder under a temporary name in `dir`, created
// exclusively with the usual modes (0666 or 0777 less the umask).
struct Temp {
  fs::path path;
  int fd = -1;
};
Result<Temp> create_temp(const fs::path& dir, const std::string& name, std::string_view kind, bool folder) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  const std::string prefix = temp_prefix(name, kind);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string leaf = prefix;
    for (int i = 0; i < 6; ++i) leaf += kLetters[random() % (sizeof kLetters - 1)];
    Temp t{dir / leaf, -1};
    if (folder) {
      if (::mkdir(t.path.c_str(), 0777) == 0) return t;
    } else {
      t.fd = ::open(t.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (t.fd >= 0) return t;
    }
    if (errno != EEXIST) return fail(path_error("Failed to create", t.path, errno));
  }
  return fail(path_error("Failed to create", dir / prefix, EEXIST));
}

// The process id in a temporary name of ours of `kind`, when `leaf` is one.
std::optional<pid_t> temp_owner(std::string_view leaf, std::string_view kind) {
  const std::string infix = ".brimlock-" + std::string(kind) + "-";
  if (!leaf.starts_with('.')) return std::nullopt;
  const size_t at = leaf.rfind(infix);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = leaf.substr(at + infix.size());  // "<pid>-<6 letters>"
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || rest.size() - dash - 1 != 6) return std::nullopt;
  for (const char c : rest.substr(dash + 1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (ec != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Removes what killed runs left in `dir` under our temporary names of `kind`: only those whose
// process is gone, so a run still working (here or in another process) keeps its own.
void clear_stale_temps(const fs::path& dir, std::string_view kind) {
  std::vector<std::string> stale;
  for_each_entry(dir, [&](std::string_view leaf, unsigned char) {
    if (auto pid = temp_owner(leaf, kind); pid && ::kill(*pid, 0) != 0 && errno == ESRCH) stale.emplace_back(leaf);
    return true;
  });
  for (const auto& leaf : stale) (void)remove_path((dir / leaf).native(), {.dry_run = false, .use_trash = false, .honour_keep = false});
}

// Gives `from` its final name in `dir`: "app.zip", else "app_2.zip", "app_3.zip", … (no
// extension for a folder), the first that is free at the moment of the rename. Two runs can
// never both take one name: the rename itself refuses a name that is taken. EXDEV is passed on
// (as the errno value in the error) so a caller can copy instead.
Result<fs::path> place_under_free_name(const fs::path& from, const fs::path& dir, const std::string& name,
                                       std::string_view extension, int* os_error = nullptr) {
  ArchiveLock lock(dir);
  for (int n = 1; n < 1000000; ++n) {
    const fs::path candidate =
        dir / (n == 1 ? name + std::string(extension) : name + "_" + std::to_string(n) + std::string(extension));
    const int err = rename_no_replace(from, candidate);
    if (err == 0) return candidate;
    if (err != EEXIST) {
      if (os_error) *os_error = err;
      return fail(path_error("Failed to move", from, err));
    }
  }
  return fail(path_error("Failed to move", from, EEXIST));
}

void delete_quietly(const fs::path& p) { (void)remove_path(p.native(), {.dry_run = false, .use_trash = false, .honour_keep = false}); }

// Flushes what was written below `dir` to the disk before anything the copy stands in for is
// removed: after a power cut the copy must be there, not only in the cache.
void flush_to_disk(const fs::path& dir) {
  sys::flush_file_system(dir.c_str());
}

// Depth-first, a folder before its contents, links not followed; `visit` gets the path relative
// to the top and the entry's status. The first error stops the walk.
Status walk_tree(const fs::path& top, const std::function<Status(const fs::path& rel, const struct stat& st)>& visit) {
  class TreeVisitor final : public WalkVisitor {
   public:
    TreeVisitor(const fs::path& top, const std::function<Status(const fs::path&, const struct stat&)>& visit)
        : skip_(top.native().size() + (top.native().ends_with('/') ? 0 : 1)), visit_(visit) {}
    WalkAction enter(const WalkEntry& e) override {
      if (e.depth == 0) return WalkAction::Continue;  // the top itself is not an entry
      const struct stat* st = e.status();
      if (!st) return error(e.path, e.depth, errno);
      result = visit_(fs::path(std::string(e.path.substr(skip_))), *st);
      return result ? WalkAction::Continue : WalkAction::Stop;
    }
    WalkAction error(std::string_view path, size_t, int err) override {
      result = fail(path_error("Failed to read", fs::path(std::string(path)), err));
      return WalkAction::Stop;
    }
    Status result;

   private:
    size_t skip_;
    const std::function<Status(const fs::path&, const struct stat&)>& visit_;
  } visitor(top, visit);
  walk(top, {}, visitor);
  return visitor.result;
}

// ---- ZIP ----------------------------------------------------------------------------------

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using EntryPtr = std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)>;

std::string archive_error(struct archive* a) {
  const char* e = archive_error_string(a);
  return e ? e : "unknown archive error";
}

// Compressing allocates and frees the deflate state (a few hundred KiB) for every entry. With
// the allocator's defaults each free hands the pages back to the kernel and the next entry
// faults them in again; on a project of 20,000 files that was three quarters of the time.
void keep_freed_memory() {
  static std::once_flag once;
  std::call_once(once, [] { sys::keep_freed_memory(); });
}

// Each entry keeps its permission bits and modification time: a restored project must build
// and run as before (scripts, gradlew) and tools that compare times must see the old ones.
Status write_zip(const fs::path& project, int fd, const fs::path& zip) {
  keep_freed_memory();
  ArchivePtr a(archive_write_new(), archive_write_free);
  // One buffer for every file of the walk.
  std::unique_ptr<char[]> buf(new char[1 << 16]);
  archive_write_set_format_zip(a.get());
  archive_write_zip_set_compression_deflate(a.get());
  if (archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) return fail(path_error("Failed to write", zip, EIO) + ": " + archive_error(a.get()));
  auto status = walk_tree(project, [&](const fs::path& rel, const struct stat& st) -> Status {
    std::string name = lossy_utf8(rel.generic_string());
    EntryPtr e(archive_entry_new(), archive_entry_free);
    archive_entry_set_mtime(e.get(), st.st_mtime, 0);
    std::string target;
    if (S_ISDIR(st.st_mode)) {
      if (!name.ends_with('/') && !name.ends_with('\\')) name += '/';
      archive_entry_set_mode(e.get(), AE_IFDIR | (st.st_mode & 0777));
    } else if (S_ISREG(st.st_mode)) {
      archive_entry_set_mode(e.get(), AE_IFREG | (st.st_mode & 0777));
      archive_entry_set_size(e.get(), st.st_size);
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      target = fs::read_symlink(project / rel, ec).native();
      if (ec) return fail(path_error("Failed to read link", project / rel, ec.value()));
      archive_entry_set_mode(e.get(), AE_IFLNK | 0777);
      archive_entry_set_symlink_utf8(e.get(), lossy_utf8(target).c_str());
    } else {
      return {};  // sockets, devices, pipes: nothing to keep
    }
    archive_entry_set_pathname_utf8(e.get(), name.c_str());
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return fail(archive_error(a.get()));
    if (!S_ISREG(st.st_mode)) return {};
    // Streamed in pieces rather than read whole: a project may hold files of many gigabytes.
    const int in = ::open((project / rel).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return fail(path_error("Failed to read", project / rel, errno));
    for (;;) {
      const ssize_t n = ::read(in, buf.get(), 1 << 16);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(in);
        return fail(path_error("Failed to read", project / rel, err));
      }
      if (n == 0) break;
      if (archive_write_data(a.get(), buf.get(), static_cast<size_t>(n)) < 0) {
        ::close(in);
        return fail(archive_error(a.get()));
      }
    }
    ::close(in);
    return {};
  });
  if (!status) return status;
  if (archive_write_close(a.get()) != ARCHIVE_OK) return fail(archive_error(a.get()));
  // On the disk before the source goes.
  if (::fsync(fd) != 0) return fail(path_error("Failed to write", zip, errno));
  return {};
}

// Reads every entry back to its end, which checks each one's CRC-32.
Status verify_zip(const fs::path& zip) {
  ArchivePtr a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK) {
    return fail("archive verification failed at entry 0: " + archive_error(a.get()));
  }
  size_t index = 0;
  struct archive_entry* e = nullptr;
  char buf[4096];
  for (;; ++index) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      return fail("archive verification failed at entry " + std::to_string(index) + ": " + archive_error(a.get()));
    }
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        return fail("archive verification failed reading entry " + std::to_string(index) + ": " + archive_error(a.get()));
      }
    }
  }
  if (index == 0) return fail("archive verification failed: zip contains no entries");
  return {};
}

// What the ZIP's entries say they hold once extracted, from its directory, without reading any
// content; nothing when an entry does not say.
Result<std::optional<uint64_t>> declared_size(const fs::path& zip) {
  ArchivePtr a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK) return fail(archive_error(a.get()));
  uint64_t total = 0;
  struct archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(archive_error(a.get()));
    const mode_t type = archive_entry_mode(e) & AE_IFMT;
    if (type == AE_IFDIR || type == AE_IFLNK) continue;
    if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0) return std::optional<uint64_t>();
    const auto size = static_cast<uint64_t>(archive_entry_size(e));
    total = total > UINT64_MAX - size ? UINT64_MAX : total + size;
  }
  return std::optional<uint64_t>(total);
}

enum class NameCheck { Safe, Traversal, Escapes };

NameCheck check_entry_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.starts_with('/') || name.starts_with('\\')) {
    return NameCheck::Traversal;
  }
  int depth = 0;
  size_t i = 0;
  while (i <= name.size()) {
    const size_t slash = name.find('/', i);
    const std::string_view part = name.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (part == "..") {
      if (--depth < 0) return NameCheck::Traversal;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return NameCheck::Safe;
}

// The components of a safe entry name, "." and empty parts dropped and ".." applied.
std::vector<std::string> components(std::string_view name) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= name.size()) {
    const size_t slash = name.find('/', i);
    const std::string part(name.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return out;
}

// The open folders along the path of the entry being written, reused for the next one: a ZIP
// lists a folder's entries together, so most entries need no folder opened at all. Each level
// is created when missing and opened without following a link, so nothing the archive itself
// made (a link "a" -> /etc, then "a/file") can lead the writing outside the destination.
class FolderChain {
 public:
  explicit FolderChain(int root_fd) : root_(root_fd) {}
  ~FolderChain() {
    for (const auto& level : levels_) ::close(level.fd);
  }
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  // The folder the first `count` of `parts` name below the root; -1 with errno set when a level
  // is not a folder (ELOOP for a link) or cannot be made. The chain keeps the descriptor: it is
  // valid until the next call.
  int open(const std::vector<std::string>& parts, size_t count) {
    size_t keep = 0;
    while (keep < levels_.size() && keep < count && levels_[keep].name == parts[keep]) ++keep;
    while (levels_.size() > keep) {
      ::close(levels_.back().fd);
      levels_.pop_back();
    }
    int fd = levels_.empty() ? root_ : levels_.back().fd;
    for (size_t i = keep; i < count; ++i) {
      const char* name = parts[i].c_str();
      int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && errno == ENOENT) {
        if (::mkdirat(fd, name, 0777) != 0 && errno != EEXIST) return -1;
        next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (next < 0) return -1;
      levels_.push_back({parts[i], next});
      fd = next;
    }
    return fd;
  }

 private:
  struct Level {
    std::string name;
    int fd;
  };
  int root_;
  std::vector<Level> levels_;
};

struct ScopedFd {
  int fd;
  ~ScopedFd() {
    if (fd >= 0) ::close(fd);
  }
};

struct timespec_pair {
  struct timespec times[2];
};

// Access time now, modification time as stored.
timespec_pair stored_times(time_t mtime) {
  timespec_pair t{};
  t.times[0].tv_sec = 0;
  t.times[0].tv_nsec = UTIME_NOW;
  t.times[1].tv_sec = mtime;
  t.times[1].tv_nsec = 0;
  return t;
}

struct Extracted {
  uint64_t bytes = 0;
  std::vector<std::string> skipped;  // unsafe entry names, never written
};

Result<Extracted> extract_zip(const fs::path& zip, const fs::path& dest) {
  ArchivePtr a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK) return fail(archive_error(a.get()));
  const int root = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) return fail(path_error("Failed to open", dest, errno));
  const ScopedFd root_closer{root};

  Extracted out;
  FolderChain chain(root);
  auto skip = [&](const std::string& name, std::string_view why) {
    std::fprintf(stderr, "Warning: skipping unsafe zip entry '%s' (%s)\n", name.c_str(), std::string(why).c_str());
    out.skipped.push_back(name);
  };
  // Folders get their stored mode and time once everything inside them is written: a folder
  // stored read-only would refuse its own contents, and every file written into a folder
  // changes its time.
  struct Folder {
    std::vector<std::string> parts;
    mode_t mode;
    std::optional<time_t> mtime;
  };
  std::vector<Folder> folders;
  struct archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(archive_error(a.get()));
    const char* raw = archive_entry_pathname_utf8(e);
    if (!raw) raw = archive_entry_pathname(e);
    const std::string name = raw ? raw : "";
    if (check_entry_name(name) == NameCheck::Traversal) {
      skip(name, "path traversal");
      continue;
    }
    const std::vector<std::string> parts = components(name);
    if (parts.empty()) continue;  // the destination itself
    const mode_t mode = archive_entry_mode(e);
    const std::optional<time_t> mtime =
        archive_entry_mtime_is_set(e) ? std::optional<time_t>(archive_entry_mtime(e)) : std::nullopt;
    const bool is_dir = name.ends_with('/') || AE_IFDIR == (mode & AE_IFMT);
    const size_t parent_count = is_dir ? parts.size() : parts.size() - 1;
    const int parent = chain.open(parts, parent_count);
    if (parent < 0) {
      if (errno == ELOOP || errno == ENOTDIR) {
        skip(name, "escapes destination");
        continue;
      }
      return fail(path_error("Failed to create", dest / name, errno));
    }
    if (is_dir) {
      folders.push_back({parts, mode, mtime});
      continue;
    }
    const std::string& leaf = parts.back();
    if ((mode & AE_IFMT) == AE_IFLNK) {
      const char* target = archive_entry_symlink_utf8(e);
      if (!target) target = archive_entry_symlink(e);
      std::string link_target = target ? target : "";
      if (link_target.empty()) {
        // Some writers keep the target as the entry's content.
        char buf[4096];
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf, sizeof buf)) > 0 && link_target.size() < 65536;) {
          link_target.append(buf, static_cast<size_t>(n));
        }
      }
      ::unlinkat(parent, leaf.c_str(), 0);
      if (::symlinkat(link_target.c_str(), parent, leaf.c_str()) != 0) {
        return fail(path_error("Failed to create link", dest / name, errno));
      }
      if (mtime) {
        const timespec_pair t = stored_times(*mtime);
        ::utimensat(parent, leaf.c_str(), t.times, AT_SYMLINK_NOFOLLOW);
      }
      continue;
    }
    const int fd = ::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == ELOOP) {
        skip(name, "escapes destination");
        continue;
      }
      return fail(path_error("Failed to create", dest / name, errno));
    }
    const ScopedFd file_closer{fd};
    // An entry never yields more than its header says: a ZIP that claims a byte and inflates to
    // gigabytes would otherwise fill the disk past what the free-space check allowed for.
    const uint64_t limit = archive_entry_size_is_set(e) && archive_entry_size(e) >= 0
                               ? static_cast<uint64_t>(archive_entry_size(e))
                               : UINT64_MAX;
    uint64_t written = 0;
    char buf[8192];
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) return fail(archive_error(a.get()));
      written += static_cast<uint64_t>(n);
      if (written > limit) return fail("ZIP entry '" + name + "' holds more data than its header says");
      for (la_ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(path_error("Failed to write", dest / name, errno));
        done += w;
      }
      out.bytes += static_cast<uint64_t>(n);
    }
    if (mode & 0777) {
      // Permission bits only: never the setuid, setgid or sticky bits of an archive made elsewhere.
      while (::fchmod(fd, mode & 0777) != 0 && errno == EINTR) {
      }
    }
    if (mtime) {
      const timespec_pair t = stored_times(*mtime);
      ::futimens(fd, t.times);
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    const int parent = chain.open(it->parts, it->parts.size() - 1);
    if (parent < 0) continue;
    const char* leaf = it->parts.back().c_str();
    struct stat st {};
    if (::fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (it->mtime) {
      const timespec_pair t = stored_times(*it->mtime);
      ::utimensat(parent, leaf, t.times, AT_SYMLINK_NOFOLLOW);
    }
    if (it->mode & 0777) ::fchmodat(parent, leaf, it->mode & 0777, 0);
  }
  return out;
}

// ---- folder copies -------------------------------------------------------------------------

// The bytes of the regular files below `top`: what a copy of it writes. A folder that cannot be
// read fails it, as it would fail the copy.
Result<uint64_t> content_bytes(const fs::path& top) {
  const DirSize size = dir_size(top);
  if (size.unreadable > 0) {
    return fail("Failed to read " + path_text(top) + ": " + std::to_string(size.unreadable) +
                (size.unreadable == 1 ? " folder" : " folders") + " below it cannot be read");
  }
  return size.bytes;
}

// Copies the contents of `from` into the existing folder `to`. Files keep their permission bits
// and, like folders, their modification times.
Result<uint64_t> copy_tree(const fs::path& from, const fs::path& to) {
  uint64_t bytes = 0;
  std::vector<std::pair<fs::path, time_t>> folder_times;
  auto status = walk_tree(from, [&](const fs::path& rel, const struct stat& st) -> Status {
    const fs::path src = from / rel;
    const fs::path dst = to / rel;
    std::error_code e;
    if (S_ISDIR(st.st_mode)) {
      fs::create_directories(dst, e);
      if (e) return fail(path_error("Failed to create", dst, e.value()));
      folder_times.emplace_back(dst, st.st_mtime);
    } else if (S_ISLNK(st.st_mode)) {
      const fs::path target = fs::read_symlink(src, e);
      if (!e) fs::create_symlink(target, dst, e);
      if (e) return fail(path_error("Failed to copy link", src, e.value()));
    } else if (S_ISREG(st.st_mode)) {
      fs::copy_file(src, dst, fs::copy_options::overwrite_existing, e);
      if (e) return fail(path_error("Failed to copy", src, e.value()));
      const timespec_pair t = stored_times(st.st_mtime);
      ::utimensat(AT_FDCWD, dst.c_str(), t.times, AT_SYMLINK_NOFOLLOW);
      bytes += static_cast<uint64_t>(st.st_size);
    }
    return {};
  });
  if (!status) return fail(status.error());
  for (auto it = folder_times.rbegin(); it != folder_times.rend(); ++it) {
    const timespec_pair t = stored_times(it->second);
    ::utimensat(AT_FDCWD, it->first.c_str(), t.times, AT_SYMLINK_NOFOLLOW);
  }
  return bytes;
}

// Deletes `p` for good through the guarded removal; on failure the text names the first path
// that could not be removed and why: "/x/app/lib/a.so: Operation not permitted (os error 1)".
Status remove_for_good(const fs::path& p) {
  const std::string tidy = tidy_path(p.native());
  if (auto allowed = check_deletion_allowed(tidy); !allowed) return fail(path_text(p) + ": " + allowed.error());
  std::string failed_at;
  if (auto removed = remove_permanently(tidy, &failed_at); !removed) {
    return fail((failed_at.empty() ? path_text(p) : lossy_utf8(failed_at)) + ": " + removed.error());
  }
  return {};
}

// ---- one project ---------------------------------------------------------------------------

// What became of one project: done (possibly with a warning the user must act on) or failed.
bool archive_one(const std::string& given, const fs::path& dir, const ArchiveConfig& settings, const EmitFn& emit) {
  // "…/app/" names the folder app; the name and every step below use the tidy spelling.
  const fs::path project(tidy_path(given));
  const std::string name = lossy_utf8(project.filename().native());
  const Progress progress{emit, name};
  struct stat st {};
  if (name.empty() || name == "." || name == ".." || ::lstat(project.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    progress("error", 0, 0, "Not a project folder: " + lossy_utf8(given));
    return false;
  }
  // A source that may not be removed is refused before anything is written.
  if (auto allowed = check_deletion_allowed(project.native()); !allowed) {
    progress("error", 0, 0, "Failed to remove source: " + allowed.error());
    return false;
  }
  const ProjectType type = detect_project_type(project);
  const std::string type_name(project_type_name(type));

  if (settings.clean_artifacts_before_archive) {
    progress("cleaning_artifacts");
    // Like every other removal of artifacts: to the Trash unless the user turned that off.
    const RemoveOptions removal{.dry_run = false, .use_trash = configured_use_trash()};
    for (std::string_view artifact : project_artifact_dirs(type)) {
      const fs::path a = project / artifact;
      std::error_code ec;
      if (fs::is_directory(fs::symlink_status(a, ec))) (void)remove_path(tidy_path(a.native()), removal);
    }
  }

  const int64_t now = std::max<int64_t>(unix_now(), 0);
  // The entry is written as soon as the archive is complete under its final name, before the
  // source goes: whatever stops the run from then on, the archive can be found and restored.
  auto record = [&](const fs::path& archived, uint64_t size, const char* format) {
    (void)change_manifest(dir, [&](ArchiveManifest& m) {
      m.entries.push_back({name, given, archived.native(), now, size, type_name, format});
    });
  };
  const auto partly_removed = [](const std::string& error) {
    return "Archived, but could not remove everything from the source: " + error;
  };

  if (settings.compress_to_zip) {
    clear_stale_temps(dir, kArchiveTemp);
    progress("compressing");
    auto temp = create_temp(dir, name + ".zip", kArchiveTemp, false);
    if (!temp) {
      progress("error", 0, 0, temp.error());
      return false;
    }
    Status built = write_zip(project, temp->fd, temp->path);
    ::close(temp->fd);
    if (built) built = verify_zip(temp->path);
    std::error_code ec;
    const uint64_t size = built ? fs::file_size(temp->path, ec) : 0;
    if (built && ec) built = fail(path_error("Failed to read", temp->path, ec.value()));
    Result<fs::path> zip = built ? place_under_free_name(temp->path, dir, name, ".zip") : Result<fs::path>(fail(built.error()));
    if (!zip) {
      delete_quietly(temp->path);
      progress("error", 0, 0, zip.error());
      return false;
    }
    record(*zip, size, "zip");
    progress("deleting_source", size, size);
    if (auto removed = remove_path(project.native(), {.dry_run = false, .use_trash = true, .honour_keep = false}); !removed) {
      progress("completed", size, size, partly_removed(path_text(project) + ": " + removed.error()));
      return true;
    }
    progress("completed", size, size);
    return true;
  }

  progress("copying");
  // On one file system the project is renamed into the archive: a rename cannot half-fail,
  // so there is never a moment with two partial copies.
  auto bytes = content_bytes(project);
  if (!bytes) {
    progress("error", 0, 0, bytes.error());
    return false;
  }
  int move_error = 0;
  if (auto moved = place_under_free_name(project, dir, name, "", &move_error)) {
    record(*moved, *bytes, "directory");
    progress("deleting_source", *bytes, *bytes);
    progress("completed", *bytes, *bytes);
    return true;
  } else if (move_error != EXDEV) {
    progress("error", 0, 0, moved.error());
    return false;
  }

  // Across file systems: copy under a temporary name, give it its final name once complete and
  // on the disk, then delete the source.
  clear_stale_temps(dir, kArchiveTemp);
  auto temp = create_temp(dir, name, kArchiveTemp, true);
  if (!temp) {
    progress("error", 0, 0, temp.error());
    return false;
  }
  auto copied = copy_tree(project, temp->path);
  if (copied) flush_to_disk(temp->path);
  Result<fs::path> copy = copied ? place_under_free_name(temp->path, dir, name, "") : Result<fs::path>(fail(copied.error()));
  if (!copy) {
    delete_quietly(temp->path);
    progress("error", 0, 0, copy.error());
    return false;
  }
  record(*copy, *copied, "directory");
  progress("deleting_source", *copied, *copied);
  if (auto removed = remove_for_good(project); !removed) {
    // The copy is the one complete version now: it stays, with its entry, and the user is told
    // what is left at the source.
    progress("completed", *copied, *copied, partly_removed(removed.error()));
    return true;
  }
  progress("completed", *copied, *copied);
  return true;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < 5; ++i) out += (i ? ", '" : "'") + names[i] + "'";
  if (names.size() > 5) out += ", and " + std::to_string(names.size() - 5) + " more";
  return out;
}

bool restore_one(const ArchivedProjectEntry& entry, const fs::path& dir, const EmitFn& emit) {
  const Progress progress{emit, entry.name};
  const fs::path archived(entry.archived_path);
  const fs::path original(tidy_path(entry.original_path));
  const auto taken = [&] {
    progress("error", 0, entry.size_bytes, "Original location already exists: " + entry.original_path);
    return false;
  };
  if (present(original)) return taken();
  const fs::path parent = original.has_parent_path() ? original.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(parent, ec);
  const std::string leaf = lossy_utf8(original.filename().native());
  const bool zip = entry.archive_format ? *entry.archive_format == "zip" : archived.extension() == ".zip";

  auto forget = [&] {
    (void)change_manifest(dir, [&](ArchiveManifest& m) {
      std::erase_if(m.entries, [&](const ArchivedProjectEntry& e) { return e.archived_path == entry.archived_path; });
    });
  };

  if (!zip) {
    progress("copying", 0, entry.size_bytes);
    auto bytes = content_bytes(archived);
    if (!bytes) {
      progress("error", 0, 0, bytes.error());
      return false;
    }
    // On one file system the copy is renamed back: nothing can be left half-restored.
    const int moved = rename_no_replace(archived, original);
    if (moved == 0) {
      progress("deleting_source", *bytes, *bytes);
      forget();
      progress("completed", *bytes, *bytes);
      return true;
    }
    if (moved == EEXIST) return taken();
    if (moved != EXDEV) {
      progress("error", 0, 0, path_error("Failed to move", archived, moved));
      return false;
    }
  }

  // Written under a temporary name beside the original place and renamed into place once
  // complete, so an interrupted restore never leaves a partial project that looks restored.
  clear_stale_temps(parent, kRestoreTemp);
  uint64_t written = 0;
  std::vector<std::string> skipped;
  if (zip) {
    progress("extracting", 0, entry.size_bytes);
    auto needed = declared_size(archived);
    if (!needed) {
      progress("error", 0, 0, needed.error());
      return false;
    }
    struct statvfs vfs {};
    if (*needed && ::statvfs(parent.c_str(), &vfs) == 0) {
      const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      if (**needed > free_bytes) {
        progress("error", 0, 0,
                 "Not enough free space to restore " + entry.name + ": it needs " + format_size(**needed) + " and " +
                     path_text(parent) + " has " + format_size(free_bytes) + " free");
        return false;
      }
    }
  }
  auto temp = create_temp(parent, leaf, kRestoreTemp, true);
  if (!temp) {
    progress("error", 0, 0, temp.error());
    return false;
  }
  if (zip) {
    auto extracted = extract_zip(archived, temp->path);
    if (!extracted) {
      delete_quietly(temp->path);
      progress("error", 0, 0, extracted.error());
      return false;
    }
    written = extracted->bytes;
    skipped = std::move(extracted->skipped);
  } else {
    auto copied = copy_tree(archived, temp->path);
    if (!copied) {
      delete_quietly(temp->path);
      progress("error", 0, 0, copied.error());
      return false;
    }
    written = *copied;
  }
  flush_to_disk(temp->path);
  if (const int err = rename_no_replace(temp->path, original); err != 0) {
    delete_quietly(temp->path);
    if (err == EEXIST) return taken();
    progress("error", 0, 0, path_error("Failed to move", temp->path, err));
    return false;
  }
  if (!skipped.empty()) {
    // What was skipped exists only in the ZIP: it stays, with its entry.
    progress("completed", written, written,
             "Restored, but skipped " + std::to_string(skipped.size()) + " unsafe " +
                 (skipped.size() == 1 ? "entry" : "entries") + " (" + quoted_list(skipped) +
                 "); the ZIP stays in the archive: " + entry.archived_path);
    return true;
  }
  progress("deleting_source", written, written);
  if (auto removed = remove_for_good(archived); !removed) {
    if (zip) {
      // The ZIP is whole: it stays listed, and the restored folder stays too.
      progress("completed", written, written, "Restored, but could not remove the archive: " + removed.error());
      return true;
    }
    forget();
    progress("completed", written, written,
             "Restored, but could not remove everything from the archive copy: " + removed.error());
    return true;
  }
  forget();
  progress("completed", written, written);
  return true;
}

}  // namespace

Result<std::vector<std::string>> archive_projects(const std::vector<std::string>& paths, const EmitFn& emit) {
  auto config = Config::load();
  if (!config) return fail(config.error());
  if (!config->archive_dir) return fail("Archive directory not configured. Set it in Settings.");
  const fs::path dir = expand_tilde(*config->archive_dir);
  std::error_code ec;
  if (!fs::exists(dir, ec)) return fail("Archive directory does not exist: " + path_text(dir));
  std::vector<std::string> done;
  for (const auto& p : paths) {
    if (archive_one(p, dir, config->archive, emit)) done.push_back(p);
  }
  return done;
}

Result<std::vector<std::string>> restore_projects(const std::vector<std::string>& archived_paths, const EmitFn& emit) {
  auto config = Config::load();
  if (!config) return fail(config.error());
  if (!config->archive_dir) return fail("Archive directory not configured");
  const fs::path dir = expand_tilde(*config->archive_dir);
  std::error_code ec;
  if (!fs::exists(dir, ec)) return fail("Archive directory not found");
  std::vector<std::string> done;
  for (const auto& a : archived_paths) {
    std::optional<ArchivedProjectEntry> entry;
    {
      ArchiveLock lock(dir);
      auto manifest = read_archive_manifest(dir);
      if (!manifest) return fail(manifest.error());
      for (const auto& e : manifest->entries) {
        if (e.archived_path == a) {
          entry = e;
          break;
        }
      }
    }
    if (!entry) continue;
    if (restore_one(*entry, dir, emit)) done.push_back(a);
  }
  return done;
}

}  // namespace brimlock
