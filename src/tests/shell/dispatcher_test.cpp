// The command channel: argument decoding and refusals, the three kinds of command, errors and
// stray exceptions, the event bus, and the invoke front door's output contract.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <sstream>
#include <thread>

#include "shell/dispatcher.h"
#include "shell/invoke.h"
#include "shell/serial_executor.h"

namespace brimlock {
namespace {

// Drives the command channel, the event bus and run_invoke in one process. A Harness owns the
// executor, runtime and bus and builds a dispatcher over a table of commands; its call blocks on a
// promise until the reply arrives, so commands that run on other threads read as plain calls.
// Command bodies count their runs or hold on a latch or future, which lets a test tell a refusal
// from an answer and fix the order between threads. The bodies capture test locals by reference,
// so those locals are declared before the Harness.
struct Harness {
  SerialExecutor main;
  Runtime runtime{main};
  EventBus events;
  std::atomic<int> body_runs{0};
  // Declared last so that it is destroyed first, before the bus, runtime and executor it was built
  // with.
  std::unique_ptr<Dispatcher> dispatcher;

  explicit Harness(std::vector<Command> table) {
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime, CallContext{events});
  }

  // Relies on exactly one reply for each call: with none, get would block forever, and a second
  // would make set_value throw. The promise is a local, which is fine because get does not return
  // before it is set.
  Reply call(std::string_view name, Json args) {
    std::promise<Reply> p;
    auto f = p.get_future();
    dispatcher->call(name, args, [&](Reply r) { p.set_value(std::move(r)); });
    return f.get();
  }
};

// Two commands that echo their decoded arguments under other key names, dryRun as dry_run for
// example, so a test sees what the body received and not the JSON it sent. The counter is atomic
// because the bodies run on other threads than the test.
std::vector<Command> typed_table(std::atomic<int>& runs) {
  using K = CommandKind;
  std::vector<Command> t;
  t.push_back(make_command(
      "clean", K::Task,
      [&runs](CallContext&, const std::vector<std::string>& paths, bool dry_run) -> Result<Json> {
        ++runs;
        return Json{{"paths", paths}, {"dry_run", dry_run}};
      },
      arg<std::vector<std::string>>("paths"), arg<bool>("dryRun")));
  t.push_back(make_command(
      "sizes", K::Pool,
      [&runs](CallContext&, const std::string& app, const std::optional<std::string>& bundle,
              const std::optional<uint32_t>& days) -> Result<Json> {
        ++runs;
        // A missing optional is echoed as null, so the reply looks the same whether the key was
        // absent or explicitly null.
        return Json{{"app", app}, {"bundle", bundle ? Json(*bundle) : Json(nullptr)}, {"days", days ? Json(*days) : Json(nullptr)}};
      },
      arg<std::string>("appName"), arg<std::optional<std::string>>("bundleId"),
      arg<std::optional<uint32_t>>("minAgeDays")));
  return t;
}

TEST(Dispatcher, RefusesBadCallsBeforeTheBodyRuns) {
  std::atomic<int> runs{0};
  Harness h(typed_table(runs));
  struct Case {
    const char* command;
    const char* args;
    // Fragments that must each occur in the message, so wording around them may change as long as
    // the argument and the reason are still named.
    std::vector<std::string> mentions;
  };
  // Items are counted from zero: in ["/a",3] the number is item 1. The last case is 2^32, one more
  // than the largest uint32_t, 4294967295, and must be refused rather than wrap to 0.
  const Case cases[] = {
      {"nope", "{}", {"Unknown command: nope"}},
      {"clean", "{\"paths\":[\"/a\"]}", {"clean", "dryRun", "missing"}},
      {"clean", "{\"paths\":[\"/a\"],\"dryRun\":\"no\"}", {"clean", "dryRun", "expected a boolean, found a string"}},
      {"clean", "{\"paths\":\"/a\",\"dryRun\":true}", {"paths", "expected an array"}},
      {"clean", "{\"paths\":[\"/a\",3],\"dryRun\":true}", {"paths", "item 1"}},
      {"clean", "{\"dryRun\":true}", {"paths", "missing"}},
      {"clean", "[1]", {"clean", "JSON object"}},
      {"sizes", "{\"appName\":1}", {"appName", "expected a string"}},
      {"sizes", "{\"appName\":\"A\",\"minAgeDays\":-1}", {"minAgeDays", "non-negative integer"}},
      {"sizes", "{\"appName\":\"A\",\"minAgeDays\":1.5}", {"minAgeDays", "non-negative integer"}},
      {"sizes", "{\"appName\":\"A\",\"minAgeDays\":4294967296}", {"minAgeDays", "larger than"}},
  };
  for (const auto& c : cases) {
    Reply r = h.call(c.command, Json::parse(c.args));
    // Stops the test here on an unexpected success, because the next checks read the error, which
    // only a failed reply has.
    ASSERT_FALSE(r) << c.command << " " << c.args;
    EXPECT_EQ(r.error().kind, CallError::Kind::Refused) << c.args;
    for (const auto& m : c.mentions) EXPECT_NE(r.error().message.find(m), std::string::npos) << r.error().message;
  }
  EXPECT_EQ(runs, 0);
}

TEST(Dispatcher, OptionalKeysAcceptAbsentAndNull) {
  std::atomic<int> runs{0};
  Harness h(typed_table(runs));
  EXPECT_EQ(h.call("sizes", Json::parse(R"({"appName":"A"})"))->dump(), R"({"app":"A","bundle":null,"days":null})");
  EXPECT_EQ(h.call("sizes", Json::parse(R"({"appName":"A","bundleId":null,"minAgeDays":null})"))->dump(),
            R"({"app":"A","bundle":null,"days":null})");
  // The unknown key "extra" is ignored, not refused.
  EXPECT_EQ(h.call("sizes", Json::parse(R"({"appName":"A","bundleId":"com.x","minAgeDays":7,"extra":1})"))->dump(),
            R"({"app":"A","bundle":"com.x","days":7})");
  // An empty list and false are values like any other and must not be taken for missing arguments.
  EXPECT_EQ(h.call("clean", Json::parse(R"({"paths":[],"dryRun":false})"))->dump(), R"({"paths":[],"dry_run":false})");
  EXPECT_EQ(runs, 4);
}

TEST(Dispatcher, RunsEachKindWhereItBelongsAndAnswersErrors) {
  std::atomic<int> unused{0};
  // The table has to exist before the Harness that owns the executor, so the bodies hold a
  // reference to this pointer and read it only when they run. It must be set before the first
  // call.
  SerialExecutor* main_ptr = nullptr;
  std::vector<Command> t;
  auto where = [&main_ptr](CallContext&) -> Result<Json> { return std::this_thread::get_id() == main_ptr->id(); };
  t.push_back(make_command("on_main", CommandKind::Main, where));
  t.push_back(make_command("on_task", CommandKind::Task, where));
  t.push_back(make_command("on_pool", CommandKind::Pool, where));
  t.push_back(make_command("fails", CommandKind::Main, [](CallContext&) -> Status {
    return fail("Path does not exist: /tmp/caf\xC3\xA9");
  }));
  t.push_back(make_command("throws", CommandKind::Pool, [](CallContext&) -> Result<Json> {
    throw std::runtime_error("boom");
  }));
  t.push_back(make_command("nothing", CommandKind::Main, [](CallContext&) -> Status { return {}; }));
  Harness h(std::move(t));
  main_ptr = &h.main;

  EXPECT_EQ(h.call("on_main", Json::object()).value(), true);
  // Shows only that the body ran off the main executor's thread; it does not tell a task thread
  // from a pool thread.
  EXPECT_EQ(h.call("on_task", Json::object()).value(), false);
  EXPECT_EQ(h.call("on_pool", Json::object()).value(), false);
  // A body that returns a Status has no value to give, and its success is answered with JSON null.
  EXPECT_EQ(h.call("nothing", Json::object()).value(), nullptr);

  Reply failed = h.call("fails", Json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CallError::Kind::Failed);
  EXPECT_EQ(failed.error().message, "Path does not exist: /tmp/caf\xC3\xA9");  // verbatim

  // The exception is thrown on another thread, where it would end the process if it escaped. It
  // has to come back as a Failed reply that carries its text.
  Reply thrown = h.call("throws", Json::object());
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().kind, CallError::Kind::Failed);
  EXPECT_NE(thrown.error().message.find("boom"), std::string::npos);
}

TEST(Dispatcher, PoolCommandsDoNotWaitForEachOther) {
  // Eight calls that can only finish together: a fixed pool smaller than eight would hang.
  constexpr int kCalls = 8;
  std::latch all_started(kCalls);
  std::vector<Command> t;
  t.push_back(make_command("meet", CommandKind::Pool, [&](CallContext&) -> Result<Json> {
    all_started.arrive_and_wait();
    return Json(true);
  }));
  Harness h(std::move(t));
  // Sized once and never grown, because each callback holds a reference to its element.
  std::vector<std::promise<Reply>> replies(kCalls);
  for (auto& p : replies) h.dispatcher->call("meet", Json::object(), [&p](Reply r) { p.set_value(std::move(r)); });
  for (auto& p : replies) EXPECT_TRUE(p.get_future().get().value());
}

TEST(Dispatcher, AfterClosingWaitingAndNewCallsAreAnsweredWithoutRunning) {
  // A main and a pool command each hold until released; each has a second call of the same
  // kind waiting behind it or arriving later.
  for (const CommandKind kind : {CommandKind::Main, CommandKind::Pool}) {
    SCOPED_TRACE(kind == CommandKind::Main ? "main" : "pool");
    std::promise<void> release;
    // Shared so that the body waits through a const-style handle that the test fulfils later with
    // release.
    std::shared_future<void> released = release.get_future().share();
    // Counted down from inside the body, so after holding.wait() the call is known to be running
    // and not merely queued.
    std::latch holding(1);
    std::atomic<int> later_runs{0};
    std::vector<Command> t;
    t.push_back(make_command("hold", kind, [&](CallContext&) -> Result<Json> {
      holding.count_down();
      released.wait();
      return Json("held");
    }));
    t.push_back(make_command("later", CommandKind::Main, [&](CallContext&) -> Status {
      ++later_runs;
      return {};
    }));
    Harness h(std::move(t));

    std::promise<Reply> held_reply, waiting_reply;
    h.dispatcher->call("hold", Json::object(), [&](Reply r) { held_reply.set_value(std::move(r)); });
    holding.wait();
    const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(50); };
    // Idle must not be reported while a body is held, so this wait has to run into its 50 ms
    // deadline.
    EXPECT_FALSE(kind == CommandKind::Main ? h.main.wait_idle(soon()) : h.runtime.wait_idle(soon()));
    if (kind == CommandKind::Main) {
      // Queued behind the one that holds the main executor.
      h.dispatcher->call("later", Json::object(), [&](Reply r) { waiting_reply.set_value(std::move(r)); });
    }
    // Closed while the first call is still held. Releasing it earlier would let the queued call
    // run before the channel closed.
    h.dispatcher->close();
    // This blocks until answered, and the release comes only afterwards. In the main round the
    // executor is still held, so the refusal must not depend on it becoming free, or the test
    // would hang.
    Reply refused = h.call("later", Json::object());
    release.set_value();

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CallError::Kind::Closed);
    EXPECT_EQ(refused.error().message, "Brimlock is shutting down");
    if (kind == CommandKind::Main) {
      Reply waited = waiting_reply.get_future().get();
      ASSERT_FALSE(waited);
      EXPECT_EQ(waited.error().kind, CallError::Kind::Closed);
    }
    // The call that was running when the channel closed finishes and is answered.
    EXPECT_EQ(held_reply.get_future().get().value(), "held");
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both are idle before the counter is read, so a body that ran late could not slip past the
    // check.
    EXPECT_TRUE(h.main.wait_idle(bound));
    EXPECT_TRUE(h.runtime.wait_idle(bound));
    EXPECT_EQ(later_runs, 0);
  }
}

TEST(EventBus, DeliversToNamedAndCatchAllListenersFromAnyThread) {
  EventBus bus;
  std::mutex m;
  std::vector<std::string> seen;
  // The tag is captured by value because the parameter is gone once record returns, while the
  // listener is called later. The mutex and the list are captured by reference and outlive it.
  auto record = [&](std::string tag) {
    return [&, tag](std::string_view name, const Json& payload) {
      std::lock_guard lock(m);
      seen.push_back(tag + ":" + std::string(name) + ":" + payload.dump());
    };
  };
  auto all = bus.listen("", record("all"));
  bus.listen("disks-changed", record("disks"));
  bus.listen("disks-changed", [](std::string_view, const Json&) { throw std::runtime_error("listener failure"); });

  std::thread worker([&] { bus.emit("disks-changed", Json{{"reason", "mounted"}}); });
  // After the join the list is read without further waiting: emit calls its listeners on the
  // emitting thread before it returns.
  worker.join();
  bus.emit("clean-started", Json{{"total_items", 2}});
  bus.unlisten(all);
  bus.emit("clean-started", Json{{"total_items", 3}});

  // The payload with 3 is absent because the listener was removed before it was sent. For one
  // event, the listeners appear in the order they were added.
  EXPECT_EQ(seen, (std::vector<std::string>{"all:disks-changed:{\"reason\":\"mounted\"}",
                                            "disks:disks-changed:{\"reason\":\"mounted\"}",
                                            "all:clean-started:{\"total_items\":2}"}));
}

TEST(EventBus, ASubscriptionStopsListeningWhenItGoesAway) {
  EventBus bus;
  int heard = 0;
  std::optional<EventBus::Subscription> kept;
  {
    EventBus::Subscription sub = bus.subscribe("tick", [&](std::string_view, const Json&) { ++heard; });
    kept.emplace(std::move(sub));
  }  // the moved-from one goes here and must not end the listening
  bus.emit("tick", nullptr);
  EXPECT_EQ(heard, 1);
  kept.reset();
  bus.emit("tick", nullptr);
  EXPECT_EQ(heard, 1);
}

TEST(EventBus, AFailingListenerIsLoggedOnceAndTheOthersStillHearTheEvent) {
  EventBus bus;
  int heard = 0;
  // Added before the counting listener, so if the exception stopped delivery, heard would stay at
  // 0.
  bus.listen("clean-progress", [](std::string_view, const Json&) { throw std::runtime_error("screen went away"); });
  bus.listen("clean-progress", [&](std::string_view, const Json&) { ++heard; });
  testing::internal::CaptureStderr();
  bus.emit("clean-progress", Json{{"current_index", 0}});
  bus.emit("clean-progress", Json{{"current_index", 1}});
  // The comparison is exact: two events failed the same listener, yet one line is expected.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "brimlock: a listener of \"clean-progress\" failed and was skipped: screen went away\n");
  EXPECT_EQ(heard, 2);
}

struct InvokeRun {
  int code;
  std::string out, err;
};

InvokeRun invoke(std::vector<Command> table, InvokeOptions opts, std::string stdin_text = "") {
  std::istringstream in(stdin_text);
  std::ostringstream out, err;
  const int code = run_invoke(opts, std::move(table), in, out, err);
  return {code, out.str(), err.str()};
}

// Emits one event for each path and only then checks for an empty list, so an empty list fails
// without any event. This gives the tests a success, a failure and a stream of events from one
// command.
std::vector<Command> emitting_table() {
  std::vector<Command> t;
  t.push_back(make_command(
      "work", CommandKind::Pool,
      [](CallContext& ctx, const std::vector<std::string>& paths) -> Result<Json> {
        for (const auto& p : paths) ctx.events.emit("clean-progress", Json{{"current_path", p}});
        if (paths.empty()) return fail("Nothing to do");
        return Json{{"items_removed", paths.size()}};
      },
      arg<std::vector<std::string>>("paths")));
  return t;
}

TEST(Invoke, PrintsResultsErrorsRefusalsAndEvents) {
  // The last field turns on event output: each event becomes one JSON line on the error stream, in
  // the order emitted, while the result alone goes to the output stream.
  auto ok = invoke(emitting_table(), {"work", R"({"paths":["/a","/b"]})", true});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.out, "{\"items_removed\":2}\n");
  EXPECT_EQ(ok.err,
            "{\"event\":\"clean-progress\",\"payload\":{\"current_path\":\"/a\"}}\n"
            "{\"event\":\"clean-progress\",\"payload\":{\"current_path\":\"/b\"}}\n");

  auto quiet = invoke(emitting_table(), {"work", R"({"paths":["/a"]})", false});
  EXPECT_EQ(quiet.err, "");

  // An argument of "-" makes run_invoke read the JSON from its input stream.
  auto from_stdin = invoke(emitting_table(), {"work", "-", false}, R"({"paths":["/s"]})");
  EXPECT_EQ(from_stdin.out, "{\"items_removed\":1}\n");

  auto failed = invoke(emitting_table(), {"work", R"({"paths":[]})", false});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Nothing to do\n");

  // Exit code 2 marks a call refused before the body, here for no arguments, broken JSON, a list
  // in place of an object and an unknown command. A body that ran and failed gives 1 instead.
  for (auto opts : {InvokeOptions{"work", std::nullopt, false}, InvokeOptions{"work", "{nope", false},
                    InvokeOptions{"work", "[]", false}, InvokeOptions{"missing", "{}", false}}) {
    auto refused = invoke(emitting_table(), opts);
    EXPECT_EQ(refused.code, 2) << opts.command << " " << opts.args.value_or("(none)");
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(refused.err.empty());
  }
}

}  // namespace
}  // namespace brimlock
