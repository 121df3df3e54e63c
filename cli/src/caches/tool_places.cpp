/*
 * Builds the list of distinct folders a tool may use from its environment variables and default,
 * and sums the sizes of places that may nest. Both halves compare resolved paths: the list drops a
 * second name for a folder it holds, the total drops a place that another one contains. The disk
 * is consulted for links and existence, while sizes come from the caller.
 */
#include "caches/tool_places.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "util/paths.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

// The folder a path names, links resolved; the tidy text itself where it cannot be resolved.
std::string real_or_tidy(const std::string& path) {
  // realpath allocates its result when given a null buffer, so free must release it; a null
  // return, as for a missing path, selects the tidied text.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : tidy_path(path);
}

}  // namespace

std::optional<fs::path> env_folder(std::string_view var) {
  // A relative value is meaningless to the tool too (the XDG rule), so it is passed over.
  const char* value = std::getenv(std::string(var).c_str());
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(tidy_path(value));
}

void add_place(std::vector<fs::path>& places, const fs::path& place) {
  fs::path p(tidy_path(place.native()));
  // Comparing as written also catches repeats of a folder that does not exist, which the real-path
  // check below skips.
  if (std::any_of(places.begin(), places.end(), [&p](const fs::path& q) { return same_path(p, q); })) return;
  std::error_code ec;
  if (fs::exists(p, ec)) {
    const std::string real = real_or_tidy(p.native());
    for (const fs::path& q : places) {
      if (fs::exists(q, ec) && real_or_tidy(q.native()) == real) return;
    }
  }
  places.push_back(std::move(p));
}

std::vector<fs::path> tool_places(const fs::path& home, const ToolBase& base, std::string_view relative) {
  std::vector<fs::path> roots;
  for (std::string_view var : base.vars) {
    if (var.empty()) continue;
    if (auto folder = env_folder(var)) roots.push_back(std::move(*folder));
  }
  roots.push_back(base.fallback.empty() ? home : home / base.fallback);

  std::vector<fs::path> places;
  for (const fs::path& root : roots) add_place(places, relative.empty() ? root : root / relative);
  return places;
}

uint64_t count_once(std::span<const SizedPlace> places) {
  struct Place {
    std::string real;
    size_t depth;
    uint64_t size;
  };
  uint64_t total = 0;
  std::vector<Place> listed;
  for (const SizedPlace& p : places) {
    if (!p.path.starts_with('/')) {
      total += p.size;
      continue;
    }
    std::string real = real_or_tidy(p.path);
    // Taken before the next line moves the string away.
    const size_t depth = path_components(real).size();
    listed.push_back({std::move(real), depth, p.size});
  }
  // Outer places first, so an inner one always meets the place that already holds it.
  std::stable_sort(listed.begin(), listed.end(), [](const Place& a, const Place& b) { return a.depth < b.depth; });
  std::vector<const Place*> counted;
  // With /a of 10 bytes, /a/b of 4 and /c of 3, /a/b is skipped and the total is 13. Of two equal
  // paths the stable sort keeps the first in front, so its size is the one counted.
  for (const Place& p : listed) {
    const bool inside = std::any_of(counted.begin(), counted.end(), [&p](const Place* c) {
      return path_starts_with(std::string_view(p.real), std::string_view(c->real));
    });
    if (inside) continue;
    counted.push_back(&p);
    total += p.size;
  }
  return total;
}

uint64_t counted_total(std::span<const DevToolCachePath* const> entries) {
  std::vector<SizedPlace> places;
  places.reserve(entries.size());
  for (const DevToolCachePath* e : entries) places.push_back({e->path, e->size_bytes});
  return count_once(places);
}

}  // namespace brimlock
