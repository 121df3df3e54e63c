// The project folder commands: archive settings, status and listing, and the folders a first
// run suggests. Decode, call the core, encode.

#include "commands/commands.h"
#include "projects/archive.h"
#include "projects/archive_settings.h"
#include "projects/git_ops.h"
#include "projects/inventory.h"
#include "projects/suggestions.h"
#include "util/home.h"

namespace brimlock {

// Must be declared before add_projects_commands uses arg<ArchiveConfig>. The keys inside the
// record are snake_case, while the argument that carries it is camelCase: {"archiveConfig":
// {"scan_batch_size": 20, ...}}.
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

// The rows bring the core's different results to one form: a failure becomes fail() with the
// core's error, a list becomes an array of encoded records, and success with nothing to tell
// becomes null. Keep to this when adding a row, since callers tell the cases apart by it.
void add_projects_commands(std::vector<Command>& t) {
  using K = CommandKind;
  // Listing reads two levels and sizing walks whole trees: both off the main thread, and the
  // screen runs several size calls at once.
  t.push_back(make_command("list_projects", K::Pool, [](CallContext&) -> Result<Json> {
    auto list = list_projects();
    if (!list) return fail(list.error());
    // An empty list is answered as [] because out starts as an array; only a failed listing is an
    // error.
    Json out = Json::array();
    for (const auto& p : *list) out.push_back(p.to_json());
    return out;
  }));
  t.push_back(make_command("list_projects_tree", K::Pool, [](CallContext&) -> Result<Json> {
    auto tree = list_projects_tree();
    if (!tree) return fail(tree.error());
    Json out = Json::array();
    for (const auto& e : *tree) out.push_back(e.to_json());
    return out;
  }));
  // Works in two steps: the outer lambda captures nothing and can be copied into any row, and
  // calling it with a context makes the sink that forwards events to that context's bus. The sink
  // holds ctx by reference, so it is valid only while that call's context lives and must not be
  // kept beyond it.
  const auto emitter = [](CallContext& ctx) {
    return [&ctx](std::string_view event, const Json& payload) { ctx.events.emit(event, payload); };
  };
  // Success answers null, so the size is not in the reply; what the core reports goes out as
  // events through the sink, and a caller has to listen for them.
  t.push_back(make_command(
      "calculate_project_size", K::Pool,
      [emitter](CallContext& ctx, const std::string& path) -> Result<Json> {
        if (auto s = calculate_project_size(path, emitter(ctx)); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<std::string>("path")));
  t.push_back(make_command(
      "calculate_group_size", K::Pool,
      [emitter](CallContext& ctx, const std::string& path) -> Result<Json> {
        if (auto s = calculate_group_size(path, emitter(ctx)); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<std::string>("path")));
  // Git runs wait on child processes (a push on the network): on the blocking pool, several at
  // once for the screen's status pass.
  t.push_back(make_command(
      "check_git_status", K::Pool,
      [emitter](CallContext& ctx, const std::string& path) -> Result<Json> {
        if (auto s = check_git_status(path, emitter(ctx)); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<std::string>("path")));
  // Answers the hash itself as a bare JSON value, where push_project answers null.
  t.push_back(make_command(
      "auto_commit_project", K::Pool,
      [](CallContext&, const std::string& path) -> Result<Json> {
        auto hash = auto_commit_project(path);
        if (!hash) return fail(hash.error());
        return Json(*hash);
      },
      arg<std::string>("path")));
  t.push_back(make_command(
      "push_project", K::Pool,
      [](CallContext&, const std::string& path, const std::string& remote) -> Result<Json> {
        if (auto s = push_project(path, remote); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<std::string>("path"), arg<std::string>("remote")));
  // Takes no remote, unlike push_project, and answers one record for each result the core returns.
  // The command fails only when the core's call as a whole does.
  t.push_back(make_command(
      "push_project_all", K::Pool,
      [](CallContext&, const std::string& path) -> Result<Json> {
        auto results = push_project_all(path);
        if (!results) return fail(results.error());
        Json out = Json::array();
        for (const auto& r : *results) out.push_back(r.to_json());
        return out;
      },
      arg<std::string>("path")));
  // The command name is what callers send; the work is done by open_project_folder, and success is
  // answered with null.
  t.push_back(make_command(
      "open_project_in_finder", K::Task,
      [](CallContext&, const std::string& path) -> Result<Json> {
        if (auto s = open_project_folder(path); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<std::string>("path")));
  // There is no dryRun argument as on the cleaning commands: a call goes straight to
  // delete_project.
  t.push_back(make_command(
      "delete_project", K::Task,
      [](CallContext&, const std::string& path) -> Result<Json> {
        if (auto s = delete_project(path); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<std::string>("path")));
  // Each call works through its projects one after another on one blocking worker.
  t.push_back(make_command(
      "archive_projects", K::Pool,
      [emitter](CallContext& ctx, const std::vector<std::string>& paths) -> Result<Json> {
        auto done = archive_projects(paths, emitter(ctx));
        if (!done) return fail(done.error());
        return Json(*done);
      },
      arg<std::vector<std::string>>("paths")));
  // The argument is named archivedPaths here, though the lambda calls it paths; archive_projects
  // takes its list as paths, so the two commands do not accept the same argument object.
  t.push_back(make_command(
      "restore_projects", K::Pool,
      [emitter](CallContext& ctx, const std::vector<std::string>& paths) -> Result<Json> {
        auto done = restore_projects(paths, emitter(ctx));
        if (!done) return fail(done.error());
        return Json(*done);
      },
      arg<std::vector<std::string>>("archivedPaths")));
  // The settings are encoded by the free function archive_config_json, so a change to the record's
  // keys has to be matched in the decoder above.
  t.push_back(make_command("get_archive_config", K::Task, [](CallContext&) -> Result<Json> {
    auto c = get_archive_config();
    if (!c) return fail(c.error());
    return archive_config_json(*c);
  }));
  t.push_back(make_command(
      "save_archive_config", K::Task,
      [](CallContext&, const ArchiveConfig& config) -> Result<Json> {
        if (auto s = save_archive_config(config); !s) return fail(s.error());
        return Json(nullptr);
      },
      arg<ArchiveConfig>("archiveConfig")));
  t.push_back(make_command("get_archive_status", K::Task, [](CallContext&) -> Result<Json> {
    auto s = get_archive_status();
    if (!s) return fail(s.error());
    return s->to_json();
  }));
  // A bounded walk of the home folder: on the blocking pool, never holding the main thread.
  t.push_back(make_command("suggest_project_dirs", K::Pool, [](CallContext&) -> Result<Json> {
    Json out = Json::array();
    // Without a home folder the loop is skipped and the answer is an empty array, not an error, so
    // the caller simply gets no suggestions.
    if (auto home = home_dir()) {
      for (const auto& s : suggest_project_dirs(*home)) out.push_back(s.to_json());
    }
    return out;
  }));
  t.push_back(make_command("list_archived_projects", K::Task, [](CallContext&) -> Result<Json> {
    auto list = list_archived_projects();
    if (!list) return fail(list.error());
    Json out = Json::array();
    for (const auto& e : *list) out.push_back(e.to_json());
    return out;
  }));
}

}  // namespace commands
}  // namespace brimlock
