// The disk-usage commands: decode, call the core, encode. The cache of the last complete tree
// lives here, one for the process, from the first call to the end.

#include "commands/commands.h"
#include "config/config.h"
#include "deletion/deletion.h"
#include "platform/schedule_agent.h"
#include "platform/platform.h"
#include "usage/explorer.h"
#include "usage/usage_scan.h"

namespace brimlock::commands {

namespace {

Json home_trash_dir() {
  auto dir = platform().home_trash_dir();
  if (!dir) return nullptr;
  return dir->native();
}

Json settings_dir_json() {
  auto dir = config_dir();
  if (!dir) return nullptr;
  return dir->native();
}

}  // namespace

namespace {

UsageCache& usage_cache() {
  static UsageCache& cache = []() -> UsageCache& {
    static UsageCache kept;
    // Whatever any clean removes leaves the kept tree at once: a folder opened after a clean
    // elsewhere never shows what is gone.
    on_removed([](std::string_view path) {
      if (!kept.foreign_origin(path)) kept.remove(path);
    });
    return kept;
  }();
  return cache;
}

}  // namespace

void add_usage_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command(
      "scan_usage", K::Pool,
      [](CallContext& ctx, const std::string& path, bool on_disk) {
        return scan_usage(usage_cache(), path, on_disk,
                          [&ctx](std::string_view event, const Json& payload) { ctx.events.emit(event, payload); });
      },
      arg<std::string>("path"), arg<bool>("onDisk")));
  t.push_back(make_command("cancel_usage_scan", K::Main, [](CallContext&) -> Status {
    cancel_usage_scans();
    return {};
  }));
  t.push_back(make_command(
      "get_usage_subtree", K::Main,
      [](CallContext&, const std::string& path) { return get_usage_subtree(usage_cache(), path); },
      arg<std::string>("path")));
  t.push_back(make_command(
      "trash_usage_item", K::Main,
      [](CallContext&, const std::string& path) { return trash_usage_item(usage_cache(), path); },
      arg<std::string>("path")));
  t.push_back(make_command(
      "reveal_in_finder", K::Main,
      [](CallContext&, const std::string& path) { return reveal_in_finder(usage_cache(), path); },
      arg<std::string>("path")));
  // A scan read from an ncdu export file (ncdu, gdu or Brimlock; gzip too) takes the cached
  // tree's place; sizes on disk unless `onDisk` is false.
  t.push_back(make_command(
      "import_usage_file", K::Pool,
      [](CallContext&, const std::string& path, const std::optional<bool>& on_disk) {
        return import_usage_file(usage_cache(), path, on_disk.value_or(true));
      },
      arg<std::string>("path"), arg<std::optional<bool>>("onDisk")));
  // The cached tree saved as an ncdu export file; an existing one only with `replace` true.
  t.push_back(make_command(
      "export_usage_file", K::Pool,
      [](CallContext&, const std::string& path, const std::optional<bool>& replace) -> Result<Json> {
        auto written = export_usage_file(usage_cache(), path, replace.value_or(false));
        if (!written) return fail(written.error());
        return Json{{"path", path}, {"entries", written->entries}};
      },
      arg<std::string>("path"), arg<std::optional<bool>>("replace")));
  // The words the pages use for this system's Trash and file manager.
  t.push_back(make_command("get_platform_info", K::Main, [](CallContext&) -> Result<Json> {
    const Platform& p = platform();
    const ScheduleAgent& agent = schedule_agent();
    return Json{{"platform", p.id()},
                {"trash_name", p.trash_name()},
                {"file_manager", p.file_manager_name()},
                {"schedule_agent", agent.description()},
                {"schedule_agent_label", agent.short_name()},
                {"schedule_file_label", agent.file_label()},
                // Places a page must not offer to move to the Trash: the Trash itself and the
                // app's own settings.
                {"trash_dir", home_trash_dir()},
                {"settings_dir", settings_dir_json()}};
  }));
}

}  // namespace brimlock::commands
