// The scheduled-cleanup commands: decode, call the schedule, encode. Main commands, so that
// an enable, a disable and a run never overlap within this process.

#include "commands/commands.h"
#include "recipes/schedule.h"

namespace brimlock {

// Teaches the argument decoder to read a ScheduleTasks record, then registers the commands that
// report, enable, disable and run the schedule. The specialisation stands in brimlock, outside
// commands, and ahead of the arg<ScheduleTasks> that relies on it. Each handler passes a failure's
// error on unchanged.
template <>
struct ArgDecoder<ScheduleTasks> {
  static Result<ScheduleTasks> decode(const Json& v) {
    ScheduleTasks t;
    // These strings are the keys a caller sends inside `tasks`: a member can be renamed freely,
    // but changing a string breaks existing callers.
    return RecordReader(v)
        .field("clean_dev", t.clean_dev)
        .field("clean_packages", t.clean_packages)
        .field("clean_docker", t.clean_docker)
        .field("clean_system", t.clean_system)
        .field("clean_browsers", t.clean_browsers)
        .field("empty_trash", t.empty_trash)
        .finish(t);
  }
};

namespace commands {

void add_schedule_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command("get_schedule_status_cmd", K::Main, [](CallContext&) -> Result<Json> {
    auto s = get_schedule_status();
    if (!s) return fail(s.error());
    return s->to_json();
  }));
  t.push_back(make_command(
      "enable_schedule_cmd", K::Main,
      [](CallContext&, const std::string& cron, const ScheduleTasks& tasks) -> Result<Json> {
        if (auto e = enable_schedule(cron, tasks); !e) return fail(e.error());
        // Success has no data to report, so the answer is null; a failure travels as an error
        // instead.
        return Json(nullptr);
      },
      arg<std::string>("cron"), arg<ScheduleTasks>("tasks")));
  t.push_back(make_command("disable_schedule_cmd", K::Main, [](CallContext&) -> Result<Json> {
    if (auto d = disable_schedule(); !d) return fail(d.error());
    return Json(nullptr);
  }));
  t.push_back(make_command("run_schedule_now", K::Main, [](CallContext&) -> Result<Json> {
    auto r = run_schedule_now();
    if (!r) return fail(r.error());
    return r->to_json();
  }));
}

}  // namespace commands
}  // namespace brimlock
