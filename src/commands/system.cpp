// The volume commands: call the volume inventory, encode.

#include "commands/commands.h"
#include "system/volumes.h"

namespace brimlock::commands {

// Registers volume queries that take no arguments. Each lambda returns the inventory's result as
// it is and leaves the encoding to make_command, so a changed return type there changes what
// callers receive.
void add_system_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command("get_disk_info", K::Main, [](CallContext&) { return list_volumes(); }));
  t.push_back(make_command("get_user_disks", K::Main, [](CallContext&) { return user_disks(); }));
  t.push_back(make_command("get_free_space", K::Main, [](CallContext&) { return system_disk_required(); }));
  t.push_back(make_command("get_free_space_human", K::Main, [](CallContext&) { return system_free_space(); }));
}

}  // namespace brimlock::commands
