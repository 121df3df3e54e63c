#pragma once
// Everything taken from the operating system sits behind this interface, with one backend per
// system. The build's own system is the default; BRIMLOCK_PLATFORM=macos|linux picks one
// explicitly, so that the macOS behaviour can be exercised here with fake tools on PATH.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes.h"
#include "util/result.h"

namespace brimlock {

enum class PlatformKind { MacOS, Linux };

// One row of a system's folder table. A closed row is a folder that belongs to the running
// system: nothing inside it is ever deleted, not even in a preview. An open row is a folder
// within a closed one that stays the machine owner's to clean. The nearest listed folder at or
// above a path decides.
struct SystemFolder {
  std::string_view path;
  bool open = false;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual PlatformKind kind() const = 0;

  // Moves the items to the user's Trash, where they can be put back. A failure is reported as
  // the Trash error text; nothing is ever deleted permanently instead.
  virtual Status move_to_trash(const std::vector<std::string>& paths) const = 0;

  // System locations that deletion refuses to remove, together with their ancestors (the
  // user's home directory is added by the caller).
  virtual std::span<const std::string_view> protected_paths() const = 0;

  // The system's folders, and the few open folders inside them (see SystemFolder).
  virtual std::span<const SystemFolder> system_folders() const = 0;

  // True when `resolved` (a real path) is the root of a mounted volume.
  virtual bool is_volume_root(const std::filesystem::path& resolved) const = 0;

  // The mounted volumes the user would recognise as disks, in the system's listing order, with
  // sizes, file-system type and kind. Asked afresh on every call.
  virtual Result<std::vector<DiskInfo>> list_volumes() const = 0;

  // The volumes mounted now, those worth showing, with where they come from: cheap enough to
  // ask every few seconds, for noticing volumes that come and go.
  virtual Result<std::vector<MountEntry>> mounted_volumes() const = 0;

  // A file the kernel flags (POLLPRI) whenever a volume comes or goes, so a watcher hears of
  // it at once; nothing where the system keeps no such file and a watcher asks on an interval.
  virtual std::optional<std::filesystem::path> mount_table() const = 0;

  // Whether windows can be shown here: a graphical session the user sits at.
  virtual bool has_graphical_session() const = 0;

  // True when a volume mounted at `mount_point` holds the user's own data (the system volume,
  // removable and added disks, home volumes) rather than system internals.
  virtual bool is_user_disk(std::string_view mount_point) const = 0;

  // Whether the app may read the user's protected files; true where the system has no such
  // permission.
  virtual bool has_full_disk_access() const = 0;

  // Shows the settings where Full Disk Access is granted, without waiting; a no-op where the
  // system has no such permission.
  virtual Status open_full_disk_access_settings() const = 0;

  // Opens a URL with the desktop's handler for its scheme (the browser for web pages), without
  // waiting. The error says why the opener could not be started.
  virtual Status open_url(std::string_view url) const = 0;

  // Shows the item selected in its folder in the file manager, without waiting for it. The
  // error is the system's text for why no file manager could be asked.
  virtual Status reveal(const std::string& path) const = 0;

  // Opens a folder in the file manager, without waiting for it. `path` is absolute, so the
  // opener can never read it as one of its options. The error names the file manager.
  virtual Status open_folder(const std::string& path) const = 0;

  // How the user-facing words name the Trash and the file manager on this system.
  virtual std::string_view trash_name() const = 0;
  // The user's own Trash folder (~/.Trash; on Linux $XDG_DATA_HOME/Trash or
  // ~/.local/share/Trash); nothing without a home folder.
  virtual std::optional<std::filesystem::path> home_trash_dir() const = 0;
  virtual std::string_view file_manager_name() const = 0;
  // The system's short name, as the pages receive it: "macos" or "linux".
  virtual std::string_view id() const = 0;
};

// The backend chosen by BRIMLOCK_PLATFORM (read at each call), else the build's own system.
const Platform& platform();

// The backends, for tests that need one regardless of the environment.
const Platform& macos_platform();
const Platform& linux_platform();

}  // namespace brimlock
