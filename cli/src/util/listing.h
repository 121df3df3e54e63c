#pragma once
// One level of a folder: its direct entries in the order the file system lists them, "." and
// ".." left out. For whole trees use the walker.

#include <dirent.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

// Calls `visit` with each entry's raw name and its d_type (DT_UNKNOWN where the file system
// does not say) until it answers false. False when the folder cannot be opened; an entry that
// cannot be read ends the listing like its end does.
bool for_each_entry(const std::filesystem::path& dir,
                    const std::function<bool(std::string_view name, unsigned char type)>& visit);

// The raw names of the folder's direct entries in listing order; the error is
// "<system text> (os error N)" when the folder cannot be opened or an entry cannot be read.
Result<std::vector<std::string>> list_names(const std::filesystem::path& dir);

// True when the folder can be opened for listing.
bool can_list(const std::filesystem::path& dir);

struct SubDirectory {
  std::string name;             // as text, invalid UTF-8 replaced
  std::filesystem::path path;   // dir / raw name
};

// The entries that are directories, links to directories included, in listing order.
std::vector<SubDirectory> list_subdirectories(const std::filesystem::path& dir);

}  // namespace brimlock
