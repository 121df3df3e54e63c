#include "deletion/failure_words.h"

#include <cerrno>
#include <string>

#include "util/errors.h"
#include "util/home.h"
#include "util/paths.h"
#include "util/text.h"

namespace brimlock {

namespace {

std::string lower_first(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// How the Linux Trash names the step that failed, before the path and the system's text.
constexpr std::string_view kMakeTrash = "cannot create the trash directory ";
constexpr std::string_view kWriteInfo = "cannot write ";
constexpr std::string_view kMoveIn = "cannot move into the trash ";
constexpr std::string_view kLookAt = "cannot trash ";

// errno values stop well below this on every system we build for.
constexpr int kLastErrno = 200;

}  // namespace

std::string errno_words(int err, FailedStep step) {
  switch (err) {
    case EROFS: return "it is on a read-only file system";
    case EACCES: return "permission denied";
    case EPERM: return "the system does not permit it (it may be locked or protected)";
    case ENOENT: return "it no longer exists";
    case EXDEV: return "it is on another device than the Trash";
    case EBUSY: return "it is in use (a mount point or an open volume)";
    case ETXTBSY: return "it is a program that is running";
    case ENOSPC: return "there is no space left on the device";
    case EDQUOT: return "the disk quota is used up";
    case ENOTDIR: return "a part of its path is not a folder";
    case EISDIR: return "it is a folder";
    case ENOTEMPTY: return "the folder is not empty";
    case ELOOP: return "its path has too many symbolic links";
    case ENAMETOOLONG: return "its name is too long";
    case EIO: return "the disk reported an input/output error";
    case EMLINK: return "the folder holds too many links";
    case EEXIST: return "an item of that name is already there";
    case EINVAL:
      // rename() answers EINVAL for moving a folder into itself: the Trash lies inside it.
      if (step == FailedStep::MoveToTrash) return "the Trash is inside it";
      return "the system rejected the request (invalid argument)";
    default: return lower_first(os_error_text(err));
  }
}

std::optional<int> errno_in_text(std::string_view text) {
  // "… (os error 13)": the number is there.
  if (text.ends_with(")")) {
    const size_t open = text.rfind(" (os error ");
    if (open != std::string_view::npos) {
      const std::string_view digits = text.substr(open + 11, text.size() - open - 12);
      int value = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        if (c < '0' || c > '9') ok = false;
        else value = value * 10 + (c - '0');
      }
      if (ok) return value;
    }
  }
  // "…: <system text>": the longest system text that ends it, so that "Permission denied" is
  // not mistaken for a shorter text it happens to end with.
  std::optional<int> best;
  size_t best_len = 0;
  for (int e = 1; e < kLastErrno; ++e) {
    const std::string known = os_error_text(e);
    if (known.empty() || known.starts_with("Unknown error")) continue;
    if (known.size() <= best_len || !text.ends_with(known)) continue;
    const std::string_view before = text.substr(0, text.size() - known.size());
    if (!before.empty() && !before.ends_with(": ")) continue;
    best = e;
    best_len = known.size();
  }
  return best;
}

std::string tilde_path(std::string_view path) {
  const std::string text = lossy_utf8(path);
  for (const auto& home : {home_dir(), real_home_dir()}) {
    if (!home) continue;
    std::string h = path_text(*home);
    while (h.size() > 1 && h.ends_with('/')) h.pop_back();
    if (same_path(std::string_view(text), std::string_view(h))) return "~";
    if (lies_below(text, h) && text.starts_with(h + "/")) return "~" + text.substr(h.size());
  }
  return text;
}

std::optional<std::string> trash_failure_reason(std::string_view trash_error) {
  const auto err = errno_in_text(trash_error);
  if (!err) return std::nullopt;
  // The Trash names the step and its path between its lead-in and the system's text ("…Os
  // error: cannot create the trash directory /home/me/.local/share/Trash: Not a directory").
  // Only those steps are about the item or the Trash; a bare system text is about the tool
  // that could not be started (osascript), and stays as it is.
  const std::string system = os_error_text(*err);
  auto place_after = [&](std::string_view step) -> std::optional<std::string> {
    const size_t at = trash_error.find(step);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t from = at + step.size();
    if (trash_error.size() < system.size() + 2) return std::nullopt;
    const size_t to = trash_error.size() - system.size() - 2;
    if (to <= from) return std::nullopt;
    return tilde_path(trash_error.substr(from, to - from));
  };
  if (auto dir = place_after(kMakeTrash)) {
    // mkdir and the check after it answer ENOTDIR when a file sits there or above it.
    return "the Trash folder " + *dir + " could not be made: " +
           (*err == ENOTDIR ? std::string("a file is in the way") : errno_words(*err, FailedStep::Delete));
  }
  if (auto info = place_after(kWriteInfo)) {
    return "the Trash's record " + *info + " could not be written: " + errno_words(*err, FailedStep::Delete);
  }
  if (place_after(kMoveIn)) return errno_words(*err, FailedStep::MoveToTrash);
  if (place_after(kLookAt)) return errno_words(*err, FailedStep::Delete);
  return std::nullopt;
}

std::string could_not_move_to_trash(std::string_view path, std::string_view reason) {
  return "Could not move " + tilde_path(path) + " to the Trash: " + std::string(reason);
}

std::string could_not_delete(std::string_view path, std::string_view reason) {
  return "Could not delete " + tilde_path(path) + ": " + std::string(reason);
}

}  // namespace brimlock
