#pragma once
// Two rules the developer tool and model store tables share: where a tool keeps a folder when
// its own environment variable may move it, and a total that counts a byte once where listed
// places nest (an override equal to the default, a store inside another tool's folder).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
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

// Appends `place` unless the list already names it: compared as written (tidily), and by real
// path where both exist, so a link to a listed folder (~/Android/Sdk -> the folder
// ANDROID_HOME names) is not listed a second time with the same bytes.
void add_place(std::vector<std::filesystem::path>& places, const std::filesystem::path& place);

// The candidate folders of `base` joined with `relative` (empty: the base itself), variables
// first, each written tidily and listed once. Every one is a place the tool may have used: a
// variable set later leaves what was stored before in the default place, still taking space.
std::vector<std::filesystem::path> tool_places(const std::filesystem::path& home, const ToolBase& base,
                                               std::string_view relative = {});

// A listed place and the bytes its walk counted.
struct SizedPlace {
  std::string path;
  uint64_t size = 0;
};

// The rule for totals over listed places that may nest, where each place was measured through
// its start path (a link followed): the sum of the sizes where a place that is, or lies inside,
// another listed place adds nothing — that place's walk counted it. Places are compared by
// real path, links resolved (the walk follows its start path but no link below it, so what a
// link inside a listed folder leads to still counts on its own). Entries that are not paths
// ("docker://images") count as they are. (The system caches list items measured without
// following a link, so they compare items as written.)
uint64_t count_once(std::span<const SizedPlace> places);

// count_once over tool entries.
uint64_t counted_total(std::span<const DevToolCachePath* const> entries);

}  // namespace brimlock
