// The loopback HTTP transport: who may call, what the answers look like, and the event stream.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "shell/assets.h"
#include "shell/http_transport.h"
#include "test_executor.h"

namespace brimlock {
namespace {

class Http : public ::testing::Test {
 protected:
  LoopExecutor main;
  Runtime runtime{main};
  EventBus events;
  std::atomic<int> runs{0};
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<HttpTransport> transport;
  std::thread server;
  std::string token = random_token();
  int port = 0;

  void SetUp() override {
    std::vector<Command> t;
    t.push_back(make_command(
        "echo", CommandKind::Main,
        [this](CallContext&, const std::string& text) -> Result<Json> {
          ++runs;
          return Json{{"text", text}};
        },
        arg<std::string>("text")));
    t.push_back(make_command("fails", CommandKind::Pool, [this](CallContext&) -> Status {
      ++runs;
      return fail("Path does not exist: /caf\xC3\xA9");
    }));
    t.push_back(make_command("announce", CommandKind::Task, [this](CallContext& ctx) -> Status {
      ++runs;
      ctx.events.emit("disks-changed", Json{{"reason", "mounted"}});
      return {};
    }));
    dispatcher = std::make_unique<Dispatcher>(std::move(t), runtime, CallContext{events});
    transport = std::make_unique<HttpTransport>(*dispatcher, events, token);
    port = transport->bind(0).value();
    server = std::thread([this] { transport->run(); });
    // Wait until the server answers.
    httplib::Client probe("127.0.0.1", port);
    for (int i = 0; i < 200 && !probe.Get("/ping"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  void TearDown() override {
    transport->stop();
    server.join();
  }

  httplib::Result post(const std::string& command, const std::string& body, httplib::Headers headers) {
    httplib::Client c("127.0.0.1", port);
    return c.Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }
  httplib::Headers with_token(httplib::Headers h = {}) {
    h.emplace("X-Brimlock-Token", token);
    return h;
  }
};

TEST_F(Http, AnswersResultsErrorsAndRefusalsWithDistinctStatuses) {
  struct Case {
    std::string command, body;
    int status;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"echo", R"({"text":"hi"})", 200, R"({"text":"hi"})"},
      {"fails", "", 422, "\"Path does not exist: /caf\xC3\xA9\""},
      {"echo", "{}", 400, ""},
      {"nope", "{}", 400, "\"Unknown command: nope\""},
      {"echo", "{not json", 400, ""},
  };
  for (const auto& c : cases) {
    auto r = post(c.command, c.body, with_token());
    ASSERT_TRUE(r) << c.command;
    EXPECT_EQ(r->status, c.status) << c.command << " " << c.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(r->body, c.answer);
    }
    EXPECT_TRUE(Json::parse(r->body).is_object() || Json::parse(r->body).is_string());
  }
  EXPECT_EQ(runs, 2);
}

TEST_F(Http, RefusesStrangersBeforeAnythingRuns) {
  const std::string p = std::to_string(port);
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", {}, 401},
      {"wrong token", {{"X-Brimlock-Token", token.substr(1) + "0"}}, 401},
      {"token in another header", {{"Authorization", "Bearer " + token}}, 401},
      {"foreign origin", with_token({{"Origin", "http://evil.example"}}), 403},
      {"origin on another port", with_token({{"Origin", "http://127.0.0.1:1"}}), 403},
      {"foreign host", with_token({{"Host", "evil.example:" + p}}), 403},
      {"rebound host name", with_token({{"Host", "attacker.test:" + p}}), 403},
  };
  for (const auto& c : cases) {
    auto r = post("echo", R"({"text":"x"})", c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
  }
  EXPECT_EQ(runs, 0);

  // The page's own origin is fine.
  auto ok = post("echo", R"({"text":"x"})", with_token({{"Origin", "http://127.0.0.1:" + p}}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);

  // The event stream is private too.
  httplib::Client c("127.0.0.1", port);
  auto events_without_token = c.Get("/events");
  ASSERT_TRUE(events_without_token);
  EXPECT_EQ(events_without_token->status, 401);
}

TEST_F(Http, StreamsEveryEventToTheOpenPage) {
  std::mutex m;
  std::condition_variable cv;
  std::string received;
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", port);
    c.Get("/events", with_token(), [&](const char* data, size_t len) {
      std::lock_guard lock(m);
      received.append(data, len);
      cv.notify_all();
      return true;
    });
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.find(": open") != std::string::npos; }));
  }
  auto r = post("announce", "", with_token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "null");
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
      return received.find("data: {\"event\":\"disks-changed\",\"payload\":{\"reason\":\"mounted\"}}\n\n") != std::string::npos;
    })) << received;
  }
  transport->stop();  // ends the stream, so the reader returns
  reader.join();
}

TEST_F(Http, ServesTheEmbeddedScreensPublicly) {
  httplib::Client c("127.0.0.1", port);
  auto missing = c.Get("/no-such-file.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  if (asset_count() == 0) GTEST_SKIP() << "built without the web front end";
  auto index = c.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  EXPECT_NE(index->body.find("<title>Brimlock</title>"), std::string::npos);
}

}  // namespace
}  // namespace brimlock
