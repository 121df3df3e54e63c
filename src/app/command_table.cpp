/*
 * Builds a fresh command table on each call by passing one vector through the add function of
 * every command group, so a group that is not called here contributes no commands.
 */
#include "app/command_table.h"

#include "commands/commands.h"

namespace brimlock {

std::vector<Command> command_table() {
  std::vector<Command> table;
  commands::add_config_commands(table);
  commands::add_scan_commands(table);
  commands::add_clean_commands(table);
  commands::add_system_commands(table);
  commands::add_system_cache_commands(table);
  commands::add_permissions_commands(table);
  commands::add_devtools_commands(table);
  commands::add_ai_models_commands(table);
  commands::add_packages_commands(table);
  commands::add_usage_commands(table);
  commands::add_recipes_commands(table);
  commands::add_schedule_commands(table);
  commands::add_projects_commands(table);
  commands::add_apps_commands(table);
  return table;
}

}  // namespace brimlock
