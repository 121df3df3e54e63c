// The recipe commands: look a recipe up and run it with the options a screen's run implies.
// Main commands: one recipe at a time, in the order asked.

#include "commands/commands.h"
#include "recipes/recipes.h"

namespace brimlock::commands {

namespace {

Result<Json> run_and_encode(const std::string& id, bool dry_run) {
  auto r = run_recipe(id, CacheCleanOptions{.dry_run = dry_run, .verbose = false, .use_trash = true});
  if (!r) return fail(r.error());
  return r->to_json();
}

}  // namespace

void add_recipes_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command("list_recipes", K::Main, [](CallContext&) -> Result<Json> {
    Json all = Json::array();
    for (const auto& r : offered_recipes()) all.push_back(r.to_json());
    return all;
  }));
  t.push_back(make_command(
      "run_recipe_cmd", K::Main,
      [](CallContext&, const std::string& id, bool dry_run) { return run_and_encode(id, dry_run); },
      arg<std::string>("id"), arg<bool>("dryRun")));
  t.push_back(make_command(
      "estimate_recipe", K::Main, [](CallContext&, const std::string& id) { return run_and_encode(id, true); },
      arg<std::string>("id")));
}

}  // namespace brimlock::commands
