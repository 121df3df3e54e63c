#include "deletion/deletion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "config/keep_list.h"
#include "deletion/failure_words.h"
#include "platform/platform.h"
#include "platform/trash.h"
#include "util/dir_size.h"
#include "util/home.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/walk.h"
#include "util/errors.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

// The user's home for protection: HOME when set and not empty, else the user database's entry;
// resolved when it can be, used as found when it cannot.
std::optional<fs::path> protected_home() {
  auto home = os_home_dir();
  if (!home) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(home->c_str(), nullptr), &std::free);
  return real ? fs::path(real.get()) : *home;
}

// A device node, socket or FIFO: removing one breaks whatever reads or listens there (a
// recreated /dev/null is an ordinary file every program then writes into).
bool is_special_file(mode_t mode) {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISSOCK(mode) || S_ISFIFO(mode);
}

}  // namespace

bool is_system_location(const fs::path& resolved) {
  const std::string_view r(resolved.native());
  const auto folders = platform().system_folders();
  // The nearest listed folder at or above the path decides: an open folder inside a closed one
  // stays cleanable.
  const SystemFolder* nearest = nullptr;
  for (const SystemFolder& f : folders) {
    if (path_starts_with(r, f.path) && (!nearest || f.path.size() > nearest->path.size())) nearest = &f;
  }
  if (nearest && !nearest->open) return true;
  // A folder above a system folder would take it along, even from within an open one.
  return std::any_of(folders.begin(), folders.end(),
                     [&](const SystemFolder& f) { return !f.open && lies_below(f.path, r); });
}

Status check_not_system(std::string_view given) {
  if (given.empty()) return {};
  // "link/" names the link itself, as the removal does.
  const std::string path = tidy_path(given);
  std::optional<fs::path> resolved;
  if (std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free); real) {
    resolved = fs::path(real.get());
  }
  // Where it leads (a link in the home to /etc/passwd) and where it is itself (a link inside
  // /etc, which the removal would take out of /etc).
  auto location = trash::item_location(path);
  for (const fs::path* p : {resolved ? &*resolved : nullptr, location ? &*location : nullptr}) {
    if (p && is_system_location(*p)) return fail("refusing to delete " + path_text(*p) + ": system folder");
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && is_special_file(st.st_mode)) {
    return fail("refusing to delete " + (resolved ? path_text(*resolved) : lossy_utf8(given)) + ": not a file or folder");
  }
  return {};
}

Result<std::string> check_deletion_allowed(std::string_view path) {
  if (path.empty()) return fail("refusing to delete an empty path");
  const std::string given(path);
  std::unique_ptr<char, decltype(&std::free)> real(realpath(given.c_str(), nullptr), &std::free);
  if (!real) {
    return fail("refusing to delete " + lossy_utf8(path) + ": cannot resolve real path: " + os_error_text(errno));
  }
  const fs::path resolved(real.get());
  const std::string shown = path_text(resolved);
  if (resolved == resolved.root_path()) return fail("refusing to delete filesystem root " + shown);

  const Platform& os = platform();
  if (os.is_volume_root(resolved)) return fail("refusing to delete volume root " + shown);

  auto home = protected_home();
  auto refuse_if_covers = [&](const fs::path& candidate) -> Status {
    const std::string_view c(candidate.native());
    auto covers = [&](std::string_view p) { return path_starts_with(p, c); };
    for (std::string_view p : os.protected_paths()) {
      if (covers(p)) return fail("refusing to delete " + path_text(candidate) + ": it is or contains the protected path " + lossy_utf8(p));
    }
    if (home && covers(home->native())) {
      return fail("refusing to delete " + path_text(candidate) + ": it is or contains the protected path " + path_text(*home));
    }
    return {};
  };
  if (auto ok = refuse_if_covers(resolved); !ok) return fail(ok.error());
  // The removal acts on the path as given, so a link is removed as the link: the link's own
  // location must pass too. Without this, /etc on macOS (a link into /private) or /lib on a
  // merged-/usr Linux would pass, because what they point to lies inside a protected folder.
  if (auto location = trash::item_location(path); location && *location != resolved) {
    if (auto ok = refuse_if_covers(*location); !ok) return fail(ok.error());
  }
  if (auto ok = check_not_system(path); !ok) return fail(ok.error());
  return resolved.native();
}

Status move_to_trash(const std::vector<std::string>& paths) { return platform().move_to_trash(paths); }

Status remove_permanently(std::string_view path, std::string* failed_path) {
  // Post-order over the one walker: files and links are unlinked as they are met, directories
  // once their contents are gone. The walker opens every directory relative to its parent with
  // O_NOFOLLOW, and the root is not followed either, so a link anywhere — even one swapped in
  // while this runs — is only ever unlinked itself.
  struct Remover final : WalkVisitor {
    int first_error = 0;
    std::string first_path;
    void note(int err, std::string_view path) {
      if (first_error != 0) return;
      first_error = err;
      first_path = path;
    }
    WalkAction enter(const WalkEntry& e) override {
      if (e.type != EntryType::Directory && unlinkat(e.parent_fd(), e.name.data(), 0) != 0) note(errno, e.path);
      return WalkAction::Continue;
    }
    WalkAction leave(const WalkEntry& e) override {
      if (unlinkat(e.parent_fd(), e.name.data(), AT_REMOVEDIR) != 0) note(errno, e.path);
      return WalkAction::Continue;
    }
    WalkAction error(std::string_view path, size_t, int err) override {
      note(err, path);
      return WalkAction::Continue;
    }
  } remover;
  // Tidied first: "link/" would make the system follow the link and empty what it points to.
  walk(fs::path(tidy_path(path)), WalkOptions{.max_depth = std::nullopt, .follow_root = false}, remover);
  if (remover.first_error != 0) {
    if (failed_path) *failed_path = remover.first_path;
    return fail(os_error_with_code(remover.first_error));
  }
  return {};
}

namespace {

std::mutex& listener_mutex() {
  static std::mutex m;
  return m;
}

std::function<void(std::string_view)>& removal_listener() {
  static std::function<void(std::string_view)> listener;
  return listener;
}

void tell_removed(std::string_view path) {
  std::function<void(std::string_view)> listener;
  {
    std::lock_guard lock(listener_mutex());
    listener = removal_listener();
  }
  if (listener) listener(path);
}

}  // namespace

void on_removed(std::function<void(std::string_view)> listener) {
  std::lock_guard lock(listener_mutex());
  removal_listener() = std::move(listener);
}

Status check_not_kept(std::string_view path) {
  const auto conflict = keep_conflict(path, kept_places());
  if (!conflict) return {};
  const std::string shown = lossy_utf8(tidy_path(path));
  if (conflict->kind == KeepConflict::Kept) return fail("refusing to delete " + shown + ": on the keep list");
  return fail("refusing to delete " + shown + ": holds " + lossy_utf8(conflict->kept) + ", which is on the keep list");
}

namespace {


// Brimlock's own settings folder lies in the home like anything else, but a clean must never
// take it (and the keep list with it).
Status check_not_settings(std::string_view path) {
  auto settings = config_dir();
  if (!settings || !same_path(std::string_view(own_place(path)), real_or_tidy(settings->native()))) return {};
  return fail("refusing to delete " + lossy_utf8(tidy_path(path)) + ": it holds Brimlock's settings");
}

std::unexpected<RemovalFailure> refused(std::string text) { return std::unexpected(RemovalFailure{std::move(text), {}}); }

std::expected<void, RemovalFailure> remove_checked_explained(std::string_view given, const RemoveOptions& options) {
  // A dry run reports what a run would attempt, and refusing most things is the real run's
  // answer; but a preview that lists /etc/passwd or /dev/null as removable is already wrong.
  if (options.dry_run) {
    if (auto ours = check_not_system(given); !ours) return refused(ours.error());
    if (auto ours = check_not_settings(given); !ours) return refused(ours.error());
    if (options.honour_keep) {
      if (auto free = check_not_kept(given); !free) return refused(free.error());
    }
    return {};
  }
  // One spelling from here on, so that the check and the removal act on the same thing: the
  // link itself for "link/" or "link/.", never what it points to.
  const std::string tidy = tidy_path(given);
  const std::string_view path = tidy;
  if (auto allowed = check_deletion_allowed(path); !allowed) return refused(allowed.error());
  if (auto ours = check_not_settings(path); !ours) return refused(ours.error());
  if (options.honour_keep) {
    if (auto free = check_not_kept(path); !free) return refused(free.error());
  }
  if (options.use_trash) {
    if (auto moved = move_to_trash({std::string(path)}); !moved) {
      // The Trash reports the system's error as text ("…: Invalid argument"); a person reads
      // why in words, and the Trash's own texts (a refused script) stay as they are.
      const auto reason = trash_failure_reason(moved.error());
      RemovalFailure failure{"Failed to move " + lossy_utf8(path) + " to Trash: " + reason.value_or(moved.error()), {}};
      if (reason) failure.sentence = could_not_move_to_trash(path, *reason);
      return std::unexpected(std::move(failure));
    }
    tell_removed(path);
    return {};
  }
  std::string failed_at;
  if (auto removed = remove_permanently(path, &failed_at); !removed) {
    RemovalFailure failure{removed.error(), {}};
    if (auto err = errno_in_text(removed.error())) {
      std::string reason = errno_words(*err, FailedStep::Delete);
      // Something inside it could not go: say what, since the item itself is partly gone.
      if (!failed_at.empty() && !same_path(std::string_view(failed_at), path)) reason += " (" + tilde_path(failed_at) + ")";
      failure.sentence = could_not_delete(path, reason);
    }
    return std::unexpected(std::move(failure));
  }
  tell_removed(path);
  return {};
}

}  // namespace

Status remove_checked(std::string_view given, const RemoveOptions& options) {
  if (auto removed = remove_checked_explained(given, options); !removed) return fail(removed.error().text);
  return {};
}

std::expected<uint64_t, RemovalFailure> remove_path_explained(std::string_view given, const RemoveOptions& options) {
  const std::string p = tidy_path(given);
  const std::string_view path = p;
  // Refused before measured: walking all of / or /proc only to refuse it would take minutes.
  if (options.dry_run) {
    if (auto ours = check_not_system(path); !ours) return refused(ours.error());
  } else if (auto allowed = check_deletion_allowed(path); !allowed) {
    return refused(allowed.error());
  }
  if (auto ours = check_not_settings(path); !ours) return refused(ours.error());
  if (options.honour_keep) {
    if (auto free = check_not_kept(path); !free) return refused(free.error());
  }
  const uint64_t counted = removal_size(p).value_or(0);
  if (auto removed = remove_checked_explained(path, options); !removed) return std::unexpected(removed.error());
  return counted;
}

Result<uint64_t> remove_path(std::string_view given, const RemoveOptions& options) {
  auto removed = remove_path_explained(given, options);
  if (!removed) return fail(removed.error().text);
  return *removed;
}

}  // namespace brimlock
