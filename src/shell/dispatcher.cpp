/*
 * Looks up a named command, checks and binds its arguments on the calling thread, then queues the
 * body on the executor its kind selects. Refusals are answered inside call() itself, while queued
 * work answers from the job through run_body, which turns errors and exceptions into replies. The
 * closed_ flag is read on entry and again when the job starts.
 */
#include "shell/dispatcher.h"

#include <memory>

#include "util/process.h"

namespace brimlock {

std::string json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    // The JSON parser stores non-negative integers as unsigned, so in parsed input -3 lands here
    // and 3 in the next case.
    case Json::value_t::number_integer: return "a negative integer";
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number with a fraction";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    default: return "an unsupported value";
  }
}

Dispatcher::Dispatcher(std::vector<Command> table, Runtime& runtime, CallContext context)
    : table_(std::move(table)), runtime_(runtime), context_(context) {}

// The first match wins if a name is repeated. The pointer refers into table_, so it lasts as long
// as the dispatcher.
const Command* Dispatcher::find(std::string_view name) const {
  for (const auto& c : table_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

namespace {

Reply run_body(const Body& body, std::string_view name) {
  try {
    auto r = body();
    if (!r) return std::unexpected(CallError{CallError::Kind::Failed, std::move(r.error())});
    return std::move(*r);
  } catch (const std::exception& e) {
    return std::unexpected(CallError{CallError::Kind::Failed, "Internal error in " + std::string(name) + ": " + e.what()});
  } catch (...) {
    return std::unexpected(CallError{CallError::Kind::Failed, "Internal error in " + std::string(name)});
  }
}

}  // namespace

void Dispatcher::close() { closed_.store(true); }

namespace {
Reply closed_reply() { return std::unexpected(CallError{CallError::Kind::Closed, kShuttingDown}); }
}  // namespace

void Dispatcher::call(std::string_view name, const Json& args, std::function<void(Reply)> done) {
  if (closed_.load()) {
    done(closed_reply());
    return;
  }
  const Command* cmd = find(name);
  if (!cmd) {
    done(std::unexpected(CallError{CallError::Kind::Refused, "Unknown command: " + std::string(name)}));
    return;
  }
  // Without this check an array would pass for a command that declares no keys, since a key lookup
  // on a non-object simply finds nothing.
  if (!args.is_object()) {
    done(std::unexpected(CallError{CallError::Kind::Refused, "invalid args for command `" + cmd->name +
                                                                 "`: the arguments must be a JSON object, found " +
                                                                 json_type_name(args)}));
    return;
  }
  Result<Body> prepared = [&]() -> Result<Body> {
    try {
      return cmd->prepare(args, context_);
    } catch (const std::exception& e) {
      return fail("invalid args for command `" + cmd->name + "`: " + e.what());
    }
  }();
  if (!prepared) {
    done(std::unexpected(CallError{CallError::Kind::Refused, std::move(prepared.error())}));
    return;
  }

  // `done` is moved into the job, so nothing after this point may call it.
  auto job = [this, body = std::move(*prepared), done = std::move(done), name = cmd->name]() {
    // A call that waited for its turn while the app began to shut down does not start.
    done(closed_.load() ? closed_reply() : run_body(body, name));
  };
  // There is no default: a new kind needs its own case, or the job is dropped and the caller gets
  // no reply.
  switch (cmd->kind) {
    case CommandKind::Main: runtime_.on_main(std::move(job)); break;
    case CommandKind::Task: runtime_.spawn_task(std::move(job)); break;
    case CommandKind::Pool: runtime_.spawn_blocking(std::move(job)); break;
  }
}

}  // namespace brimlock
