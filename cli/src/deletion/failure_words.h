#pragma once
// A failed move to the Trash or deletion in the words a person reads: "Could not move ~/.local
// to the Trash: it is on a read-only file system" instead of the system's "Invalid argument".
// The guarded removal keeps its own fixed texts (and refusals keep theirs); these phrases
// replace only the operating system's wording inside them.

#include <optional>
#include <string>
#include <string_view>

namespace brimlock {

// What went wrong, for choosing the words of an errno that means different things per step.
enum class FailedStep {
  MoveToTrash,  // renaming the item into the Trash
  Delete,       // unlinking the item or something inside it
};

// The errno as a plain phrase that completes "…: " — "it is on a read-only file system",
// "permission denied", "it no longer exists", "it is on another device than the Trash". EINVAL
// from a move into the Trash means the Trash lies inside the item ("the Trash is inside it").
// An errno without a phrase of its own reads as the system's text in lower case.
std::string errno_words(int err, FailedStep step);

// The errno whose system text ends `text` ("…: Read-only file system", "Permission denied
// (os error 13)"), if any. The Trash backends and the deletion report errors as text, so this
// is how their reason is recovered.
std::optional<int> errno_in_text(std::string_view text);

// `path` with the home folder written as "~" ("/home/me/.local" → "~/.local"); other paths as
// they are, invalid UTF-8 replaced.
std::string tilde_path(std::string_view path);

// Why a move to the Trash failed, from the Trash's error text, in words: the errno's phrase, or
// which part of the Trash could not be made or written with its phrase; nothing when the text
// names no step on the item or the Trash (a refused script, a tool that could not be started,
// an unresolvable parent keep their own texts).
std::optional<std::string> trash_failure_reason(std::string_view trash_error);

// "Could not move ~/.local to the Trash: <reason>" and "Could not delete ~/x: <reason>".
std::string could_not_move_to_trash(std::string_view path, std::string_view reason);
std::string could_not_delete(std::string_view path, std::string_view reason);

}  // namespace brimlock
