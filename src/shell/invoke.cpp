/*
 * Turns one invocation into one dispatcher call and an exit status. Listing, a missing or unknown
 * name and unparsable arguments are settled first, before a thread is started. After that
 * run_invoke builds the executor, runtime, bus and dispatcher, makes the call and blocks until its
 * reply arrives. Results and the listing go to `out`, errors and event lines to `err`.
 */
#include "shell/invoke.h"

#include <algorithm>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>

#include "shell/dispatcher.h"
#include "shell/serial_executor.h"
#include "shell/wire.h"

namespace brimlock {

namespace {

// Levenshtein distance kept in a single row: after pass i, row[j] is the cost of turning the first
// i bytes of `a` into the first j of `b`. "lst" against "list" gives 1.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, as the next column needs it as its diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string_view kind_name(CommandKind kind) {
  switch (kind) {
    case CommandKind::Main: return "main";
    case CommandKind::Task: return "task";
    case CommandKind::Pool: return "pool";
  }
  return "";
}

void print_list(const std::vector<Command>& table, std::ostream& out) {
  std::vector<const Command*> sorted;
  size_t width = 0;
  for (const auto& c : table) {
    sorted.push_back(&c);
    width = std::max(width, c.name.size());
  }
  std::sort(sorted.begin(), sorted.end(), [](const Command* a, const Command* b) { return a->name < b->name; });
  for (const Command* c : sorted) {
    std::string keys;
    for (auto k : c->keys) keys += (keys.empty() ? "" : ", ") + std::string(k);
    // `width` is the longest name's length, so the unsigned subtraction cannot wrap.
    out << c->name << std::string(width - c->name.size() + 2, ' ') << kind_name(c->kind) << "  "
        << (keys.empty() ? "(no arguments)" : keys) << "\n";
  }
}

}  // namespace

std::optional<std::string> closest_name(std::string_view name, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  // One more than the largest distance accepted: a 12-letter name allows 4 edits, a 3-letter one
  // 2. The strict comparison below keeps the earlier name on a tie.
  size_t best_distance = std::max<size_t>(2, name.size() / 3) + 1;
  for (const auto& n : names) {
    const size_t d = edit_distance(name, n);
    if (d < best_distance) {
      best_distance = d;
      best = n;
    }
  }
  return best;
}

int run_invoke(const InvokeOptions& options, std::vector<Command> table, std::istream& in, std::ostream& out,
               std::ostream& err) {
  if (options.list) {
    print_list(table, out);
    return 0;
  }
  if (options.command.empty()) {
    err << "brimlock: invoke needs a command name, or --list (see brimlock invoke --help)\n";
    return 2;
  }
  if (std::none_of(table.begin(), table.end(), [&](const Command& c) { return c.name == options.command; })) {
    std::vector<std::string> names;
    for (const auto& c : table) names.push_back(c.name);
    err << "Unknown command: " << options.command;
    if (auto near = closest_name(options.command, names)) err << " (did you mean " << *near << "?)";
    err << "; brimlock invoke --list shows every command\n";
    return 2;
  }
  Json args = Json::object();
  if (options.args) {
    std::string text = *options.args;
    // Reads up to end of input, so at a terminal this waits until the user closes it.
    if (text == "-") text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto parsed = parse_call_args(text);
    if (!parsed) {
      err << parsed.error() << "\n";
      return 2;
    }
    args = std::move(*parsed);
  }

  // The same main executor as serve and the window: main commands run on its thread, in turn.
  SerialExecutor main;
  // Holds a reference to `main`, which therefore has to be declared first and destroyed later.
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

  // The answer comes on whichever thread finished the call; the promise stays with that
  // thread's callback until the callback is gone, as setting it may still be under way when
  // the answer is read here.
  auto answered = std::make_shared<std::promise<Reply>>();
  std::future<Reply> answer = answered->get_future();
  dispatcher.call(options.command, args, [answered](Reply r) { answered->set_value(std::move(r)); });
  // Waits without a deadline; the callback must run exactly once, as a second set_value would
  // throw.
  const Reply reply = answer.get();

  // Keeps an event line still being written from mixing with the answer.
  std::lock_guard lock(err_mutex);
  if (reply) {
    out << dump_json(*reply) << "\n" << std::flush;
    return 0;
  }
  err << reply.error().message << "\n" << std::flush;
  // Lets a script tell a call the channel refused (2) from a command that failed (1).
  return reply.error().kind == CallError::Kind::Refused ? 2 : 1;
}

}  // namespace brimlock
