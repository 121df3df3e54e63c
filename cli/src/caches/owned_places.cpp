/*
 * Flattens the folders of the package, developer tool and AI model tables and the browser cache
 * roots into one list, which the overlap test takes as an argument so that one list can serve many
 * candidates.
 */
#include "caches/owned_places.h"

#include "caches/ai_models/ai_models.h"
#include "caches/devtools/devtools.h"
#include "caches/packages/packages.h"
#include "caches/system/system_cache.h"
#include "platform/platform.h"
#include "util/home.h"
#include "util/paths.h"

namespace brimlock {

namespace fs = std::filesystem;

std::vector<fs::path> owned_cache_places() {
  std::vector<fs::path> out;
  const PlatformKind os = platform().kind();
  // Without a home folder only the browser roots are listed.
  if (const auto home = home_dir()) {
    for (auto& p : package_cache_places(*home)) out.push_back(std::move(p));
    for (const DevToolLocation& row : dev_tool_locations()) {
      // The table holds both platforms' rows, while package_cache_places filters its own.
      if (!applies_on(row.platforms, os)) continue;
      for (auto& p : location_places(*home, row)) out.push_back(std::move(p));
    }
    for (AiTool tool : ai_tools(os)) {
      for (auto& p : ai_store_places(*home, tool)) out.push_back(std::move(p));
    }
  }
  for (const std::string& p : category_roots(SystemCategory::BrowserCaches)) out.emplace_back(p);
  // The overlap test compares these strings without tidying them again.
  for (fs::path& p : out) p = fs::path(tidy_path(p.native()));
  return out;
}

namespace {

// Either direction counts: with ~/.cache/pip owned, both ~/.cache and ~/.cache/pip/http match.
bool nested(std::string_view a, std::string_view b) { return path_starts_with(a, b) || path_starts_with(b, a); }

}  // namespace

bool overlaps_owned_place(const std::string& path, const std::vector<fs::path>& owned) {
  const std::string tidy = tidy_path(path);
  const std::string real = real_or_tidy(path);
  for (const fs::path& place : owned) {
    // Real paths catch a place reached through a symbolic link.
    if (nested(tidy, place.native()) || nested(real, real_or_tidy(place.native()))) return true;
  }
  return false;
}

}  // namespace brimlock
