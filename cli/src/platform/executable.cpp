#include "platform/executable.h"

#include <string>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <cstdint>
#endif

namespace brimlock {

namespace fs = std::filesystem;

Result<fs::path> running_executable([[maybe_unused]] const fs::path& proc_link) {
  std::error_code ec;
#ifdef __APPLE__
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return fail("Cannot find Brimlock's own executable");
  buf.resize(buf.find('\0') == std::string::npos ? buf.size() : buf.find('\0'));
  const fs::path found(buf);
#else
  const fs::path found = fs::read_symlink(proc_link, ec);
  if (ec) return fail("Cannot find Brimlock's own executable: " + ec.message());
#endif
  // The kernel keeps naming a program that was replaced or removed while it runs (with
  // " (deleted)" after it): nothing would start from that path.
  const fs::path real = fs::canonical(found, ec);
  if (ec || !fs::is_regular_file(real, ec)) {
    return fail("Cannot find Brimlock's own executable: " + found.string() + " no longer exists");
  }
  return real;
}

}  // namespace brimlock
