#include "projects/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "artifacts/catalogue.h"
#include "config/config.h"
#include "deletion/deletion.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/listing.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/time.h"

namespace brimlock {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// One process-wide lock around every load, change and write of a manifest, so that two calls
// running at once never lose each other's entries.
std::mutex& manifest_mutex() {
  static std::mutex m;
  return m;
}

void change_manifest(const fs::path& dir, const std::function<void(ArchiveManifest&)>& change) {
  std::lock_guard lock(manifest_mutex());
  ArchiveManifest m = read_archive_manifest(dir);
  change(m);
  // A failed write is not the project's failure: the archive itself is complete.
  (void)write_file_atomically(dir / kArchiveManifestName, archive_manifest_text(m), 0644);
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

// "app.zip", else "app_2.zip", "app_3.zip", … (extension empty for a folder copy).
fs::path free_name(const fs::path& dir, const std::string& name, std::string_view extension) {
  fs::path candidate = dir / (name + std::string(extension));
  for (int n = 2; present(candidate); ++n) candidate = dir / (name + "_" + std::to_string(n) + std::string(extension));
  return candidate;
}

void delete_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Depth-first, a folder before its contents, links not followed; `visit` gets the path relative
// to the top and the entry's status. The first error stops the walk.
Status walk_tree(const fs::path& top, const fs::path& rel,
                 const std::function<Status(const fs::path& rel, const struct stat& st)>& visit) {
  const fs::path dir = rel.empty() ? top : top / rel;
  std::vector<std::string> names;
  if (!for_each_entry(dir, [&](std::string_view name, unsigned char) {
        names.emplace_back(name);
        return true;
      })) {
    return fail(path_error("Failed to read", dir, errno ? errno : EACCES));
  }
  for (const auto& name : names) {
    const fs::path child = rel / name;
    struct stat st {};
    if (::lstat((top / child).c_str(), &st) != 0) return fail(path_error("Failed to read", top / child, errno));
    if (auto v = visit(child, st); !v) return v;
    if (S_ISDIR(st.st_mode)) {
      if (auto w = walk_tree(top, child, visit); !w) return w;
    }
  }
  return {};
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
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
  });
}

Status write_zip(const fs::path& project, const fs::path& zip, time_t now) {
  keep_freed_memory();
  ArchivePtr a(archive_write_new(), archive_write_free);
  // One buffer for every file of the walk.
  std::unique_ptr<char[]> buf(new char[1 << 16]);
  archive_write_set_format_zip(a.get());
  archive_write_zip_set_compression_deflate(a.get());
  if (archive_write_open_filename(a.get(), zip.c_str()) != ARCHIVE_OK) return fail(archive_error(a.get()));
  auto status = walk_tree(project, {}, [&](const fs::path& rel, const struct stat& st) -> Status {
    std::string name = lossy_utf8(rel.generic_string());
    EntryPtr e(archive_entry_new(), archive_entry_free);
    archive_entry_set_mtime(e.get(), now, 0);
    std::string target;
    if (S_ISDIR(st.st_mode)) {
      if (!name.ends_with('/') && !name.ends_with('\\')) name += '/';
      archive_entry_set_mode(e.get(), AE_IFDIR | 0755);
    } else if (S_ISREG(st.st_mode)) {
      archive_entry_set_mode(e.get(), AE_IFREG | 0644);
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
    const int fd = ::open((project / rel).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(path_error("Failed to read", project / rel, errno));
    for (;;) {
      const ssize_t n = ::read(fd, buf.get(), 1 << 16);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        return fail(path_error("Failed to read", project / rel, err));
      }
      if (n == 0) break;
      if (archive_write_data(a.get(), buf.get(), static_cast<size_t>(n)) < 0) {
        ::close(fd);
        return fail(archive_error(a.get()));
      }
    }
    ::close(fd);
    return {};
  });
  if (!status) return status;
  if (archive_write_close(a.get()) != ARCHIVE_OK) return fail(archive_error(a.get()));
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

// The folder `parts` names below `root_fd`, each level created when missing and opened without
// following a link, so nothing the archive itself made (a link "a" -> /etc, then "a/file") can
// lead the writing outside the destination. -1 with errno set when a level is not a folder.
int open_parents(int root_fd, const std::vector<std::string>& parts, size_t count) {
  int fd = ::dup(root_fd);
  for (size_t i = 0; i < count && fd >= 0; ++i) {
    if (::mkdirat(fd, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
      ::close(fd);
      return -1;
    }
    const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

struct Extracted {
  uint64_t bytes = 0;
};

Result<Extracted> extract_zip(const fs::path& zip, const fs::path& dest) {
  ArchivePtr a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK) return fail(archive_error(a.get()));
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return fail(path_error("Failed to create", dest, ec.value()));
  const int root = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fail(path_error("Failed to open", dest, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{root};

  Extracted out;
  struct archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(archive_error(a.get()));
    const char* raw = archive_entry_pathname_utf8(e);
    if (!raw) raw = archive_entry_pathname(e);
    const std::string name = raw ? raw : "";
    if (check_entry_name(name) == NameCheck::Traversal) {
      std::fprintf(stderr, "Warning: skipping unsafe zip entry '%s' (path traversal)\n", name.c_str());
      continue;
    }
    const std::vector<std::string> parts = components(name);
    if (parts.empty()) continue;  // the destination itself
    const mode_t mode = archive_entry_mode(e);
    const bool is_dir = name.ends_with('/') || AE_IFDIR == (mode & AE_IFMT);
    const size_t parent_count = is_dir ? parts.size() : parts.size() - 1;
    const int parent = open_parents(root, parts, parent_count);
    if (parent < 0) {
      if (errno == ELOOP || errno == ENOTDIR) {
        std::fprintf(stderr, "Warning: skipping unsafe zip entry '%s' (escapes destination)\n", name.c_str());
        continue;
      }
      return fail(path_error("Failed to create", dest / name, errno));
    }
    struct Closer2 {
      int fd;
      ~Closer2() { ::close(fd); }
    } parent_closer{parent};
    if (is_dir) continue;
    const std::string& leaf = parts.back();
    if ((mode & AE_IFMT) == AE_IFLNK) {
      const char* target = archive_entry_symlink_utf8(e);
      if (!target) target = archive_entry_symlink(e);
      std::string link_target = target ? target : "";
      if (link_target.empty()) {
        // Some writers keep the target as the entry's content.
        char buf[4096];
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf, sizeof buf)) > 0;) link_target.append(buf, static_cast<size_t>(n));
      }
      ::unlinkat(parent, leaf.c_str(), 0);
      if (::symlinkat(link_target.c_str(), parent, leaf.c_str()) != 0) {
        return fail(path_error("Failed to create link", dest / name, errno));
      }
      continue;
    }
    const int fd = ::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == ELOOP) {
        std::fprintf(stderr, "Warning: skipping unsafe zip entry '%s' (escapes destination)\n", name.c_str());
        continue;
      }
      return fail(path_error("Failed to create", dest / name, errno));
    }
    struct Closer3 {
      int fd;
      ~Closer3() { ::close(fd); }
    } file_closer{fd};
    char buf[8192];
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) return fail(archive_error(a.get()));
      for (la_ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(path_error("Failed to write", dest / name, errno));
        done += w;
      }
      out.bytes += static_cast<uint64_t>(n);
    }
    if (mode & 07777) {
      // Never the setuid, setgid or sticky bits of an archive made elsewhere.
      while (::fchmod(fd, mode & 0777) != 0 && errno == EINTR) {
      }
    }
  }
  return out;
}

// ---- folder copies -------------------------------------------------------------------------

Result<uint64_t> copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return fail(path_error("Failed to create", to, ec.value()));
  uint64_t bytes = 0;
  auto status = walk_tree(from, {}, [&](const fs::path& rel, const struct stat& st) -> Status {
    const fs::path src = from / rel;
    const fs::path dst = to / rel;
    std::error_code e;
    if (S_ISDIR(st.st_mode)) {
      fs::create_directories(dst, e);
      if (e) return fail(path_error("Failed to create", dst, e.value()));
    } else if (S_ISLNK(st.st_mode)) {
      const fs::path target = fs::read_symlink(src, e);
      if (!e) fs::create_symlink(target, dst, e);
      if (e) return fail(path_error("Failed to copy link", src, e.value()));
    } else if (S_ISREG(st.st_mode)) {
      fs::copy_file(src, dst, fs::copy_options::overwrite_existing, e);
      if (e) return fail(path_error("Failed to copy", src, e.value()));
      bytes += static_cast<uint64_t>(st.st_size);
    }
    return {};
  });
  if (!status) return fail(status.error());
  return bytes;
}

Status remove_for_good(const fs::path& p) {
  auto r = remove_path(p.native(), {.dry_run = false, .use_trash = false});
  if (!r) return fail(r.error());
  return {};
}

// ---- one project ---------------------------------------------------------------------------

bool archive_one(const fs::path& project, const std::string& given, const fs::path& dir, const ArchiveConfig& settings,
                 const EmitFn& emit) {
  const std::string name = lossy_utf8(project.filename().native());
  const Progress progress{emit, name};
  const ProjectType type = detect_project_type(project);
  const std::string type_name(project_type_name(type));

  if (settings.clean_artifacts_before_archive) {
    progress("cleaning_artifacts");
    for (std::string_view artifact : project_artifact_dirs(type)) {
      const fs::path a = project / artifact;
      std::error_code ec;
      if (fs::is_directory(fs::symlink_status(a, ec))) (void)remove_for_good(a);
    }
  }

  const int64_t now = std::max<int64_t>(unix_now(), 0);
  if (settings.compress_to_zip) {
    const fs::path zip = free_name(dir, name, ".zip");
    progress("compressing");
    auto built = write_zip(project, zip, static_cast<time_t>(now));
    if (built) built = verify_zip(zip);
    std::error_code ec;
    const uint64_t size = built ? fs::file_size(zip, ec) : 0;
    if (!built || ec) {
      delete_quietly(zip);
      progress("error", 0, 0, built ? path_error("Failed to read", zip, ec.value()) : built.error());
      return false;
    }
    progress("deleting_source", size, size);
    auto removed = remove_path(project.native(), {.dry_run = false, .use_trash = true});
    if (!removed) {
      delete_quietly(zip);
      progress("error", 0, size, "Failed to remove source: " + removed.error());
      return false;
    }
    change_manifest(dir, [&](ArchiveManifest& m) {
      m.entries.push_back({name, given, zip.native(), now, size, type_name, "zip"});
    });
    progress("completed", size, size);
    return true;
  }

  const fs::path copy = free_name(dir, name, "");
  progress("copying");
  auto copied = copy_tree(project, copy);
  if (!copied) {
    delete_quietly(copy);
    progress("error", 0, 0, copied.error());
    return false;
  }
  progress("deleting_source", *copied, *copied);
  if (auto removed = remove_for_good(project); !removed) {
    delete_quietly(copy);
    progress("error", 0, *copied, "Failed to remove source: " + removed.error());
    return false;
  }
  change_manifest(dir, [&](ArchiveManifest& m) {
    m.entries.push_back({name, given, copy.native(), now, *copied, type_name, "directory"});
  });
  progress("completed", *copied, *copied);
  return true;
}

bool restore_one(const ArchivedProjectEntry& entry, const fs::path& dir, const EmitFn& emit) {
  const Progress progress{emit, entry.name};
  const fs::path archived(entry.archived_path);
  const fs::path original(entry.original_path);
  if (present(original)) {
    progress("error", 0, entry.size_bytes, "Original location already exists: " + entry.original_path);
    return false;
  }
  std::error_code ec;
  fs::create_directories(original.parent_path(), ec);

  const bool zip = entry.archive_format ? *entry.archive_format == "zip" : archived.extension() == ".zip";
  uint64_t written = 0;
  if (zip) {
    progress("extracting", 0, entry.size_bytes);
    auto extracted = extract_zip(archived, original);
    if (!extracted) {
      delete_quietly(original);
      progress("error", 0, 0, extracted.error());
      return false;
    }
    written = extracted->bytes;
  } else {
    progress("copying", 0, entry.size_bytes);
    auto copied = copy_tree(archived, original);
    if (!copied) {
      delete_quietly(original);
      progress("error", 0, 0, copied.error());
      return false;
    }
    written = *copied;
  }
  progress("deleting_source", written, written);
  if (auto removed = remove_for_good(archived); !removed) {
    delete_quietly(original);
    progress("error", 0, written,
             std::string(zip ? "Failed to remove archive zip: " : "Failed to remove archive copy: ") + removed.error());
    return false;
  }
  change_manifest(dir, [&](ArchiveManifest& m) {
    std::erase_if(m.entries, [&](const ArchivedProjectEntry& e) { return e.archived_path == entry.archived_path; });
  });
  progress("completed", written, written);
  return true;
}

}  // namespace

std::string archive_manifest_text(const ArchiveManifest& manifest) {
  Json entries = Json::array();
  for (const auto& e : manifest.entries) entries.push_back(e.to_json());
  return Json{{"version", manifest.version}, {"entries", std::move(entries)}}.dump(2);
}

Result<std::vector<std::string>> archive_projects(const std::vector<std::string>& paths, const EmitFn& emit) {
  auto config = Config::load();
  if (!config) return fail(config.error());
  if (!config->archive_dir) return fail("Archive directory not configured. Set it in Settings.");
  const fs::path dir = expand_tilde(*config->archive_dir);
  std::error_code ec;
  if (!fs::exists(dir, ec)) return fail("Archive directory does not exist: " + path_text(dir));
  std::vector<std::string> done;
  for (const auto& p : paths) {
    if (archive_one(fs::path(p), p, dir, config->archive, emit)) done.push_back(p);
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
      std::lock_guard lock(manifest_mutex());
      for (const auto& e : read_archive_manifest(dir).entries) {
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
