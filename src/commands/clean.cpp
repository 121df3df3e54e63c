// The artifact cleaning commands: decode, call the core, encode; events go to the bus.

#include "artifacts/cleaning.h"
#include "commands/commands.h"

namespace brimlock::commands {

namespace {

CleanResult run_clean(CallContext& ctx, const std::vector<std::string>& paths, bool dry_run) {
  return clean_artifacts(paths, CleanRunOptions{.dry_run = dry_run},
                         [&ctx](std::string_view event, const Json& payload) { ctx.events.emit(event, payload); });
}

}  // namespace

void add_clean_commands(std::vector<Command>& t) {
  using K = CommandKind;
  using Paths = std::vector<std::string>;
  t.push_back(make_command(
      "estimate_cleanup", K::Pool,
      [](CallContext&, const Paths& paths) -> Result<Json> { return estimate_cleanup(paths).to_json(); },
      arg<Paths>("paths")));
  // Clean runs pause between items; task workers are added on demand, so a running clean never
  // holds up another command.
  t.push_back(make_command(
      "clean_artifacts", K::Task,
      [](CallContext& ctx, const Paths& paths, bool dry_run) -> Result<Json> {
        return run_clean(ctx, paths, dry_run).to_json();
      },
      arg<Paths>("paths"), arg<bool>("dryRun")));
  t.push_back(make_command(
      "clean_path", K::Task,
      [](CallContext& ctx, const std::string& path, bool dry_run) -> Result<Json> {
        return run_clean(ctx, {path}, dry_run).to_json();
      },
      arg<std::string>("path"), arg<bool>("dryRun")));
  t.push_back(make_command("cancel_cleanup", K::Main, [](CallContext&) -> Status {
    cancel_cleanup();
    return {};
  }));
  t.push_back(make_command("is_cleanup_cancelled", K::Main,
                           [](CallContext&) -> Result<Json> { return Json(is_cleanup_cancelled()); }));
}

}  // namespace brimlock::commands
