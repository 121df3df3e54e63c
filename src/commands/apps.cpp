// The application commands: the inventory, sizes, leftovers and moving an application to the
// Trash. Decode, call the core, encode.

#include "apps/apps.h"
#include "apps/leftovers.h"
#include "commands/commands.h"

namespace brimlock::commands {

namespace {

template <typename T>
Json json_list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

}  // namespace

void add_apps_commands(std::vector<Command>& t) {
  using K = CommandKind;
  // Listing walks every application and the searches walk what they find: all off the main
  // thread.
  t.push_back(make_command("list_apps", K::Pool, [](CallContext&) -> Result<Json> {
    auto apps = list_applications();
    if (!apps) return fail(apps.error());
    return json_list(*apps);
  }));
  t.push_back(make_command(
      "get_app_sizes", K::Pool,
      [](CallContext&, const std::string& app_name, const std::optional<std::string>& bundle_id) -> Result<Json> {
        return get_app_sizes(app_name, bundle_id).to_json();
      },
      arg<std::string>("appName"), arg<std::optional<std::string>>("bundleId")));
  t.push_back(make_command(
      "find_app_files", K::Pool,
      [](CallContext&, const std::string& app_name) -> Result<Json> {
        auto found = find_app_files(app_name);
        if (!found) return fail(found.error());
        return found->to_json();
      },
      arg<std::string>("appName")));
  t.push_back(make_command("find_remnants", K::Pool, [](CallContext&) -> Result<Json> {
    auto groups = find_remnants();
    if (!groups) return fail(groups.error());
    return json_list(*groups);
  }));
  // Measuring and moving whole folders of data: off the main thread.
  t.push_back(make_command(
      "trash_remnants", K::Pool,
      [](CallContext&, const std::vector<std::string>& paths) -> Result<Json> {
        auto moved = trash_remnants(paths);
        if (!moved) return fail(moved.error());
        return moved->to_json();
      },
      arg<std::vector<std::string>>("paths")));
  t.push_back(make_command(
      "trash_app", K::Main,
      [](CallContext&, const std::string& path) -> Result<Json> {
        if (auto s = trash_app(path); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<std::string>("path")));
}

}  // namespace brimlock::commands
