#include "app/desktop_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/executable.h"
#include "platform/platform.h"

namespace brimlock {

Result<std::filesystem::path> find_desktop_module(const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  // Beside the executable in a build tree; in an installed tree, where the install puts it
  // relative to the executable's folder ("../lib/brimlock"), so any prefix works.
  const std::filesystem::path places[] = {folder / BRIMLOCK_DESKTOP_MODULE,
                                          (folder / BRIMLOCK_MODULE_FROM_BIN / BRIMLOCK_DESKTOP_MODULE).lexically_normal()};
  std::error_code ec;
  for (const auto& place : places) {
    if (std::filesystem::is_regular_file(place, ec)) return place;
  }
  return fail("no " + std::string(BRIMLOCK_DESKTOP_MODULE) + " in " + places[0].parent_path().string() + " or " +
              places[1].parent_path().string());
}

bool display_available() { return platform().has_graphical_session(); }

Result<int> run_desktop_module(std::vector<Command> table, DesktopStart start) {
  auto executable = running_executable();
  if (!executable) return fail(executable.error());
  auto found = find_desktop_module(*executable);
  if (!found) return fail(found.error());
  const std::filesystem::path& module = *found;
  // Kept loaded for the life of the process: the window runs until the process ends.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail(why ? why : "cannot load " + module.string());
  }
  using Entry = int (*)(std::vector<Command>*, const DesktopStart*);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kDesktopEntryPoint));
  if (!entry) return fail(module.string() + " has no entry point " + kDesktopEntryPoint);
  return entry(&table, &start);
}

}  // namespace brimlock
