#pragma once
// The web front end compiled into the executable.

#include <cstddef>
#include <string_view>

namespace brimlock {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-1a2b.js"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string_view data;
  // Compressed once at build time (empty where compressing does not pay), so serving a page
  // costs no compression work per request.
  std::string_view gzip;
  std::string_view brotli;
  std::string_view etag;  // a quoted hash of `data`
};

// The asset at `path`, or nullptr.
const EmbeddedAsset* find_asset(std::string_view path);
size_t asset_count();

}  // namespace brimlock
