#include "app/desktop_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace brimlock {

namespace {

// The folder of the running executable, where the module is installed beside it.
Result<std::filesystem::path> executable_folder() {
#ifdef __APPLE__
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return fail("cannot find the executable");
  buf.resize(buf.find('\0') == std::string::npos ? buf.size() : buf.find('\0'));
  std::error_code ec;
  const auto real = std::filesystem::canonical(buf, ec);
  if (ec) return fail("cannot find the executable: " + ec.message());
  return real.parent_path();
#else
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the executable: " + ec.message());
  return exe.parent_path();
#endif
}

}  // namespace

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

Result<int> run_desktop_module(std::vector<Command> table) {
  auto folder = executable_folder();
  if (!folder) return fail(folder.error());
  const std::filesystem::path module = *folder / BRIMLOCK_DESKTOP_MODULE;
  // Kept loaded for the life of the process: the window runs until the process ends.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail(why ? why : "cannot load " + module.string());
  }
  using Entry = int (*)(std::vector<Command>*);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kDesktopEntryPoint));
  if (!entry) return fail(module.string() + " has no entry point " + kDesktopEntryPoint);
  return entry(&table);
}

}  // namespace brimlock
