/*
 * Picks the backend; a BRIMLOCK_PLATFORM value other than exactly "macos" or "linux" falls through
 * to the build's own system.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <string_view>

namespace brimlock {

const Platform& platform() {
  if (const char* chosen = std::getenv("BRIMLOCK_PLATFORM")) {
    const std::string_view v(chosen);
    if (v == "macos") return macos_platform();
    if (v == "linux") return linux_platform();
  }
#ifdef __APPLE__
  return macos_platform();
#else
  return linux_platform();
#endif
}

}  // namespace brimlock
