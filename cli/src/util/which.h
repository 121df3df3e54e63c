#pragma once
// Finding programs on the search path without starting anything: a tool counts as installed
// when an executable regular file of that name sits in one of the PATH directories.

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace brimlock {

// First executable regular file called `name` in the PATH directories read now; nullopt if none
// or if `name` contains '/'.
std::optional<std::filesystem::path> find_in_path(std::string_view name);

// Same lookup over an explicit PATH value; nullopt `path_list` (PATH unset) means the system's
// default search path.
std::optional<std::filesystem::path> find_in_path(std::string_view name,
                                                  std::optional<std::string_view> path_list);

// True when find_in_path(name) finds something.
bool is_installed(std::string_view name);

// The file a runner executes for argv[0]: a name with '/' as given, else the PATH match made
// absolute; the error is the OS text ("Permission denied" when only non-executables match).
Result<std::filesystem::path> resolve_program(std::string_view name,
                                              std::optional<std::string_view> path_list);

}  // namespace brimlock
