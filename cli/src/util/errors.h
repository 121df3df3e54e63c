#pragma once
// Operating-system errors as user-facing text, in one place so that every message reads alike.

#include <filesystem>
#include <string>
#include <string_view>

namespace brimlock {

// The system's text for an errno value ("Permission denied"). Safe from any thread.
std::string os_error_text(int err);

// The system's text with its number, as removal failures report it:
// "Permission denied (os error 13)".
std::string os_error_with_code(int err);

// A failed step on a path: "<step> <path>: <system text>", the path as UTF-8 text.
std::string path_error(std::string_view step, const std::filesystem::path& path, int err);

}  // namespace brimlock
