// The package manager cache commands: decode, call the core, encode.

#include "commands/commands.h"
#include "caches/packages/packages.h"

namespace brimlock::commands {

void add_packages_commands(std::vector<Command>& t) {
  using K = CommandKind;
  // Every one of these walks cache folders or waits for a package tool, so none may hold up the
  // main thread.
  t.push_back(make_command("scan_packages", K::Pool, [](CallContext&) -> Result<Json> { return scan_packages().to_json(); }));
  t.push_back(make_command(
      "scan_package_manager", K::Pool,
      [](CallContext&, const std::string& manager) { return scan_package_manager(manager); },
      arg<std::string>("manager")));
  t.push_back(make_command("get_installed_package_managers", K::Pool,
                           [](CallContext&) -> Result<Json> { return Json(get_installed_package_managers()); }));
  t.push_back(make_command(
      "clean_package_cache", K::Pool,
      [](CallContext&, const std::string& path, bool dry_run) -> Result<Json> {
        return clean_package_cache(path, dry_run).to_json();
      },
      arg<std::string>("path"), arg<bool>("dryRun")));
}

}  // namespace brimlock::commands
