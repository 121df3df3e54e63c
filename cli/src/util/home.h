#pragma once
// The home-directory lookups. They differ on purpose: each caller needs a different answer when
// HOME is unset, empty or odd, and conflating them changes what the user sees.

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace brimlock {

// HOME, else the user database's entry for the current user; a value counts only when it is
// not empty, begins with "/" and is not "/" itself. Nothing when neither qualifies, and then
// every location relative to home counts as absent.
std::optional<std::filesystem::path> home_dir();

// The value of HOME exactly as set (a trailing slash included); "HOME is not set" when the
// variable is missing or is not valid UTF-8 text.
Result<std::string> home_env();

// The operating system's own lookup, as used for the configuration directory: HOME when it is
// set and not empty, else the user database's home for the current user.
std::optional<std::filesystem::path> os_home_dir();

// HOME exactly as set, even empty; nothing when the variable is unset.
std::optional<std::string> home_variable();

// home_dir() with every symbolic link resolved; nothing when it cannot be resolved.
std::optional<std::filesystem::path> real_home_dir();

}  // namespace brimlock
