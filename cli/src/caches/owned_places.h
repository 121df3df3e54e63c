#pragma once
// The places that one cache screen lists as its own (Package Caches, Dev Tools, AI Models and
// the browser category of System Caches). The user cache folder holds many of them
// (~/.cache/pip, ~/.cache/huggingface, ~/.cache/google-chrome): the User Cache category leaves
// them to their screens, so no byte is offered twice and a User Cache clean never takes a
// downloaded model with it.

#include <filesystem>
#include <string>
#include <vector>

namespace brimlock {

// Every such place of the current platform and environment, whether it exists or not, each
// written tidily. Read-only; nothing is measured and no tool is started.
std::vector<std::filesystem::path> owned_cache_places();

// Whether `path` is one of `owned`, lies inside one or holds one; compared as written and,
// where both exist, by real path.
bool overlaps_owned_place(const std::string& path, const std::vector<std::filesystem::path>& owned);

}  // namespace brimlock
