#include "shell/invoke.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <iostream>
#include <iterator>
#include <mutex>

#include "shell/dispatcher.h"
#include "shell/io_executor.h"
#include "shell/wire.h"

namespace brimlock {

int run_invoke(const InvokeOptions& options, std::vector<Command> table, std::istream& in, std::ostream& out,
               std::ostream& err) {
  Json args = Json::object();
  if (options.args) {
    std::string text = *options.args;
    if (text == "-") text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto parsed = parse_call_args(text);
    if (!parsed) {
      err << parsed.error() << "\n";
      return 2;
    }
    args = std::move(*parsed);
  }

  asio::io_context io;
  IoMainExecutor main(io);
  Runtime runtime(main);
  EventBus events;
  std::mutex err_mutex;
  if (options.events) {
    events.listen("", [&](std::string_view name, const Json& payload) {
      const std::string line = dump_json(event_envelope(name, payload));
      std::lock_guard lock(err_mutex);
      err << line << "\n" << std::flush;
    });
  }
  Dispatcher dispatcher(std::move(table), runtime, CallContext{events});

  auto guard = asio::make_work_guard(io);
  std::optional<Reply> reply;
  asio::post(io, [&] {
    dispatcher.call(options.command, args, [&](Reply r) {
      // The answer may come from a worker thread; hand it to the main loop, which then ends.
      asio::post(io, [&, r = std::move(r)]() mutable {
        reply = std::move(r);
        guard.reset();
      });
    });
  });
  io.run();

  std::lock_guard lock(err_mutex);
  if (reply->has_value()) {
    out << dump_json(**reply) << "\n" << std::flush;
    return 0;
  }
  err << reply->error().message << "\n" << std::flush;
  return reply->error().kind == CallError::Kind::Refused ? 2 : 1;
}

}  // namespace brimlock
