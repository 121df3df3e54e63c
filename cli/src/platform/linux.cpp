// The Linux backend. The Trash follows the freedesktop.org Trash specification, so items
// trashed here show up in (and can be restored from) every desktop's file manager.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/open_url.h"
#include "platform/platform.h"
#include "platform/trash.h"
#include "util/home.h"
#include "util/process.h"
#include "util/text.h"
#include "util/time.h"
#include "util/which.h"
#include "util/errors.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

// The macOS list first, then the Linux system layout: removing any of these, or one of their
// ancestors, would break the machine or a user's data wholesale.
constexpr const char* kMountTable = "/proc/self/mountinfo";

constexpr std::string_view kProtected[] = {
    "/",     "/System", "/Library", "/Users", "/Applications", "/private", "/usr",  "/bin",
    "/sbin", "/etc",    "/var",     "/opt",   "/cores",        "/Volumes", "/boot", "/dev",
    "/home", "/lib",    "/lib32",   "/lib64", "/libx32",       "/media",   "/mnt",  "/proc",
    "/root", "/run",    "/snap",    "/srv",   "/sys",          "/tmp",
};

// What the running system is made of: the kernel's views, devices and runtime state, the boot
// files, its configuration, programs and libraries, the package managers' records and the
// mounted snaps. Left open: /usr/local (the machine owner's own software and projects),
// /run/media (removable disks) and /dev/shm (a scratch file system anyone may write to, like
// /tmp). Everything else a cleaner touches outside the home stays
// outside the table: /var/cache, /var/log, /tmp, /var/tmp, /opt, /media, /mnt, and /root (the
// home when running as root).
constexpr SystemFolder kSystemFolders[] = {
    {"/proc"},  {"/sys"},    {"/dev"},    {"/dev/shm", true},    {"/run"},    {"/run/media", true}, {"/boot"},    {"/etc"},
    {"/usr"},   {"/usr/local", true},     {"/bin"},    {"/sbin"},            {"/lib"},     {"/lib32"},
    {"/lib64"}, {"/libx32"}, {"/var/lib"}, {"/snap"},
};

std::string errno_text(std::string_view what, const fs::path& p, int err) {
  return trash::os_failure(path_error(what, p, err));
}

// Percent-encodes a path for the Path= key: everything but unreserved and path characters.
std::string encode_trash_path(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::strchr("/-_.~!$&'()*+,;=:@", c) != nullptr;
    if (keep && c != 0) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Creates `dir` (mode 0700) when missing; it must then be a real directory, not a link.
bool ensure_private_dir(const fs::path& dir, int& err) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    err = errno;
    return false;
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
    return false;
  }
  return true;
}

bool ensure_trash_dirs(const fs::path& trash, int& err) {
  return ensure_private_dir(trash, err) && ensure_private_dir(trash / "files", err) &&
         ensure_private_dir(trash / "info", err);
}

struct TrashDir {
  fs::path dir;
  std::optional<fs::path> topdir;  // set for a volume's trash: Path= is relative to it
};

std::optional<fs::path> home_trash() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "Trash";
  if (auto home = home_dir()) return *home / ".local/share/Trash";
  return std::nullopt;
}

// The mount point holding `item`: the highest ancestor on the same device.
fs::path mount_top(const fs::path& item, dev_t dev) {
  fs::path top = item.parent_path();
  while (top.has_parent_path() && top != top.root_path()) {
    struct stat st {};
    if (stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != dev) break;
    top = top.parent_path();
  }
  return top;
}

// The device a path is on, or that it would be created on: that of its nearest existing
// ancestor.
std::optional<dev_t> device_of(fs::path p) {
  while (true) {
    struct stat st {};
    if (stat(p.c_str(), &st) == 0) return st.st_dev;
    if (!p.has_parent_path() || p == p.parent_path()) return std::nullopt;
    p = p.parent_path();
  }
}

Result<TrashDir> trash_for(const fs::path& item, dev_t dev) {
  // Items on the home trash's device go there and nowhere else; others to their volume's trash.
  if (auto home = home_trash(); home && device_of(*home) == dev) {
    int err = 0;
    std::error_code ec;
    fs::create_directories(home->parent_path(), ec);
    if (ensure_trash_dirs(*home, err)) return TrashDir{*home, std::nullopt};
    return fail(errno_text("cannot create the trash directory", *home, err));
  }
  const fs::path top = mount_top(item, dev);
  const std::string uid = std::to_string(getuid());
  // An administrator-made $topdir/.Trash (sticky, not a link) holds one folder per user.
  struct stat st {};
  const fs::path shared = top / ".Trash";
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    int err = 0;
    if (ensure_trash_dirs(shared / uid, err)) return TrashDir{shared / uid, top};
  }
  const fs::path own = top / (".Trash-" + uid);
  int err = 0;
  if (ensure_trash_dirs(own, err)) return TrashDir{own, top};
  return fail(errno_text("cannot create the trash directory", own, err));
}

Status trash_one(const fs::path& item) {
  struct stat st {};
  if (lstat(item.c_str(), &st) != 0) return fail(errno_text("cannot trash", item, errno));
  auto trash = trash_for(item, st.st_dev);
  if (!trash) return fail(trash.error());

  std::string recorded = item.native();
  if (trash->topdir) recorded = item.lexically_relative(*trash->topdir).native();
  const std::string info_text = "[Trash Info]\nPath=" + encode_trash_path(recorded) + "\nDeletionDate=" +
                                format_local_time(std::time(nullptr), "%Y-%m-%dT%H:%M:%S") + "\n";

  // Reserve a free name by creating its .trashinfo exclusively, then move the item in.
  const std::string base = item.filename().native();
  for (int n = 1; n < 100000; ++n) {
    const std::string name = n == 1 ? base : base + "." + std::to_string(n);
    const fs::path info = trash->dir / "info" / (name + ".trashinfo");
    const fs::path dest = trash->dir / "files" / name;
    const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(errno_text("cannot write", info, errno));
    }
    struct stat taken {};
    if (lstat(dest.c_str(), &taken) == 0) {  // an orphan without info: leave it, pick another
      close(fd);
      unlink(info.c_str());
      continue;
    }
    const bool written = write(fd, info_text.data(), info_text.size()) == static_cast<ssize_t>(info_text.size()) &&
                         fsync(fd) == 0;
    const int werr = errno;
    close(fd);
    if (!written) {
      unlink(info.c_str());
      return fail(errno_text("cannot write", info, werr));
    }
    if (rename(item.c_str(), dest.c_str()) != 0) {
      const int err = errno;
      unlink(info.c_str());
      return fail(errno_text("cannot move into the trash", item, err));
    }
    return {};
  }
  return fail(trash::os_failure("no free name in the trash for " + path_text(item)));
}

class LinuxPlatform final : public Platform {
 public:
  PlatformKind kind() const override { return PlatformKind::Linux; }

  Status move_to_trash(const std::vector<std::string>& paths) const override {
    std::vector<fs::path> items;
    for (const auto& p : paths) {
      auto where = trash::item_location(p);
      if (!where) return fail(where.error());
      items.push_back(std::move(*where));
    }
    for (const auto& item : items) {
      if (auto ok = trash_one(item); !ok) return ok;
    }
    return {};
  }

  std::span<const std::string_view> protected_paths() const override { return kProtected; }
  std::span<const SystemFolder> system_folders() const override { return kSystemFolders; }

  // A mount point sits on another device than its parent directory.
  bool is_volume_root(const fs::path& resolved) const override {
    if (!resolved.has_parent_path() || resolved == resolved.root_path()) return false;
    struct stat self {}, parent {};
    if (stat(resolved.c_str(), &self) != 0 || stat(resolved.parent_path().c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev;
  }

  // The kernel's own mount table; sizes from statvfs, as df does.
  Result<std::vector<DiskInfo>> list_volumes() const override { return linux_volumes_from(table()); }

  Result<std::vector<MountEntry>> mounted_volumes() const override { return linux_mounts_from(table()); }

  std::optional<fs::path> mount_table() const override { return table(); }

  bool has_graphical_session() const override { return has_desktop_session(); }

  bool is_user_disk(std::string_view mount_point) const override { return is_linux_user_disk(mount_point); }

  // There is no privacy permission system to ask: file access is decided by ordinary modes,
  // which the scans already respect item by item.
  bool has_full_disk_access() const override { return true; }
  Status open_full_disk_access_settings() const override { return {}; }

  Status open_url(std::string_view url) const override { return open_url_with("xdg-open", url); }

  Status open_folder(const std::string& path) const override {
    if (auto started = spawn_detached({"xdg-open", path}); !started) {
      return fail("Failed to open the file manager: " + started.error());
    }
    return {};
  }

  // The desktop's file manager selects the item when it offers the FileManager1 interface on
  // the session bus (Nautilus, Dolphin, Nemo, Caja, Thunar do); otherwise its folder is opened.
  // Without a desktop session (a server reached through `serve`) there is no file manager to
  // show anything in, and xdg-open started there fails after we stopped looking: say so now,
  // so that the page can tell where the item is instead of claiming it was shown.
  Status reveal(const std::string& path) const override {
    if (!has_desktop_session()) return fail("no file manager can show it: this machine has no desktop session");
    if (show_items(path)) return {};
    if (!find_in_path("xdg-open")) return fail("no file manager can show it: xdg-open is not installed");
    const fs::path parent = fs::path(path).parent_path();
    return spawn_detached({"xdg-open", parent.empty() ? std::string(".") : parent.string()});
  }

  std::string_view trash_name() const override { return "the Trash"; }
  std::optional<fs::path> home_trash_dir() const override { return home_trash(); }
  std::string_view file_manager_name() const override { return "file manager"; }
  std::string_view id() const override { return "linux"; }

 private:
  // BRIMLOCK_MOUNT_TABLE (an absolute path) stands in for the kernel's table: the end-to-end
  // tests mount nothing, they write the table the watcher and the volume list read.
  static fs::path table() {
    if (const char* v = std::getenv("BRIMLOCK_MOUNT_TABLE"); v && v[0] == '/') return fs::path(v);
    return fs::path(kMountTable);
  }

  // A graphical session: X11 or Wayland, as every file manager needs one.
  static bool has_desktop_session() {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      if (const char* v = std::getenv(var); v && v[0] != '\0') return true;
    }
    return false;
  }

  static bool show_items(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return false;
    // Every byte but letters, digits, "-._~" and "/" is escaped: the URI cannot end the quoted
    // string of the call's argument, whatever the name holds.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolute.native()) {
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      if (plain || (c != 0 && std::strchr("-._~/", c) != nullptr)) {
        uri.push_back(static_cast<char>(c));
      } else {
        uri += {'%', kHex[c >> 4], kHex[c & 0xF]};
      }
    }
    auto run = run_process({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                            "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                            "['" + uri + "']", ""},
                           ProcessOptions{.timeout = std::chrono::seconds(5)});
    return run && run->success();
  }
};

}  // namespace

const Platform& linux_platform() {
  static const LinuxPlatform instance;
  return instance;
}

}  // namespace brimlock
