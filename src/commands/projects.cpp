// The archive settings commands: decode, call the archive settings, encode.

#include "commands/commands.h"
#include "projects/archive_settings.h"

namespace brimlock {

template <>
struct ArgDecoder<ArchiveConfig> {
  static Result<ArchiveConfig> decode(const Json& v) {
    ArchiveConfig c;
    return RecordReader(v)
        .field("scan_batch_size", c.scan_batch_size)
        .field("clean_artifacts_before_archive", c.clean_artifacts_before_archive)
        .field("compress_to_zip", c.compress_to_zip)
        .finish(c);
  }
};

namespace commands {

void add_projects_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command("get_archive_config", K::Main, [](CallContext&) -> Result<Json> {
    auto c = get_archive_config();
    if (!c) return fail(c.error());
    return archive_config_json(*c);
  }));
  t.push_back(make_command(
      "save_archive_config", K::Main,
      [](CallContext&, const ArchiveConfig& config) -> Result<Json> {
        if (auto s = save_archive_config(config); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<ArchiveConfig>("archiveConfig")));
  t.push_back(make_command("get_archive_status", K::Main, [](CallContext&) -> Result<Json> {
    auto s = get_archive_status();
    if (!s) return fail(s.error());
    return s->to_json();
  }));
  t.push_back(make_command("list_archived_projects", K::Main, [](CallContext&) -> Result<Json> {
    auto list = list_archived_projects();
    if (!list) return fail(list.error());
    Json out = Json::array();
    for (const auto& e : *list) out.push_back(e.to_json());
    return out;
  }));
}

}  // namespace commands
}  // namespace brimlock
