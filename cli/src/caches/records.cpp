/*
 * Turns one measured cache location into a JSON object whose keys keep the order written here.
 */
#include "caches/records.h"

namespace brimlock {

nlohmann::ordered_json DevToolCachePath::to_json() const {
  return {{"path", path},
          {"size_bytes", size_bytes},
          {"description", description},
          {"category", category},
          {"safe_to_clean", safe_to_clean}};
}

}  // namespace brimlock
