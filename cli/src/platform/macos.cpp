// The macOS backend: the Finder does the Trash (so "Put Back" works), system tools answer the
// rest.

#include <sys/stat.h>
#ifdef __APPLE__
#include <sys/mount.h>
#include <sys/param.h>
#endif

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/privacy.h"
#include "platform/open_url.h"
#include "platform/platform.h"
#include "platform/trash.h"
#include "util/home.h"
#include "util/errors.h"
#include "util/paths.h"
#include "util/process.h"
#include "util/text.h"

namespace brimlock {

namespace {

constexpr std::string_view kProtected[] = {"/",    "/System", "/Library", "/Users", "/Applications",
                                           "/private", "/usr", "/bin",    "/sbin",  "/etc",
                                           "/var", "/opt",    "/cores",   "/Volumes"};

// What macOS itself is made of, under both spellings of the folders that are links into
// /private. Left open: /Library and /Applications (application data and bundles the user
// removes), /usr/local (Homebrew on Intel Macs), /System/Library/Caches and /private/var/log
// (cache and log cleaning), /private/tmp and /private/var/folders (temporary and per-user cache
// folders), and the data volume's own path, under which the user's files appear again.
constexpr SystemFolder kSystemFolders[] = {
    {"/System"},
    {"/System/Library/Caches", true},
    {"/System/Volumes/Data", true},
    {"/System/Volumes/Data/private/etc"},
    {"/System/Volumes/Data/private/var/db"},
    {"/System/Volumes/Data/private/var/vm"},
    {"/System/Volumes/Data/private/var/run"},
    {"/usr"},
    {"/usr/local", true},
    {"/bin"},
    {"/sbin"},
    {"/dev"},
    {"/etc"},
    {"/private/etc"},
    {"/var/db"},
    {"/private/var/db"},
    {"/var/vm"},
    {"/private/var/vm"},
    {"/var/run"},
    {"/private/var/run"},
};

// The text the Finder is given for a path: the path itself, or with invalid UTF-8 bytes as %XX.
// The Finder reads the %XX form literally, so for such a path the text names another item —
// one that must not exist, or the Finder would trash it in the path's place ("caf%E9" for the
// name with byte 0xE9). Such a path is refused rather than risk the wrong item.
Result<std::string> finder_text(const std::filesystem::path& p) {
  std::string text = percent_escape_invalid_utf8(p.native());
  if (text != p.native()) {
    struct stat st {};
    if (::lstat(text.c_str(), &st) == 0) {
      return fail(trash::os_failure(lossy_utf8(p.native()) + " is not valid UTF-8 and the Finder would take it for " +
                                    text + ", which exists"));
    }
  }
  return text;
}

// One `POSIX file "…"` item, backslashes and quotes escaped so that no path can end the string
// early and inject script text.
std::string finder_item(const std::string& text) {
  std::string out = "POSIX file \"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out += "\"";
  return out;
}

class MacPlatform final : public Platform {
 public:
  PlatformKind kind() const override { return PlatformKind::MacOS; }

  Status move_to_trash(const std::vector<std::string>& paths) const override {
    std::string items;
    for (const auto& p : paths) {
      auto where = trash::item_location(p);
      if (!where) return fail(where.error());
      auto text = finder_text(*where);
      if (!text) return fail(text.error());
      if (!items.empty()) items += ", ";
      items += finder_item(*text);
    }
    const std::string script = "tell application \"Finder\" to delete { " + items + " }";
    auto run = run_process({"osascript", "-e", script});
    if (!run) return fail(trash::os_failure(run.error()));
    if (!run->success()) {
      std::string err = lossy_utf8(run->stderr_text);
      while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
      const std::string description = "The AppleScript exited with error. stderr: " + err;
      if (run->signal != 0 || run->timed_out) return fail(trash::os_failure(description));
      return fail(trash::os_failure(description, run->exit_code));
    }
    return {};
  }

  std::span<const std::string_view> protected_paths() const override { return kProtected; }

  std::span<const SystemFolder> system_folders() const override { return kSystemFolders; }

  bool is_volume_root(const std::filesystem::path& resolved) const override {
    return resolved.has_parent_path() && resolved != resolved.root_path() &&
           same_path(resolved.parent_path(), std::filesystem::path("/Volumes"));
  }

  // Three tools, no private framework: `mount` names the file-system types, `hdiutil info` the
  // disk images to leave out, `df -k` the volumes and their sizes. Only df is indispensable.
  Result<std::vector<DiskInfo>> list_volumes() const override {
    const std::string mount_text = tool_output({"mount"});
    const std::string hdiutil_text = tool_output({"hdiutil", "info"});
    auto df = run_process({"df", "-k"});
    if (!df) return fail("Failed to execute df command");
    // df exits non-zero when one file system cannot be asked but still lists the others.
    return assemble_macos_volumes(df->stdout_text, mount_text, hdiutil_text);
  }

  Result<std::vector<MountEntry>> mounted_volumes() const override {
#ifdef __APPLE__
    // One system call lists every mount; MNT_NOWAIT answers from what the kernel has cached
    // rather than asking each file system (a dead network share would hang).
    const int count = ::getfsstat(nullptr, 0, MNT_NOWAIT);
    if (count < 0) return fail(os_error_text(errno));
    std::vector<struct statfs> mounts(static_cast<size_t>(count) + 8);  // room for a mount meanwhile
    const int got = ::getfsstat(mounts.data(), static_cast<int>(mounts.size() * sizeof(struct statfs)), MNT_NOWAIT);
    if (got < 0) return fail(os_error_text(errno));
    std::vector<MountEntry> out;
    for (int i = 0; i < got; ++i) {
      const struct statfs& m = mounts[static_cast<size_t>(i)];
      if (!is_user_disk(m.f_mntonname)) continue;
      out.push_back({m.f_mntonname, m.f_fstypename, m.f_mntfromname});
    }
    return out;
#else
    // The macOS rules run elsewhere only with stand-in tools (the tests): their volume list.
    auto volumes = list_volumes();
    if (!volumes) return fail(volumes.error());
    std::vector<MountEntry> out;
    for (const DiskInfo& d : *volumes) out.push_back({d.mount_point, d.fs_type, d.name});
    return out;
#endif
  }

  // Volume changes arrive through DiskArbitration there, not through a file: the watcher asks
  // mounted_volumes() on its interval.
  std::optional<std::filesystem::path> mount_table() const override { return std::nullopt; }

  // Every login session on a Mac has the window server; one over SSH would put windows on the
  // screen of whoever sits at the machine.
  bool has_graphical_session() const override { return std::getenv("SSH_CONNECTION") == nullptr; }

  bool is_user_disk(std::string_view mount_point) const override { return is_macos_user_disk(mount_point); }

  bool has_full_disk_access() const override { return probe_full_disk_access(); }

  Status open_full_disk_access_settings() const override {
    auto started = spawn_detached({"open", std::string(kFullDiskAccessUrl)});
    if (!started) return fail("Failed to open System Settings: " + started.error());
    return {};
  }

  Status open_url(std::string_view url) const override { return open_url_with("open", url); }

  // Finder selects the item in its enclosing folder.
  Status open_folder(const std::string& path) const override {
    if (auto started = spawn_detached({"open", path}); !started) return fail("Failed to open Finder: " + started.error());
    return {};
  }

  Status reveal(const std::string& path) const override { return spawn_detached({"open", "-R", path}); }

  std::string_view trash_name() const override { return "the macOS Trash"; }
  std::optional<std::filesystem::path> home_trash_dir() const override {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".Trash";
  }
  std::string_view file_manager_name() const override { return "Finder"; }
  std::string_view id() const override { return "macos"; }

 private:
  // The standard output of a tool that ran successfully; "" when it could not run or failed.
  static std::string tool_output(const std::vector<std::string>& argv) {
    auto run = run_process(argv);
    if (!run || !run->success()) return {};
    return std::move(run->stdout_text);
  }
};

}  // namespace

const Platform& macos_platform() {
  static const MacPlatform instance;
  return instance;
}

}  // namespace brimlock
