/*
 * Finds the named command by a linear search of the table, prepares it against an event bus local
 * to the call, then runs the resulting body while that bus is alive.
 */
#include "terminal/call.h"

#include "app/command_table.h"
#include "shell/event_bus.h"

namespace brimlock::terminal {

Result<Json> call_command(const std::string& name, const Json& args,
                          const std::function<void(std::string_view, const Json&)>& on_event) {
  // Built once, on the first call.
  static const std::vector<Command> table = command_table();
  EventBus events;
  if (on_event) events.listen("", on_event);
  CallContext context{events};
  for (const auto& command : table) {
    if (command.name != name) continue;
    auto body = command.prepare(args, context);
    if (!body) return fail(body.error());
    return (*body)();
  }
  return fail("Unknown command: " + name);
}

}  // namespace brimlock::terminal
