#include "platform/executable.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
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
  // The kernel keeps naming a program that was replaced or removed while it runs, with
  // " (deleted)" after it: nothing would start from that path.
  const std::string text = found.native();
  constexpr std::string_view kDeleted = " (deleted)";
  const bool deleted = text.size() > kDeleted.size() && text.ends_with(kDeleted);
  struct stat st {};
  if (deleted || (::stat(text.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))) {
    return fail("Cannot find Brimlock's own executable: " + text + " no longer exists");
  }
  // Links resolved where the folders above can be read; a folder this user may not list (a
  // private parent of the program's folder) leaves the path as the system gave it, which the
  // kernel has resolved already on Linux.
  const fs::path real = fs::canonical(found, ec);
  return ec ? found : real;
}

}  // namespace brimlock
