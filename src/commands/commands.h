/*
 * Declares one registration function per command group, all with the same shape: each takes the
 * caller's vector by reference and returns nothing. command_table() calls them in the order they
 * are declared here, so a new group needs both a declaration here and a call there.
 */
#pragma once
// Each command group adds its rows to the command table.

#include <vector>

#include "shell/dispatcher.h"

namespace brimlock::commands {

void add_config_commands(std::vector<Command>& table);
void add_scan_commands(std::vector<Command>& table);
void add_clean_commands(std::vector<Command>& table);
void add_system_commands(std::vector<Command>& table);
void add_system_cache_commands(std::vector<Command>& table);
void add_permissions_commands(std::vector<Command>& table);
void add_devtools_commands(std::vector<Command>& table);
void add_ai_models_commands(std::vector<Command>& table);
void add_packages_commands(std::vector<Command>& table);
void add_usage_commands(std::vector<Command>& table);
void add_recipes_commands(std::vector<Command>& table);
void add_schedule_commands(std::vector<Command>& table);
void add_projects_commands(std::vector<Command>& table);
void add_apps_commands(std::vector<Command>& table);

}  // namespace brimlock::commands
