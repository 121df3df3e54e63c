#pragma once
// The web front end compiled into the executable.

#include <cstddef>
#include <string_view>

namespace brimlock {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-1a2b.js"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string_view data;
};

// The asset at `path`, or nullptr.
const EmbeddedAsset* find_asset(std::string_view path);
size_t asset_count();

}  // namespace brimlock
