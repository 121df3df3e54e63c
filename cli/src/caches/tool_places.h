#pragma once
// Two rules the developer tool and model store tables share: where a tool keeps a folder when
// its own environment variable may move it, and a total that counts a byte once where listed
// places nest (an override equal to the default, a store inside another tool's folder).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "caches/records.h"

namespace brimlock {

// A folder a tool keeps: the folders its variables name (each one set to an absolute path, in
// order), then its default below the home folder. An empty `fallback` means the home folder.
struct ToolBase {
  std::array<std::string_view, 2> vars{};
  std::string_view fallback{};
};

// The folder an environment variable names when it is set to an absolute path, written tidily.
std::optional<std::filesystem::path> env_folder(std::string_view var);

// Appends `place` unless the list already names it (compared as written, tidily).
void add_place(std::vector<std::filesystem::path>& places, const std::filesystem::path& place);

// The candidate folders of `base` joined with `relative` (empty: the base itself), variables
// first, each written tidily and listed once. Every one is a place the tool may have used: a
// variable set later leaves what was stored before in the default place, still taking space.
std::vector<std::filesystem::path> tool_places(const std::filesystem::path& home, const ToolBase& base,
                                               std::string_view relative = {});

// The sum of the entries' sizes where an entry that is, or lies inside, another counted entry
// adds nothing (compared by real path, links resolved, so a link to a listed folder is seen
// through). Entries that are not paths ("docker://images") count as they are.
uint64_t counted_total(std::span<const DevToolCachePath* const> entries);

}  // namespace brimlock
