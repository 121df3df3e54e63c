#pragma once
// Records the cache features share.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace brimlock {

// One measured cache location of a developer tool or model store.
struct DevToolCachePath {
  std::string path;
  uint64_t size_bytes = 0;
  std::string description;
  std::string category;
  bool safe_to_clean = false;

  nlohmann::ordered_json to_json() const;
};

}  // namespace brimlock
