// The AI model store commands: decode, call the core, encode.

#include "caches/ai_models/ai_models.h"
#include "commands/commands.h"

namespace brimlock::commands {

// The full scan returns a record that is encoded here, while the other two pass the core's result
// on as it is. The arg entries stand in the order of the lambda's parameters, and their names,
// such as dryRun, are the ones callers use.
void add_ai_models_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command("scan_ai_models", K::Pool, [](CallContext&) -> Result<Json> { return scan_ai_models().to_json(); }));
  t.push_back(make_command(
      "scan_ai_tool", K::Pool, [](CallContext&, const std::string& tool) { return scan_ai_tool(tool); },
      arg<std::string>("tool")));
  t.push_back(make_command(
      "clean_ai_model_path", K::Pool,
      [](CallContext&, const std::string& path, bool dry_run) { return clean_ai_model_path(path, dry_run); },
      arg<std::string>("path"), arg<bool>("dryRun")));
}

}  // namespace brimlock::commands
