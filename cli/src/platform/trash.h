#pragma once
// Shared by the Trash backends: where an item really is, and the Trash error text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace brimlock::trash {

// The item's absolute path with its parent directory resolved to the real path and its own
// name kept, so that a link is trashed as the link. Fails (with the Trash error text) for a
// path without a parent or whose parent cannot be resolved.
Result<std::filesystem::path> item_location(std::string_view path);

// "Trash operation failed: …" texts.
std::string os_failure(std::string_view description, std::optional<int> exit_code = std::nullopt);
std::string no_parent(std::string_view path);
std::string unresolvable_parent(std::string_view path, std::string_view reason);

}  // namespace brimlock::trash
