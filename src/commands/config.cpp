// The configuration commands: decode, call the settings editor, encode.

#include "config/config_edit.h"
#include "config/keep_list.h"
#include "commands/commands.h"
#include "platform/login_item.h"
#include "util/home.h"

namespace brimlock {

// Each field() call writes into s by reference, and finish(s) turns the outcome into the Result.
// An explicit specialization must be declared before the first use that would instantiate it, so
// the two nested records come before ConfigInput, and all three before add_config_commands.
template <>
struct ArgDecoder<ConfigInput::Scan> {
  static Result<ConfigInput::Scan> decode(const Json& v) {
    ConfigInput::Scan s;
    return RecordReader(v).field("max_depth", s.max_depth).field("include_hidden", s.include_hidden).finish(s);
  }
};

template <>
struct ArgDecoder<ConfigInput::Cleanup> {
  static Result<ConfigInput::Cleanup> decode(const Json& v) {
    ConfigInput::Cleanup c;
    return RecordReader(v)
        .field("confirm_before_delete", c.confirm_before_delete)
        .field("use_trash", c.use_trash)
        .finish(c);
  }
};

// The config argument is nested: max_depth is read from inside scan and use_trash from inside
// cleanup, not from the top level.
template <>
struct ArgDecoder<ConfigInput> {
  static Result<ConfigInput> decode(const Json& v) {
    ConfigInput in;
    return RecordReader(v)
        .field("project_dirs", in.project_dirs)
        .field("scan", in.scan)
        .field("cleanup", in.cleanup)
        .finish(in);
  }
};

namespace commands {

// Every command of this group is registered as K::Main. Lambdas that return both fail() and a JSON
// value declare Result<Json>, because a deduced return type has to be the same at every return.
void add_config_commands(std::vector<Command>& t) {
  using K = CommandKind;
  using S = std::string;
  t.push_back(make_command("get_config", K::Main, [](CallContext&) { return get_config_view(); }));
  t.push_back(make_command(
      "save_config", K::Main, [](CallContext&, const ConfigInput& in) { return save_config_input(in); },
      arg<ConfigInput>("config")));
  t.push_back(make_command(
      "add_project_dir", K::Main, [](CallContext&, const S& path) { return add_project_dir(path); }, arg<S>("path")));
  t.push_back(make_command(
      "remove_project_dir", K::Main, [](CallContext&, const S& path) { return remove_project_dir(path); },
      arg<S>("path")));
  t.push_back(make_command(
      "add_excluded_dir", K::Main, [](CallContext&, const S& path) { return add_excluded_dir(path); },
      arg<S>("path")));
  t.push_back(make_command(
      "remove_excluded_dir", K::Main, [](CallContext&, const S& path) { return remove_excluded_dir(path); },
      arg<S>("path")));
  t.push_back(make_command(
      "set_archive_dir", K::Main, [](CallContext&, const S& path) { return set_archive_dir(path); }, arg<S>("path")));
  t.push_back(make_command("clear_archive_dir", K::Main, [](CallContext&) { return clear_archive_dir(); }));
  t.push_back(make_command(
      "set_onboarding_completed", K::Main, [](CallContext&, bool value) { return set_onboarding_completed(value); },
      arg<bool>("value")));
  // The keep list: what no clean may remove. Each answers the whole list after the change.
  const auto kept_json = [](const Result<std::vector<KeptPath>>& list) -> Result<Json> {
    if (!list) return fail(list.error());
    // Starting from an array makes an empty keep list encode as [] rather than null.
    Json out = Json::array();
    for (const auto& k : *list) out.push_back(k.to_json());
    return out;
  };
  // kept_json is captured by value because the table outlives this function; a reference to the
  // local would dangle by the time a command runs.
  t.push_back(make_command("get_kept_paths", K::Main, [kept_json](CallContext&) { return kept_json(get_kept_paths()); }));
  t.push_back(make_command(
      "keep_path", K::Main, [kept_json](CallContext&, const S& path) { return kept_json(keep_path(path)); },
      arg<S>("path")));
  t.push_back(make_command(
      "stop_keeping_path", K::Main,
      [kept_json](CallContext&, const S& path) { return kept_json(stop_keeping_path(path)); }, arg<S>("path")));
  t.push_back(make_command("get_home_dir", K::Main, [](CallContext&) { return home_env(); }));
  // Starting at login is the login entry itself, not a key of the configuration: the desktop's
  // own settings can switch it off, and what it says is what happens at the next login.
  t.push_back(make_command("get_login_item", K::Main, [](CallContext&) -> Result<Json> {
    auto state = login_item_state();
    if (!state) return fail(state.error());
    return state->to_json();
  }));
  t.push_back(make_command(
      "set_login_item", K::Main,
      [](CallContext&, bool enabled) -> Result<Json> {
        // The answer is the state this call returns, not an echo of the flag asked for, so a
        // caller should display the reply rather than assume its request.
        auto state = set_login_item(enabled);
        if (!state) return fail(state.error());
        return state->to_json();
      },
      arg<bool>("enabled")));
}

}  // namespace commands
}  // namespace brimlock
