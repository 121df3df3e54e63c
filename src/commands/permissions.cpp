// The privacy permission commands: call the permission probes, encode.

#include "commands/commands.h"
#include "system/permissions.h"

namespace brimlock::commands {

void add_permissions_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command("check_full_disk_access", K::Main,
                           [](CallContext&) -> Result<Json> { return Json(check_full_disk_access()); }));
  t.push_back(make_command("open_full_disk_access_settings", K::Main,
                           [](CallContext&) { return open_full_disk_access_settings(); }));
  // Opening a protected folder can wait on the system's permission prompt: off the main thread.
  t.push_back(
      make_command("request_standard_folders", K::Pool, [](CallContext&) { return request_standard_folders(); }));
}

}  // namespace brimlock::commands
