// The developer tool cache commands: decode, call the core, encode.

#include "commands/commands.h"
#include "caches/devtools/devtools.h"

namespace brimlock::commands {

// Only the full scan needs encoding here; the single-tool scan and the clean return the core's
// result directly, errors included. The clean takes its dry_run flag from the argument named
// dryRun, listed second to match the lambda's parameters.
void add_devtools_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command("scan_devtools", K::Pool, [](CallContext&) -> Result<Json> { return scan_devtools().to_json(); }));
  t.push_back(make_command(
      "scan_devtool", K::Pool, [](CallContext&, const std::string& tool) { return scan_devtool(tool); },
      arg<std::string>("tool")));
  t.push_back(make_command(
      "clean_devtool_cache", K::Pool,
      [](CallContext&, const std::string& path, bool dry_run) { return clean_devtool_cache(path, dry_run); },
      arg<std::string>("path"), arg<bool>("dryRun")));
}

}  // namespace brimlock::commands
