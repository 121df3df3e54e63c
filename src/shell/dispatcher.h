#pragma once
// The command channel: one static table of named commands, each with its kind and its typed
// arguments, and the dispatch of a call to the right executor. Every call is answered exactly
// once — with the result, the command's own error string, or the channel's refusal — so a
// caller can never be left waiting.

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "shell/args.h"
#include "shell/event_bus.h"
#include "shell/runtime.h"

namespace brimlock {

enum class CommandKind { Main, Task, Pool };

// What a command body may use besides its arguments.
struct CallContext {
  EventBus& events;
};

struct CallError {
  enum class Kind {
    Refused,  // by the channel: unknown command, missing key, wrong type; the body never ran
    Failed,   // by the command: its own error text
    Closed,   // the app is shutting down and takes no more calls; the body never ran
  };
  Kind kind;
  std::string message;
};

using Reply = std::expected<Json, CallError>;
using Body = std::function<Result<Json>()>;

struct Command {
  std::string name;
  CommandKind kind;
  // Decodes the arguments and binds them to the body; the error is the channel's refusal text.
  std::function<Result<Body>(const Json& args, CallContext& ctx)> prepare;
  // The argument keys, in order (for listings).
  std::vector<std::string_view> keys{};
};

template <typename T>
struct Arg {
  std::string_view key;
};
template <typename T>
constexpr Arg<T> arg(std::string_view key) {
  return {key};
}

// Turns what a body returns into the channel's JSON result: a Json as it is, nothing (Status)
// as null, a record through its to_json().
inline Result<Json> to_reply(Result<Json> r) { return r; }
inline Result<Json> to_reply(const Status& r) {
  if (!r) return fail(r.error());
  return Json(nullptr);
}
template <typename T>
Result<Json> to_reply(const Result<T>& r) {
  if (!r) return fail(r.error());
  if constexpr (requires { r->to_json(); }) {
    return Json(r->to_json());
  } else if constexpr (requires { r->front().to_json(); }) {
    Json out = Json::array();
    for (const auto& item : *r) out.push_back(item.to_json());
    return out;
  } else {
    return Json(*r);
  }
}

namespace detail {

template <typename T>
T decode_arg(const Json& args, std::string_view command, Arg<T> a, std::string& error) {
  if (!error.empty()) return T{};
  auto it = args.find(a.key);
  if (it == args.end()) {
    if constexpr (!is_optional_v<T>) {
      error = "invalid args `" + std::string(a.key) + "` for command `" + std::string(command) +
              "`: missing required key `" + std::string(a.key) + "`";
    }
    return T{};
  }
  auto value = ArgDecoder<T>::decode(*it);
  if (!value) {
    error = "invalid args `" + std::string(a.key) + "` for command `" + std::string(command) + "`: " + value.error();
    return T{};
  }
  return std::move(*value);
}

}  // namespace detail

// A table row: `body(ctx, args...)` receives the decoded arguments in the order declared.
template <typename F, typename... T>
Command make_command(std::string name, CommandKind kind, F body, Arg<T>... args) {
  Command c{name, kind, nullptr, {std::string_view(args.key)...}};
  c.prepare = [name, body, args...](const Json& json, CallContext& ctx) -> Result<Body> {
    std::string error;
    // Braced initialisation evaluates left to right, so the first bad key is the one reported.
    std::tuple<T...> values{detail::decode_arg<T>(json, name, args, error)...};
    if (!error.empty()) return fail(error);
    return Body([body, values = std::move(values), &ctx]() mutable -> Result<Json> {
      return std::apply([&](auto&... v) { return to_reply(body(ctx, v...)); }, values);
    });
  };
  return c;
}

// Queued and running bodies refer to the dispatcher (their CallContext lives in it): its owner
// waits for the runtime to be idle before destroying it.
class Dispatcher {
 public:
  Dispatcher(std::vector<Command> table, Runtime& runtime, CallContext context);

  // Dispatches one call; `done` runs exactly once, on the thread that finished the call.
  void call(std::string_view name, const Json& args, std::function<void(Reply)> done);

  // Takes no more calls: every later call, and every call still waiting for its turn, is
  // answered with a Closed error ("Brimlock is shutting down") without running. Bodies that
  // are running go on to their end. Thread-safe; for shutdown.
  void close();

  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return table_; }

 private:
  std::vector<Command> table_;
  Runtime& runtime_;
  CallContext context_;
  std::atomic<bool> closed_{false};
};

}  // namespace brimlock
