// The loopback HTTP transport: who may call, what the answers look like, and the event stream.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "shell/assets.h"
#include "shell/http_transport.h"
#include "shell/serial_executor.h"
#include "util/process.h"

namespace brimlock {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A bare connection for what the client library will not send: a request cut short, a body
// that never comes, a head sent one byte at a time.
#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;  // SO_NOSIGPIPE on the socket instead
#endif

// Owns one socket and a buffer of what it has received. The methods build on one another: check
// connected(), send, then read_head(), then read_body(), which parses the head left in the buffer.
// closed_within() throws away what it reads, so it belongs after any answer the test wants to see.
class RawConnection {
 public:
  // Construction reports no error itself: a failed socket() or connect() leaves connected_ false,
  // and tests must assert connected() before sending.
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // A child process started while the socket is open must not inherit it, or the connection
    // would stay open after this object closes its own copy.
    if (fd_ >= 0) ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    // Where send() has no MSG_NOSIGNAL, the socket itself is told not to raise SIGPIPE.
    const int on = 1;
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // A server that neither reads nor closes must fail the test, not hang it.
    timeval tv{10, 0};
    // With the timeout set, a send() that can move no bytes for 10 s returns -1, which send_all()
    // reports as false.
    if (connected_) ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close the same number twice. Tests that
  // keep many connections hold them through unique_ptr.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // False once the server has stopped taking bytes (closed, reset, or stalled for 10 s).
  bool send_all(std::string_view data) {
    // send() may take only part of the data, so the loop drops what was taken and goes on. Empty
    // data returns true without touching the socket.
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), kNoSignal);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The answer's status line and headers, or "" when none came within `wait`.
  std::string read_head(std::chrono::milliseconds wait = 10s) {
    // The deadline is fixed once, so `wait` bounds the whole head. Bytes that trickle in do not
    // extend it.
    const auto until = Clock::now() + wait;
    while (received_.find("\r\n\r\n") == std::string::npos) {
      if (!wait_readable(until)) return "";
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      received_.append(buf, static_cast<size_t>(n));
    }
    // The cut keeps the CRLF that ends the last header, because header_values() and the length
    // pattern in read_body() look for it. For "A: b\r\n\r\n" the blank line is found at 4, and the
    // first 6 characters are returned.
    return received_.substr(0, received_.find("\r\n\r\n") + 2);
  }

  // The answer's body after read_head(), by its Content-Length ("" when none came whole).
  std::string read_body(std::chrono::milliseconds wait = 10s) {
    // This method does not read a head itself: without a complete one already in received_ it
    // gives up at once.
    const size_t head_end = received_.find("\r\n\r\n");
    if (head_end == std::string::npos) return "";
    // The match results point into this string, so it has to be a named object that outlives `m`.
    const std::string head = received_.substr(0, head_end + 2);
    std::smatch m;
    static const std::regex length(R"(\r\n[Cc]ontent-[Ll]ength: *(\d+)\r\n)");
    if (!std::regex_search(head, m, length)) return "";
    const size_t want = std::stoul(m[1].str());
    const auto until = Clock::now() + wait;
    // Part or all of the body may have arrived along with the head, so the total is what counts.
    // With head_end at 100 and a length of 13, the loop ends once 117 bytes are held.
    while (received_.size() < head_end + 4 + want) {
      if (!wait_readable(until)) return "";
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      received_.append(buf, static_cast<size_t>(n));
    }
    // A declared length of 0 also gives "", the same value as a failure.
    return received_.substr(head_end + 4, want);
  }

  // True when the server closes the connection (end of stream or reset) within `wait`.
  bool closed_within(std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    // Pending bytes have to be drained before recv() can show the end of the stream, so data is
    // read and dropped until the close or the deadline.
    while (wait_readable(until)) {
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 is an orderly end of stream and -1 an error such as a reset; both count as closed.
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  bool wait_readable(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // Less than a millisecond left is truncated to 0 and counts as expired. Returning here also
    // keeps a negative timeout from reaching poll(), which would then wait without limit.
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A hang-up or socket error also makes poll() return a positive count, so the caller goes on
    // to recv() and learns of the close there.
    return ::poll(&p, 1, static_cast<int>(left)) > 0;
  }

  int fd_;
  bool connected_ = false;
  // Holds the raw bytes of head and body together and is never trimmed, so a repeated read_head()
  // returns the same head without waiting.
  std::string received_;
};

// "HTTP/1.1 " is 9 characters, so the code begins at index 9, and atoi stops at the space after
// it. An empty head gives 0, which no test expects, so a missing answer shows up as a wrong
// status.
int status_of(const std::string& head) {
  // "HTTP/1.1 401 Unauthorized"
  return head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
}

// Every value of one header in a raw answer head (names compared without case).
std::vector<std::string> header_values(const std::string& head, std::string_view name) {
  // Repeats are kept in order. Tests compare the result with a one-element list and so check that
  // a header is sent exactly once, not merely that it is present.
  std::vector<std::string> values;
  // The search starts at the CRLF after the status line, so that line is never taken for a header.
  size_t line = head.find("\r\n");
  // `line` is the CRLF before the next header. At the final CRLF, line + 2 equals the size and the
  // loop ends.
  while (line != std::string::npos && line + 2 < head.size()) {
    const size_t start = line + 2;
    const size_t end = head.find("\r\n", start);
    const std::string text = head.substr(start, end - start);
    const size_t colon = text.find(':');
    // The colon's position is compared first: it rules out longer names that share a prefix, and
    // it guarantees that `text` has enough characters for std::equal.
    if (colon == name.size() && std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
          // tolower() is undefined for negative values, which a plain char can hold for bytes
          // above 127, hence the casts.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      const size_t value = text.find_first_not_of(' ', colon + 1);
      values.push_back(value == std::string::npos ? "" : text.substr(value));
    }
    line = end;
  }
  return values;
}

// Gives each test a real server on a loopback port of its own, run by a separate thread. The
// member order matters: the transport refers to the dispatcher and is declared after it, so it is
// destroyed first.
class Http : public ::testing::Test {
 protected:
  SerialExecutor main;
  Runtime runtime{main};
  EventBus events;
  // Counts command bodies entered, which shows whether a refused request got as far as running. It
  // is atomic because the server side increments it while the test thread reads it.
  std::atomic<int> runs{0};
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<HttpTransport> transport;
  std::thread server;
  // Made once per test and passed to every transport that start() creates, so with_token() stays
  // valid across a restart().
  std::string token = random_token();
  int port = 0;

  // Registers one command of each kind the tests need: one that returns its argument, one that
  // fails, and one that emits an event. The dispatcher must exist before start(), which hands it
  // to the transport.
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
      // The message has bytes outside ASCII, so a test can check that they come through in the
      // answer unescaped.
      return fail("Path does not exist: /caf\xC3\xA9");
    }));
    t.push_back(make_command("announce", CommandKind::Task, [this](CallContext& ctx) -> Status {
      ++runs;
      ctx.events.emit("disks-changed", Json{{"reason", "mounted"}});
      return {};
    }));
    dispatcher = std::make_unique<Dispatcher>(std::move(t), runtime, CallContext{events});
    start({});
  }

  // A test that calls finish() itself must call start() again before it ends, because joining an
  // already joined thread throws. A test that only calls transport->stop() needs no restart;
  // stop() is then called a second time here.
  void TearDown() override { finish(); }

  void start(const HttpLimits& limits) {
    transport = std::make_unique<HttpTransport>(*dispatcher, events, token, limits);
    // Port 0 lets the system pick a free port, and bind() returns the one chosen. Binding comes
    // before the thread starts, so `port` is set before the probe or a test uses it.
    port = transport->bind(0).value();
    server = std::thread([this] { transport->run(); });
    // Wait until the server answers.
    httplib::Client probe("127.0.0.1", port);
    // Any HTTP answer ends the loop, a 404 included, since the result is false only when no answer
    // came. The limit is 200 tries with 10 ms sleeps, about 2 s plus the time of the attempts.
    for (int i = 0; i < 200 && !probe.Get("/ping"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void finish() {
    // stop() has to come first: the thread ends when run() returns, so joining before that would
    // block.
    transport->stop();
    server.join();
  }
  // The new transport binds again and may get another port, so connections and clients must be
  // created after this call.
  void restart(const HttpLimits& limits) {
    finish();
    start(limits);
  }

  // Each call uses a fresh client and so its own connection. The result is false only when no
  // answer arrived; a refusal is still a result, which is why tests assert it before reading the
  // status.
  httplib::Result post(const std::string& command, const std::string& body, httplib::Headers headers) {
    httplib::Client c("127.0.0.1", port);
    return c.Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }
  // The list is taken by value, so the token is added to a copy and the caller's headers stay as
  // they were.
  httplib::Headers with_token(httplib::Headers h = {}) {
    h.emplace("X-Brimlock-Token", token);
    return h;
  }
  // A request as it goes on the wire. `length` is the Content-Length to declare; by default
  // the body's own.
  std::string wire(const std::string& method, const std::string& path, const httplib::Headers& headers,
                   const std::string& body = "", std::optional<size_t> length = std::nullopt) {
    // A Host line is written here every time, so passing one in `headers` would send two. Tests
    // about a foreign or missing Host write their request by hand.
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    // Declaring a length other than the body's own lets a test promise more than it sends, for
    // example 300,000,000 bytes with 9 on the wire.
    if (method == "POST") text += "Content-Length: " + std::to_string(length.value_or(body.size())) + "\r\n";
    return text + "\r\n" + body;
  }
};

TEST_F(Http, AnswersResultsErrorsAndRefusalsWithDistinctStatuses) {
  struct Case {
    std::string command, body;
    int status;
    std::string answer;
  };
  // An empty `answer` means the wording is not pinned. The rows separate a command that ran and
  // failed (422) from a call that could not be run at all (400).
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
    // Json::parse throws on text that is not JSON, so a plain-text answer fails the test here too.
    EXPECT_TRUE(Json::parse(r->body).is_object() || Json::parse(r->body).is_string());
  }
  // Two of the five bodies ran, the good echo and the failing command. The three 400 answers came
  // before any body was entered.
  EXPECT_EQ(runs, 2);
}

TEST_F(Http, RefusesStrangersBeforeAnythingRuns) {
  const std::string p = std::to_string(port);
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  // The wrong token has the right length, so comparing lengths alone would not refuse it. The
  // origin and host rows carry the valid token, so their 403 can only come from the origin or host
  // check.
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
  // Get() blocks for as long as the stream is open, so it needs its own thread. The callback
  // appends under the mutex, and since a chunk may end in the middle of an event, the test
  // searches the accumulated text.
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
    // The event must not be sent until the stream is known to be open, or it could be emitted
    // before anyone listens.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.find(": open") != std::string::npos; }));
  }
  auto r = post("announce", "", with_token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "null");
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
      // The blank line that ends the event is part of the match, so an event that is only partly
      // written does not pass.
      return received.find("data: {\"event\":\"disks-changed\",\"payload\":{\"reason\":\"mounted\"}}\n\n") != std::string::npos;
    })) << received;
  }
  transport->stop();  // ends the stream, so the reader returns
  reader.join();
}

TEST_F(Http, ServesTheEmbeddedScreensPublicly) {
  httplib::Client c("127.0.0.1", port);
  // This is asked before the skip below, so the 404 is checked even in a build without assets.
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

TEST(ContentEncoding, PicksTheSmallestFormTheClientTakes) {
  struct Case {
    const char* accept;
    bool gzip, brotli;
    std::string_view want;
  };
  // The two flags say which forms are stored; "" means send the plain bytes. In these rows br wins
  // over gzip when both are allowed, a weight of 0 in any spelling rules a form out, and 0.001
  // still allows it. So "br;q=0, gzip;q=0.5" gives gzip.
  const Case cases[] = {
      {"gzip, deflate, br, zstd", true, true, "br"},  // what Chromium sends
      {"gzip, deflate", true, true, "gzip"},
      {"br", true, false, ""},  // nothing stored in that form
      {"BR;q=1.0, GZIP", true, true, "br"},
      {"br;q=0, gzip;q=0.5", true, true, "gzip"},
      {"br; q=0.000, gzip;q=0", true, true, ""},
      {"*", true, true, "br"},
      {"identity", true, true, ""},
      {"", true, true, ""},
      {"gzip;q=0.001", true, true, "gzip"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_content_encoding(c.accept, c.gzip, c.brotli), c.want) << c.accept;
}

TEST_F(Http, ServesTheCompressedFormsMadeAtBuildTimeAndRevalidates) {
  if (asset_count() == 0) GTEST_SKIP() << "built without the web front end";
  const EmbeddedAsset* index = find_asset("/index.html");
  ASSERT_NE(index, nullptr);
  ASSERT_FALSE(index->etag.empty());
  httplib::Client c("127.0.0.1", port);
  // Without this the client would decode the body itself, and the comparison with the stored
  // compressed bytes would fail.
  c.set_decompress(false);
  struct Case {
    const char* accept;
    std::string coding;
    std::string_view body;
  };
  // A form that is not stored falls back to the plain page with no coding. get_header_value()
  // returns "" for an absent header, so an empty `coding` expects no Content-Encoding at all.
  const Case cases[] = {
      {"gzip, deflate, br", index->brotli.empty() ? "" : "br", index->brotli.empty() ? index->data : index->brotli},
      {"gzip", index->gzip.empty() ? "" : "gzip", index->gzip.empty() ? index->data : index->gzip},
      {"identity", "", index->data},
  };
  for (const auto& k : cases) {
    auto r = c.Get("/", {{"Accept-Encoding", k.accept}});
    ASSERT_TRUE(r) << k.accept;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), k.coding) << k.accept;
    EXPECT_EQ(r->body, k.body) << k.accept;
    EXPECT_EQ(r->get_header_value("ETag"), index->etag);
    // Expected on the plain answer as well: a cache must know that the choice depended on
    // Accept-Encoding, whichever form it holds.
    EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
  }
  // The stored forms are the page itself: decompressed, they give back its bytes.
  httplib::Client plain("127.0.0.1", port);
  auto decoded = plain.Get("/", {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->body, index->data);
  auto gz = plain.Get("/", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->body, index->data);

  // Sending back the page's own tag must give 304 with no body, while a different tag below gets
  // the full page again.
  auto again = c.Get("/", {{"If-None-Match", std::string(index->etag)}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());
  auto changed = c.Get("/", {{"If-None-Match", "\"0000\""}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
}

TEST_F(Http, RefusesBadArgumentTextWithAPlainMessage) {
  // 1e400 is valid JSON grammar but beyond the range of a double (about 1.8e308); the second text
  // simply breaks off. Only the start of the message is checked, as the rest depends on the
  // parser.
  for (const std::string body : {R"({"n":1e400})", R"({"n":)"}) {
    auto r = post("echo", body, with_token());
    ASSERT_TRUE(r) << body;
    EXPECT_EQ(r->status, 400) << body;
    const Json answer = Json::parse(r->body);
    ASSERT_TRUE(answer.is_string()) << r->body;
    EXPECT_TRUE(answer.get<std::string>().starts_with("Invalid JSON arguments:")) << r->body;
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(Http, RefusesWithoutReadingTheBody) {
  // Each request declares a 300 MB body and sends only its first bytes. The answer must come
  // before the rest, and the server must then stop taking the body instead of reading on.
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  // The third row fails both checks and expects 403, which fixes the order: the origin is judged
  // before the token.
  const std::vector<Case> cases = {
      {"no token", {}, 401},
      {"foreign origin", with_token({{"Origin", "http://evil.example"}}), 403},
      {"foreign origin, no token", {{"Origin", "http://evil.example"}}, 403},
      {"authorised but too large", with_token(), 413},
      {"asks to go ahead, no token", {{"Expect", "100-continue"}}, 401},
  };
  const std::string chunk(1 << 20, 'x');
  for (const auto& c : cases) {
    RawConnection conn(port);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send_all(wire("POST", "/ipc/echo", c.headers, R"({"text":")", 300'000'000)));
    // The answer is read before the flood below, since a reset caused by the extra bytes could
    // discard an answer not yet read.
    const std::string head = conn.read_head();
    EXPECT_EQ(status_of(head), c.status) << c.what << "\n" << head;
    size_t sent = 0;
    while (sent < 64 * chunk.size() && conn.send_all(chunk)) sent += chunk.size();
    // Socket buffers take some data even when nobody reads, so the limit is 64 MiB instead of
    // zero. That is far below the 300 MB declared, so stopping short of it means the server
    // stopped taking bytes.
    EXPECT_LT(sent, 64 * chunk.size()) << c.what << ": the server kept reading a refused body";
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(Http, CapsTheBodyAtOneMebibyte) {
  struct Case {
    size_t size;
    int status;
  };
  // The limit is inclusive: 1,048,576 bytes pass and 1,048,577 do not.
  for (const Case c : {Case{1 << 20, 200}, Case{(1 << 20) + 1, 413}}) {
    const std::string prefix = R"({"text":")", suffix = R"("})";
    // The prefix is 9 bytes and the suffix 2, so the first case needs 1,048,565 filler letters to
    // reach its exact size.
    const std::string body = prefix + std::string(c.size - prefix.size() - suffix.size(), 'a') + suffix;
    ASSERT_EQ(body.size(), c.size);
    auto r = post("echo", body, with_token());
    ASSERT_TRUE(r) << c.size;
    EXPECT_EQ(r->status, c.status) << c.size;
  }
  EXPECT_EQ(runs, 1);
}

TEST_F(Http, OneBodyLimitForEveryContentType) {
  // A call's body is JSON text whatever its label; the library's own rules for forms (8 KiB)
  // and multipart bodies must not apply.
  const auto body_of = [](size_t size) {
    const std::string prefix = R"({"text":")", suffix = R"("})";
    return prefix + std::string(size - prefix.size() - suffix.size(), 'a') + suffix;
  };
  struct Case {
    const char* content_type;
    size_t size;
    int status;
  };
  // 100 << 10 is 102,400 bytes, well over the 8 KiB rule for forms. The multipart row sends plain
  // JSON with no boundary in it, so it can pass only if the label is ignored.
  const Case cases[] = {
      {"application/x-www-form-urlencoded", 100 << 10, 200},
      {"application/x-www-form-urlencoded", 1 << 20, 200},
      {"application/x-www-form-urlencoded", (1 << 20) + 1, 413},
      {"multipart/form-data; boundary=xyz", 100 << 10, 200},
      {"text/plain", (1 << 20) + 1, 413},
  };
  int accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.content_type) + ", " + std::to_string(c.size) + " bytes");
    httplib::Client client("127.0.0.1", port);
    auto r = client.Post("/ipc/echo", with_token(), body_of(c.size), c.content_type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // With exceptions turned off, text that is not JSON gives a discarded value, and the
    // is_string() check below then fails with a readable message.
    const Json answer = Json::parse(r->body, nullptr, false);
    if (c.status == 200) {
      ++accepted;
      // 11 is the JSON around the text, 9 bytes before and 2 after, so this confirms that the
      // whole body reached the command.
      EXPECT_EQ(answer["text"].get<std::string>().size(), c.size - 11);
    } else {
      ASSERT_TRUE(answer.is_string()) << "a refusal without a JSON body: " << r->body;
      EXPECT_NE(answer.get<std::string>().find("too large"), std::string::npos) << r->body;
    }
  }
  EXPECT_EQ(runs, accepted);
}

TEST_F(Http, ExactlyOneHostComparedWithoutLetterCase) {
  const std::string p = std::to_string(port);
  const std::string body = R"({"text":"x"})";
  // Everything after the Host and Origin lines. Each case's own lines end in CRLF, so they fit
  // between the request line and this.
  const std::string rest = "X-Brimlock-Token: " + token + "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body;
  struct Case {
    const char* what;
    std::string headers;  // the request's Host and Origin lines
    int status;
  };
  // Duplicates give 400 even when both values are the same, so the count is judged apart from the
  // value. A single foreign value gives 403, and letter case makes no difference to either
  // outcome.
  const std::vector<Case> cases = {
      {"two Hosts, the valid one first", "Host: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n", 400},
      {"the same Host twice", "Host: 127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", 400},
      {"no Host", "", 400},
      {"two Origins, the page's first",
       "Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n", 400},
      {"a foreign Host in capitals", "Host: EVIL.EXAMPLE:" + p + "\r\n", 403},
      {"localhost in capitals", "Host: LOCALHOST:" + p + "\r\n", 200},
      {"localhost in mixed case", "Host: LocalHost:" + p + "\r\n", 200},
      {"the page's origin in capitals", "Host: localhost:" + p + "\r\nOrigin: HTTP://LOCALHOST:" + p + "\r\n", 200},
  };
  int accepted = 0;
  for (const auto& c : cases) {
    RawConnection conn(port);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send_all("POST /ipc/echo HTTP/1.1\r\n" + c.headers + rest));
    const std::string head = conn.read_head();
    EXPECT_EQ(status_of(head), c.status) << c.what << "\n" << head;
    const Json answer = Json::parse(conn.read_body(), nullptr, false);
    if (c.status == 200) {
      ++accepted;
      EXPECT_EQ(answer, Json({{"text", "x"}})) << c.what;
    } else {
      EXPECT_TRUE(answer.is_string()) << c.what << ": a refusal without a JSON body";
    }
  }
  EXPECT_EQ(runs, accepted);
}

TEST_F(Http, EveryRefusalCarriesItsReasonAsJson) {
  // The library's own refusals (a malformed request, no such route, a line too long) as well
  // as ours.
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // The too-large row declares 2 MiB and sends none of it, so its answer has to come from the head
  // alone. The last row has no Content-Length, which gives 411.
  const std::vector<Case> cases = {
      {"malformed request", "NONSENSE\r\n\r\n", 400},
      {"no route", wire("POST", "/elsewhere", with_token(), "{}"), 404},
      {"no such asset", wire("GET", "/no-such-file.js", {}), 404},
      {"request line too long", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(port) + "\r\n\r\n", 414},
      {"no token", wire("POST", "/ipc/echo", {}, R"({"text":"x"})"), 401},
      {"foreign host", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"body too large", wire("POST", "/ipc/echo", with_token(), "", 2 << 20), 413},
      {"body of unknown length", "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                     "\r\nX-Brimlock-Token: " + token + "\r\n\r\n", 411},
  };
  for (const auto& c : cases) {
    RawConnection conn(port);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send_all(c.request));
    const std::string head = conn.read_head();
    EXPECT_EQ(status_of(head), c.status) << c.what << "\n" << head;
    EXPECT_EQ(header_values(head, "Content-Type"), std::vector<std::string>{"application/json"}) << c.what;
    // read_body() needs a Content-Length, so a refusal without one yields "" here and fails the
    // string check below.
    const Json answer = Json::parse(conn.read_body(), nullptr, false);
    ASSERT_TRUE(answer.is_string()) << c.what << ": no JSON reason";
    EXPECT_FALSE(answer.get<std::string>().empty()) << c.what;
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(Http, ACallStillRunningAtStopIsAnsweredAndDoesNotHoldTheServer) {
  // The server's own stop must not wait for a body that runs on: its worker answers 503 (or
  // the connection closes) and run() returns.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<Command> t;
  // The latch is opened by the command body itself and has a count of 1, so the command may run
  // only once in this test.
  std::latch started(1);
  t.push_back(make_command("hold", CommandKind::Pool, [&](CallContext&) -> Status {
    started.count_down();
    released.wait();
    return {};
  }));
  finish();
  transport.reset();  // it refers to the dispatcher replaced next
  dispatcher = std::make_unique<Dispatcher>(std::move(t), runtime, CallContext{events});
  start({});
  // The result is ignored on purpose, as either a 503 or a closed connection is acceptable.
  std::thread caller([&] { post("hold", "", with_token()); });
  // Stopping earlier could find no call in progress, and the test would then prove nothing.
  started.wait();
  std::promise<void> stopped;
  auto server_stopped = stopped.get_future();
  // finish() runs in its own thread so that the test can time it and still release the command if
  // it blocks.
  std::thread stopper([&] {
    finish();
    stopped.set_value();
  });
  const bool ended = server_stopped.wait_for(20s) == std::future_status::ready;
  release.set_value();  // let the body end either way, so the test does not hang
  stopper.join();
  caller.join();
  EXPECT_TRUE(ended) << "stopping the server waited for a running call";
  start({});  // for TearDown
}

TEST_F(Http, SlowClientsDoNotHoldUpCalls) {
  // Connections that begin a request and then go quiet: more of them than a fixed pool of 64
  // workers could serve at once.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 80; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(slow.back()->connected());
    // The header line is left unfinished, so the server cannot answer and has to keep waiting. The
    // connections stay open until `slow` goes out of scope at the end of the test.
    ASSERT_TRUE(slow.back()->send_all("POST /ipc/echo HTTP/1.1\r\nHo"));
  }
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10, 0);
  const auto start = Clock::now();
  auto r = c.Post("/ipc/echo", with_token(), R"({"text":"hi"})", "application/json");
  const auto took = Clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Well below the client's 10 s read timeout, so an answer that came only after some quiet
  // connections were given up would still fail.
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST_F(Http, CutsOffAHeadThatNeverEnds) {
  // Sent as fast as the server takes it: the server must stop taking it rather than keep the
  // growing line or header list in memory.
  struct Case {
    const char* what;
    std::string start, filler;
  };
  const std::vector<Case> cases = {
      {"request line", "GET /", std::string(1 << 20, 'a')},
      {"header line", "GET / HTTP/1.1\r\nX-Long: ", std::string(1 << 20, 'a')},
      {"header list", "GET / HTTP/1.1\r\n", [] {
         // Built from whole 11-byte lines, so chunks sent one after another still form an unbroken
         // header list: 95,326 lines, 1,048,586 bytes.
         std::string many;
         while (many.size() < (1 << 20)) many += "X-Many: a\r\n";
         return many;
       }()},
  };
  for (const auto& c : cases) {
    RawConnection conn(port);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send_all(c.start));
    size_t sent = 0;
    while (sent < 64 * c.filler.size() && conn.send_all(c.filler)) sent += c.filler.size();
    // The blank line that would end the head is never sent, so there is no complete request to
    // answer. Only the server closing or no longer reading can stop the loop before 64 chunks.
    EXPECT_LT(sent, 64 * c.filler.size()) << c.what << ": the server kept taking the head";
  }
}

TEST_F(Http, GivesUpOnARequestThatArrivesTooSlowly) {
  // A header line every 100 ms keeps each read well inside any per-read timeout; the request
  // as a whole must still be cut off once its deadline passes.
  HttpLimits limits;
  limits.request_deadline = 500ms;
  restart(limits);
  RawConnection conn(port);
  ASSERT_TRUE(conn.connected());
  ASSERT_TRUE(conn.send_all("GET / HTTP/1.1\r\n"));
  bool cut_off = false;
  for (const auto until = Clock::now() + 10s; !cut_off && Clock::now() < until;) {
    // A failed send already shows the cut-off. Otherwise closed_within() both looks for the close
    // and sets the pace of one line per 100 ms, so about five lines go out before the deadline.
    cut_off = !conn.send_all("X-Slow: 1\r\n") || conn.closed_within(100ms);
  }
  EXPECT_TRUE(cut_off) << "a request trickling in for 10 s was still being read";
}

TEST_F(Http, AtTheConnectionCapTheLongestWaitingMakesRoom) {
  // A long request deadline, so that only making room can free a worker in time.
  HttpLimits limits;
  limits.max_connections = 4;
  // Longer than the 10 s the client below waits, so a deadline running out cannot be what lets the
  // call through.
  limits.request_deadline = 60s;
  restart(limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (size_t i = 0; i < limits.max_connections; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send_all("GET / HTTP/1.1\r\nHo"));
  }
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10, 0);
  auto r = c.Post("/ipc/echo", with_token(), R"({"text":"hi"})", "application/json");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  bool dropped = false;
  for (const auto until = Clock::now() + 10s; !dropped && Clock::now() < until;) {
    // closed_within() is on the left so that every connection is checked on each pass; the other
    // order would skip the rest after the first hit. Any one of the four being closed is enough.
    for (auto& conn : slow) dropped = conn->closed_within(10ms) || dropped;
  }
  EXPECT_TRUE(dropped) << "no waiting connection was dropped";
}

TEST_F(Http, ASecondServerCannotTakeTheSamePort) {
  // This transport never runs; binding alone must fail while the fixture's server holds the port.
  HttpTransport other(*dispatcher, events, random_token());
  EXPECT_FALSE(other.bind(port)) << "two servers would share the port's connections";
}

TEST_F(Http, EventStreamsBeyondTheBoundCloseTheOldest) {
  // More streams than a fixed pool of 64 workers could hold; each opens after the one before.
  constexpr int kPages = 70;
  // The mutex guards `received` and `ended`, which the reader thread writes. Pages live on the
  // heap because a mutex cannot move and the reader keeps a raw pointer while the vector grows.
  struct Page {
    std::mutex m;
    std::condition_variable cv;
    std::string received;
    bool ended = false;
    std::thread reader;
  };
  std::vector<std::unique_ptr<Page>> pages;
  for (int i = 0; i < kPages; ++i) {
    auto page = std::make_unique<Page>();
    Page* pg = page.get();
    pg->reader = std::thread([this, pg] {
      httplib::Client c("127.0.0.1", port);
      // Longer than the test should need, so a quiet stream is not ended by the client's own
      // timeout and mistaken for one the server closed.
      c.set_read_timeout(60, 0);
      c.Get("/events", with_token(), [pg](const char* data, size_t len) {
        std::lock_guard lock(pg->m);
        pg->received.append(data, len);
        pg->cv.notify_all();
        return true;
      });
      std::lock_guard lock(pg->m);
      pg->ended = true;
      pg->cv.notify_all();
    });
    {
      // Waiting for each stream to open before starting the next makes the index the order of age,
      // which the checks below rely on.
      std::unique_lock lock(pg->m);
      EXPECT_TRUE(pg->cv.wait_for(lock, 10s, [&] { return pg->received.find(": open") != std::string::npos; }))
          << "stream " << i << " never opened";
    }
    pages.push_back(std::move(page));
  }
  // The oldest are closed; the newest still listen.
  for (int i = 0; i < kPages; ++i) {
    Page& pg = *pages[i];
    std::unique_lock lock(pg.m);
    // With 70 streams the boundary is 62: streams 0 to 61 must have ended and 62 to 69 must still
    // be open, so exactly 8 are kept.
    if (i < kPages - 8) {
      EXPECT_TRUE(pg.cv.wait_for(lock, 10s, [&] { return pg.ended; })) << "stream " << i << " still open";
    } else {
      EXPECT_FALSE(pg.ended) << "stream " << i << " was closed";
    }
  }
  // Calls are answered, and the newest page hears the event.
  auto r = post("announce", "", with_token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  {
    Page& newest = *pages.back();
    std::unique_lock lock(newest.m);
    EXPECT_TRUE(newest.cv.wait_for(lock, 10s, [&] { return newest.received.find("disks-changed") != std::string::npos; }));
  }
  // The streams still open end only now, and each reader must be joined before its Page is
  // destroyed.
  transport->stop();
  for (auto& pg : pages) pg->reader.join();
}

TEST_F(Http, ManyConcurrentCallsAllSucceed) {
  constexpr int kCalls = 200;
  // Every thread waits here until all 200 have arrived, so the calls start together instead of
  // being spread out by thread creation.
  std::latch ready(kCalls);
  // Both vectors are sized in advance and each thread writes only its own slot, so no lock is
  // needed. The results are read after the joins.
  std::vector<int> statuses(kCalls, 0);
  std::vector<std::string> errors(kCalls);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_connection_timeout(30, 0);
      c.set_read_timeout(30, 0);
      ready.arrive_and_wait();
      auto r = c.Post("/ipc/echo", with_token(), R"({"text":")" + std::to_string(i) + R"("})", "application/json");
      if (r) {
        statuses[i] = r->status;
      } else {
        errors[i] = httplib::to_string(r.error());
      }
    });
  }
  for (auto& t : callers) t.join();
  // A status still at 0 means that no answer came; the error text then says why.
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(statuses[i], 200) << "call " << i << ": " << errors[i];
  EXPECT_EQ(runs, kCalls);
}

TEST_F(Http, EveryAnswerCarriesTheSecurityHeaders) {
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // The rows cover answers made at different stages: assets, calls that ran, refusals, the open
  // event stream, and a request that could not be parsed. The first depends on whether the build
  // has assets.
  const std::vector<Case> cases = {
      {"asset", wire("GET", "/", {}), asset_count() > 0 ? 200 : 404},
      {"missing asset", wire("GET", "/no-such-file.js", {}), 404},
      {"no route", wire("POST", "/elsewhere", with_token(), "{}"), 404},
      {"refused call", wire("POST", "/ipc/echo", {}, R"({"text":"x"})"), 401},
      {"foreign host", "GET /ipc/echo HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"answered call", wire("POST", "/ipc/echo", with_token(), R"({"text":"x"})"), 200},
      {"failed call", wire("POST", "/ipc/fails", with_token(), ""), 422},
      {"bad arguments", wire("POST", "/ipc/echo", with_token(), "{"), 400},
      {"body too large", wire("POST", "/ipc/echo", with_token(), "", 2 << 20), 413},
      {"event stream", wire("GET", "/events", with_token()), 200},
      {"malformed request", "NONSENSE\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    RawConnection conn(port);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send_all(c.request));
    // Only the head is read, which also suits the event stream: its body has no end, and it is
    // dropped when `conn` closes.
    const std::string head = conn.read_head();
    EXPECT_EQ(status_of(head), c.status) << c.what << "\n" << head;
    EXPECT_EQ(header_values(head, "X-Content-Type-Options"), std::vector<std::string>{"nosniff"}) << c.what;
    const auto csp = header_values(head, "Content-Security-Policy");
    // The assertion must stop the test here, because the lines below index csp[0]. Requiring
    // exactly one also catches a policy that is added twice.
    ASSERT_EQ(csp.size(), 1u) << c.what << "\n" << head;
    EXPECT_NE(csp[0].find("frame-ancestors 'none'"), std::string::npos) << c.what;
    EXPECT_NE(csp[0].find("default-src 'self'"), std::string::npos) << c.what;
  }
}

// Opening the page in the browser: the token must reach the browser through a private file,
// never through a command line.
}  // namespace
}  // namespace brimlock
