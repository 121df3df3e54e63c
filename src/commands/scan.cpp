// The artifact catalogue and scan commands: decode, call the core, encode.

#include "artifacts/catalogue.h"
#include "commands/commands.h"
#include "artifacts/scan.h"

namespace brimlock::commands {

// Registers the artifact type listing as a Main command and both scans as Pool commands, so a long
// scan does not hold up the Main commands, which run one at a time. An empty catalogue answers an
// empty array, not null.
void add_scan_commands(std::vector<Command>& t) {
  t.push_back(make_command("get_dev_artifact_types", CommandKind::Main, [](CallContext&) -> Result<Json> {
    Json rows = Json::array();
    for (const auto& row : dev_artifact_types()) rows.push_back(row);
    return rows;
  }));
  t.push_back(make_command(
      "scan_path", CommandKind::Pool, [](CallContext&, const std::string& path) { return scan_path(path); },
      arg<std::string>("path")));
  t.push_back(make_command("scan_dev", CommandKind::Pool, [](CallContext&) { return scan_dev(); }));
}

}  // namespace brimlock::commands
