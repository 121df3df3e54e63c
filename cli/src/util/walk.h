#pragma once
// The one tree walker. Every size, scan and usage walk goes through it, so it is written for
// speed: directories are opened relative to their parent's descriptor, entry types come from
// the directory listing where the file system provides them, and an entry's status is read
// only when a visitor asks for it.
//
// Links: the root is followed when it is a symbolic link (unless told otherwise); below the root no link is ever
// followed (directories are opened with O_NOFOLLOW, so a directory swapped for a link while
// the walk runs is reported as an error, not entered).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimlock {

enum class EntryType : uint8_t { Regular, Directory, Symlink, Other };

class WalkEntry {
 public:
  std::string_view path;  // the root as given, joined with the walked names by "/"
  std::string_view name;  // the final component; for the root, the root text itself
  size_t depth = 0;       // the root is 0, its direct entries 1
  EntryType type = EntryType::Other;  // the root's type is taken after following a link

  // The entry's status (the root's followed, every other entry's not), read on first use;
  // nullptr when it cannot be read. Valid only during the visitor call.
  const struct stat* status() const;

  // Descriptor of the directory holding the entry (AT_FDCWD for the root), for *at() calls
  // with `name`. Valid only during the visitor call.
  int parent_fd() const { return parent_fd_; }

  // Opens the entry as a directory the way the walk would enter it (a link below the root is
  // never followed), for handing its contents to walk_contents; -1 with errno set on failure.
  int open_directory() const;

 private:
  friend class Walker;
  int parent_fd_ = -1;
  bool follow_ = false;
  mutable bool stat_done_ = false;
  mutable bool stat_ok_ = false;
  mutable int stat_err_ = 0;  // errno of a failed read, given again with every nullptr
  mutable struct stat st_ {};
};

enum class WalkAction : uint8_t {
  Continue,  // go on; a directory is entered
  Skip,      // from enter(): do not enter this directory and do not call leave() for it
  Stop,      // end the whole walk now
};

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // Every entry as the walk meets it, the root included (pre-order).
  virtual WalkAction enter(const WalkEntry& entry) = 0;
  // A directory after all of its contents (post-order), for every directory whose enter()
  // answered Continue, also when it could not be opened or was not entered for the depth limit.
  virtual WalkAction leave(const WalkEntry&) { return WalkAction::Continue; }
  // Something that could not be read: the root's status, a directory that cannot be opened
  // or listed. `err` is the errno value.
  virtual WalkAction error(std::string_view /*path*/, size_t /*depth*/, int /*err*/) { return WalkAction::Continue; }
};

// Which entries' statuses the visitor reads. Announced, they can be asked for ahead, a batch of
// a directory's entries at a time (on Linux through io_uring), instead of one system call
// each, with directories listed ahead so that the answers are in by the time the walk gets
// there (see WalkOptions::read_ahead); an unannounced status() still works, one call at a time.
enum class StatusNeeds : uint8_t {
  OnDemand,        // only some, decided entry by entry
  NonDirectories,  // every entry the listing does not type as a directory
  All,             // every entry
};

struct WalkOptions {
  // Deepest level yielded; directories at this level are not entered. Nothing means no limit.
  std::optional<size_t> max_depth;
  // Whether a root that is a symbolic link is followed. Removal turns this off, so that a root
  // swapped for a link after it was checked is only ever unlinked, never entered.
  bool follow_root = true;
  StatusNeeds statuses = StatusNeeds::OnDemand;
  // Whether this walk reads the statuses it announced ahead, in batches, by default (each walk
  // chooses by measurement); BRIMLOCK_IO_URING=1 makes every announcing walk do so, =0 none.
  bool read_ahead = false;
};

// Walks `root` depth-first, calling the visitor as described above. Never throws.
void walk(const std::filesystem::path& root, const WalkOptions& options, WalkVisitor& visitor);

// Walks what the directory open on `dir_fd` holds, as the walk that met that directory (at
// `path`, `depth`) would have: neither enter() nor leave() is called for the directory itself.
// Takes `dir_fd` over and closes it. This is how a walk hands a subtree to another thread.
void walk_contents(int dir_fd, std::string path, size_t depth, const WalkOptions& options, WalkVisitor& visitor);

// A visitor from two callables, for short walks: `enter` is required, `leave` optional.
template <typename Enter, typename Leave = std::nullptr_t>
class FnVisitor final : public WalkVisitor {
 public:
  explicit FnVisitor(Enter enter, Leave leave = nullptr) : enter_(std::move(enter)), leave_(std::move(leave)) {}
  WalkAction enter(const WalkEntry& e) override { return enter_(e); }
  WalkAction leave(const WalkEntry& e) override {
    if constexpr (std::is_same_v<Leave, std::nullptr_t>) {
      return WalkAction::Continue;
    } else {
      return leave_(e);
    }
  }

 private:
  Enter enter_;
  Leave leave_;
};

}  // namespace brimlock
