#include "shell/http_transport.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "app/background.h"
#include "shell/assets.h"
#include "shell/browser_launch.h"
#include "shell/wire.h"
#include "shell/serial_executor.h"
#include "shell/shutdown.h"
#include "util/process.h"
#include "util/text.h"

namespace brimlock {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTokenHeader = "X-Brimlock-Token";
// How often an idle event stream sends a comment, so a page that went away is noticed.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// A request's line and headers together; the page's are well under 1 KiB.
constexpr size_t kMaxHead = 64 * 1024;
// How long a kept-alive connection may sit idle, and how many requests it may carry.
constexpr time_t kIdleSeconds = 5;
constexpr size_t kRequestsPerConnection = 100;
// How long an answer may take to leave, per write.
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// After refusing a request whose body is on its way: how much of it to take and discard, and
// for how long, so that a client still writing gets to read the answer instead of a reset.
constexpr size_t kLingerBytes = 2 << 20;
constexpr auto kLingerTime = std::chrono::seconds(1);
// Worker threads kept after a burst, and how long the others may sit idle before they end.
constexpr size_t kWarmWorkers = 8;
constexpr auto kIdleWorkerLife = std::chrono::seconds(30);
// How long the page that opens the browser stays on disk: time for a browser to start.
constexpr auto kLaunchPageLife = std::chrono::seconds(60);
// How often a call waiting for its answer looks whether the server is stopping.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

// On every answer, refusals and errors included: no guessing of content types, and no other
// page may frame these screens and steer clicks onto them.
const httplib::Headers& security_headers() {
  static const httplib::Headers headers = {
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'; "
       "frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  return headers;
}

void answer_text(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(dump_json(Json(message)), "application/json");
}

// Compares without an early exit, so the time taken tells nothing about the token.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void address_text(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

// One client connection, as the stream the library reads requests from and writes answers to.
// Reads are bounded: a request must arrive whole by its deadline, however slowly its bytes
// trickle in, and its head may not grow past kMaxHead (the library would take a line of any
// length). The registry of open connections may abort it from another thread.
class Connection final : public httplib::Stream {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  // Waits up to `idle` for the next request to begin: false when none came.
  bool await_request(std::chrono::seconds idle) {
    waiting_since_ = Clock::now().time_since_epoch().count();
    waiting_ = true;
    return pos_ < len_ || wait_for(POLLIN, Clock::now() + idle);
  }
  void begin_request(Clock::time_point deadline) {
    deadline_ = deadline;
    head_bytes_ = 0;
    in_head_ = true;
  }
  // The request's head has arrived: from here the connection is at work, not waiting.
  void head_done() {
    in_head_ = false;
    waiting_ = false;
  }
  // Ends the connection after this answer; `body_coming`: the refused request announced a body.
  void close_after_answer(bool body_coming) {
    close_after_ = true;
    linger_ = linger_ || body_coming;
  }
  bool closing_after_answer() const { return close_after_; }

  // Sends the end of the answer, then discards a bounded amount of the refused body for a
  // moment before the connection closes.
  void linger() {
    if (!linger_) return;
    ::shutdown(fd_, SHUT_WR);
    const auto until = Clock::now() + kLingerTime;
    size_t left = kLingerBytes;
    char sink[16 * 1024];
    while (left > 0 && wait_for(POLLIN, until)) {
      const ssize_t n = ::recv(fd_, sink, std::min(sizeof sink, left), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left -= static_cast<size_t>(n);
    }
  }

  // For the registry, under its lock.
  bool waiting() const { return waiting_ && !aborted_; }
  Clock::rep waiting_since() const { return waiting_since_; }
  // Wakes whatever the connection's worker waits on; the descriptor stays open until the
  // worker closes it, so it cannot be reused under us.
  void abort() {
    aborted_ = true;
    ::shutdown(fd_, SHUT_RDWR);
  }

  bool is_readable() const override { return pos_ < len_ || wait_for(POLLIN, deadline_); }
  bool is_writable() const override { return wait_for(POLLOUT, Clock::now() + kWriteTimeout); }

  // True once a read has failed (deadline passed, head too long, peer gone): whatever the
  // library answered, what follows on this connection cannot be trusted to start a request.
  bool broken() const { return broken_; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_) {
      if (!wait_for(POLLIN, deadline_)) return fail_read(-1);
      ssize_t n;
      do {
        n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return fail_read(n < 0 ? -1 : 0);
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, len_ - pos_);
    if (in_head_) {
      if (head_bytes_ + n > kMaxHead) return fail_read(-1);
      head_bytes_ += n;
    }
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    const auto until = Clock::now() + kWriteTimeout;
    size_t sent = 0;
    while (sent < size) {
      if (!wait_for(POLLOUT, until)) return -1;
      const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return -1;
      }
      sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_text(addr, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_text(addr, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // True once the socket is ready for `events` (or has failed, which the next call reports);
  // false when `until` passed first.
  bool wait_for(short events, Clock::time_point until) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  ssize_t fail_read(ssize_t result) {
    broken_ = true;
    return result;
  }

  const int fd_;
  char buffer_[4096];
  size_t pos_ = 0, len_ = 0;
  Clock::time_point deadline_ = Clock::now();
  size_t head_bytes_ = 0;
  bool in_head_ = true;
  bool close_after_ = false;
  bool linger_ = false;
  bool broken_ = false;
  std::atomic<bool> waiting_{true};
  std::atomic<bool> aborted_{false};
  std::atomic<Clock::rep> waiting_since_{0};
};

// The connection the calling worker thread serves, for the checks that run once a request's
// head has arrived.
thread_local Connection* current_connection = nullptr;

// Runs each connection on a thread of its own, started when no idle one is free, up to a cap;
// a fixed pool lets a handful of stalled clients take every worker. At the cap, `make_room(n)`
// is asked to free n workers: when a connection arrives, and again while the listener is idle
// for as long as connections wait unserved (the first ask may come before any worker has
// anything it could give up). Threads beyond a few end after a while without work.
class WorkerPool final : public httplib::TaskQueue {
 public:
  WorkerPool(size_t max_threads, std::function<void(size_t)> make_room)
      : max_(std::max<size_t>(1, max_threads)), make_room_(std::move(make_room)) {}
  ~WorkerPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    bool full = false;
    {
      std::lock_guard lock(mutex_);
      reap();
      jobs_.push_back(std::move(fn));
      if (idle_ >= jobs_.size()) {
        cv_.notify_one();
      } else if (live_ < max_) {
        try {
          Worker& w = workers_.emplace_back();
          w.thread = std::thread([this, &w] { work(w); });
          ++live_;
        } catch (const std::system_error&) {
          workers_.pop_back();
          full = true;
        }
      } else {
        full = true;
      }
    }
    if (full) make_room_(1);
  }

  void on_idle() override {
    size_t unserved = 0;
    {
      std::lock_guard lock(mutex_);
      if (live_ >= max_ && jobs_.size() > idle_) unserved = jobs_.size() - idle_;
    }
    if (unserved > 0) make_room_(unserved);
  }

  void shutdown() override {
    std::list<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      workers.swap(workers_);
    }
    cv_.notify_all();
    for (auto& w : workers) {
      if (w.thread.joinable()) w.thread.join();
    }
  }

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };

  void work(Worker& self) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woken = cv_.wait_for(lock, kIdleWorkerLife, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) {
        if (stopping_ || (!woken && live_ > kWarmWorkers)) break;
        continue;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    --live_;
    self.done = true;
  }

  // Joins the threads that ended; each set `done` under the lock and then only returns.
  void reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const size_t max_;
  const std::function<void(size_t)> make_room_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::list<Worker> workers_;
  std::deque<std::function<void()>> jobs_;
  size_t live_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

std::string_view pick_content_encoding(std::string_view accept, bool have_gzip, bool have_brotli) {
  bool gzip = false;
  bool brotli = false;
  while (!accept.empty()) {
    const size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    const size_t semi = item.find(';');
    const std::string name = ascii_lower(trim(item.substr(0, semi)));
    bool refused = false;
    if (semi != std::string_view::npos) {
      const std::string params = ascii_lower(item.substr(semi + 1));
      const size_t q = params.find("q=");
      if (q != std::string::npos) {
        const std::string_view value = trim(std::string_view(params).substr(q + 2));
        // q=0, q=0.0, q=0.000: the client says it cannot take this coding.
        refused = !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    if (refused) continue;
    if (name == "gzip" || name == "*") gzip = true;
    if (name == "br" || name == "*") brotli = true;
  }
  if (brotli && have_brotli) return "br";
  if (gzip && have_gzip) return "gzip";
  return "";
}

std::string random_token() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    uint32_t v = rd();
    for (int k = 0; k < 8; ++k, v >>= 4) out.push_back(kHex[v & 0xF]);
  }
  return out;
}

// The connections being served, so that room can be made and shutdown reaches them all.
class HttpTransport::Connections {
 public:
  // False once closing: the caller closes the connection unserved.
  bool add(Connection* c) {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    open_.push_back(c);
    return true;
  }
  void remove(Connection* c) {
    std::lock_guard lock(mutex_);
    std::erase(open_, c);
  }
  // Drops the `n` connections that have waited longest for a request (stalled half-way
  // through one, or idle between two). Connections at work are left alone.
  void drop_longest_waiting(size_t n) {
    std::lock_guard lock(mutex_);
    std::vector<Connection*> waiting;
    for (Connection* c : open_) {
      if (c->waiting()) waiting.push_back(c);
    }
    n = std::min(n, waiting.size());
    std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(n), waiting.end(),
                      [](Connection* a, Connection* b) { return a->waiting_since() < b->waiting_since(); });
    for (size_t i = 0; i < n; ++i) waiting[i]->abort();
  }
  void close_all() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (Connection* c : open_) c->abort();
  }

 private:
  std::mutex mutex_;
  std::vector<Connection*> open_;
  bool closing_ = false;
};

namespace {

// Runs once a request's head has been read, before the library looks at its body. The library
// reads a body on rules of its own for some content types (a form is capped at 8 KiB and
// refused with an empty 413, multipart is taken apart into parts and lost to the handler). A
// call's body is JSON text whatever it is labelled, and one limit applies to every body, so
// the label is set aside before the library sees it.
void set_aside_content_type(httplib::Request& req) { req.headers.erase("Content-Type"); }

// The words of a refusal the library makes itself (a malformed request, no such route).
std::string refusal_text(int status) {
  switch (status) {
    case 400: return "Bad request";
    case 404: return "Not found";
    case 405: return "Method not allowed";
    case 413: return "Request body too large";
    case 414: return "Request line too long";
    case 416: return "Range not satisfiable";
    case 431: return "Request header fields too large";
    case 500: return "Internal server error";
    case 503: return "Shutting down";
    default: return "Request refused (HTTP " + std::to_string(status) + ")";
  }
}

}  // namespace

// The library's server with connections served on our terms: a Connection as the stream, a
// pool that grows on demand, and a listen backlog the size the system allows.
class HttpTransport::Listener final : public httplib::Server {
 public:
  Listener(std::shared_ptr<Connections> connections, const HttpLimits& limits)
      : connections_(std::move(connections)), deadline_(limits.request_deadline) {
    new_task_queue = [connections = connections_, max = limits.max_connections] {
      return new WorkerPool(max, [connections](size_t n) { connections->drop_longest_waiting(n); });
    };
    // How often the pool hears that no connection arrived, its cue to check for starved ones.
    set_idle_interval(std::chrono::milliseconds(200));
    // SO_REUSEADDR alone: the library's default adds SO_REUSEPORT, with which a second server
    // on the same port would bind without error and take a share of this one's connections.
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_payload_max_length(limits.max_body);
    set_keep_alive_max_count(kRequestsPerConnection);
    set_keep_alive_timeout(kIdleSeconds);
    set_default_headers(security_headers());
  }

  // The library listens with a backlog of 5, so a burst of connections overflows the queue and
  // some are dropped or reset. Listening again on the bound socket raises it.
  bool widen_backlog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

  // Closes the listening socket: a running listen loop ends, one not yet started ends at once.
  void halt() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    Connection conn(sock);
    bool ok = false;
    if (connections_->add(&conn)) {
      current_connection = &conn;
      for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!conn.await_request(std::chrono::seconds(keep_alive_timeout_sec_))) break;
        conn.begin_request(Clock::now() + deadline_);
        bool closed = false;
        ok = process_request(conn, left == 1, closed, set_aside_content_type);
        if (conn.closing_after_answer()) {
          conn.linger();
          break;
        }
        if (!ok || closed || conn.broken()) break;
      }
      current_connection = nullptr;
    }
    connections_->remove(&conn);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  std::shared_ptr<Connections> connections_;
  std::chrono::milliseconds deadline_;
};

// The open event streams: each has a queue that a bus listener fills and its writer drains.
struct HttpTransport::Streams {
  struct Stream {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool closed = false;

    void close() {
      std::lock_guard l(mutex);
      closed = true;
      cv.notify_all();
    }
  };
  std::mutex mutex;
  std::deque<std::weak_ptr<Stream>> open;  // oldest first
  bool stopping = false;

  // Registers a new stream, closing the oldest beyond `max`; false when shutting down.
  bool add(const std::shared_ptr<Stream>& stream, size_t max) {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    std::erase_if(open, [](const auto& w) { return w.expired(); });
    while (!open.empty() && open.size() >= std::max<size_t>(1, max)) {
      if (auto oldest = open.front().lock()) oldest->close();
      open.pop_front();
    }
    open.push_back(stream);
    return true;
  }

  void close_all() {
    std::lock_guard lock(mutex);
    stopping = true;
    for (auto& w : open) {
      if (auto s = w.lock()) s->close();
    }
  }
};

HttpTransport::HttpTransport(Dispatcher& dispatcher, EventBus& events, std::string token, HttpLimits limits)
    : dispatcher_(dispatcher),
      events_(events),
      token_(std::move(token)),
      limits_(limits),
      connections_(std::make_shared<Connections>()),
      server_(std::make_unique<Listener>(connections_, limits_)),
      streams_(std::make_shared<Streams>()) {
  routes();
}

HttpTransport::~HttpTransport() { stop(); }

Result<int> HttpTransport::bind(int port) {
  errno = 0;
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) {
    // Why, in the system's words: "Address already in use" is what a user can act on.
    const int err = errno;
    std::string why = "Could not listen on 127.0.0.1:" + std::to_string(port);
    if (err != 0) why += ": " + std::generic_category().message(err);
    return fail(std::move(why));
  }
  if (!server_->widen_backlog()) return fail("Could not listen on 127.0.0.1:" + std::to_string(port_));
  return port_;
}

void HttpTransport::run() { server_->listen_after_bind(); }

void HttpTransport::stop() {
  stopping_.store(true);
  streams_->close_all();
  server_->halt();
  connections_->close_all();
}

bool HttpTransport::refused(const httplib::Request& req, httplib::Response& res) const {
  Connection* conn = current_connection;
  if (conn) conn->head_done();
  const bool announces_body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
  const auto refuse = [&](int status, const std::string& message) {
    answer_text(res, status, message);
    // The rest of this connection is not worth reading: a refused body stays unread.
    res.set_header("Connection", "close");
    if (conn) conn->close_after_answer(announces_body);
    return true;
  };

  // The Host must be this loopback address and port, and an Origin, when sent, must be this
  // page's. A page on another site (or a DNS name rebound to 127.0.0.1) fails here. Exactly
  // one Host: with two, a check of the first may not be what another reader takes (RFC 9112
  // answers 400). Host names and URL schemes are compared without regard to letter case.
  const std::string port = std::to_string(port_);
  if (req.get_header_value_count("Host") != 1) return refuse(400, "A request needs exactly one Host header");
  const std::string host = ascii_lower(req.get_header_value("Host"));
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return refuse(403, "Forbidden host");
  if (req.has_header("Origin")) {
    if (req.get_header_value_count("Origin") != 1) return refuse(400, "A request may carry only one Origin header");
    const std::string origin = ascii_lower(req.get_header_value("Origin"));
    if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
      return refuse(403, "Forbidden origin");
    }
  }
  const bool private_route = req.path.starts_with("/ipc/") || req.path == "/events";
  if (private_route && !same_secret(req.get_header_value(kTokenHeader), token_)) {
    return refuse(401, "Missing or wrong token");
  }

  // The body's size must be known, and within the limit, before any of it is read.
  if (req.has_header("Transfer-Encoding")) return refuse(411, "A request body needs a Content-Length");
  if (req.has_header("Content-Length")) {
    const std::string length = req.get_header_value("Content-Length");
    const bool digits = !length.empty() && length.size() <= 19 &&
                        std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || req.get_header_value_count("Content-Length") != 1) return refuse(400, "Invalid Content-Length");
    if (std::stoull(length) > limits_.max_body) {
      return refuse(413, "Request body too large (the limit is " + std::to_string(limits_.max_body) + " bytes)");
    }
  } else if (req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS") {
    return refuse(411, "A request body needs a Content-Length");
  }
  return false;
}

void HttpTransport::routes() {
  // Every refusal carries a JSON body, the library's own ones too (a malformed request, no
  // such route): the page reads every answer the same way.
  server_->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
        answer_text(res, res.status, refusal_text(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return refused(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for a go-ahead before sending its body gets the refusal instead.
  server_->set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    return refused(req, res) ? res.status : 100;
  });

  server_->Post(R"(/ipc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
    Json args = Json::object();
    if (!req.body.empty()) {
      auto parsed = parse_call_args(req.body);
      if (!parsed) return answer_text(res, 400, parsed.error());
      args = std::move(*parsed);
    }
    auto reply = std::make_shared<std::promise<Reply>>();
    auto answered = reply->get_future();
    dispatcher_.call(req.matches[1].str(), args, [reply](Reply r) { reply->set_value(std::move(r)); });
    res.set_header("Cache-Control", "no-store");
    // Waits for the answer, but not past a shutdown: the body may run on for a moment after
    // it, and this connection's worker must be free to end.
    while (answered.wait_for(kStopCheck) != std::future_status::ready) {
      if (stopping_.load()) return answer_text(res, 503, kShuttingDown);
    }
    const Reply r = answered.get();
    if (r) {
      res.status = 200;
      res.set_content(dump_json(*r), "application/json");
    } else {
      const CallError::Kind kind = r.error().kind;
      answer_text(res, kind == CallError::Kind::Refused ? 400 : kind == CallError::Kind::Closed ? 503 : 422,
                  r.error().message);
    }
  });

  server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<Streams::Stream>();
    // Open the stream at once, so the page knows it is listening before it calls anything.
    stream->queue.push_back(": open\n\n");
    // A page holds one stream; a new one means a reload or another tab, so the oldest goes.
    if (!streams_->add(stream, limits_.max_event_streams)) return answer_text(res, 503, "Shutting down");
    const auto id = events_.listen("", [weak = std::weak_ptr(stream)](std::string_view name, const Json& payload) {
      auto s = weak.lock();
      if (!s) return;
      std::string line = "data: " + dump_json(event_envelope(name, payload)) + "\n\n";
      std::lock_guard lock(s->mutex);
      s->queue.push_back(std::move(line));
      s->cv.notify_all();
    });
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(stream->mutex);
          if (stream->queue.empty() && !stream->closed) stream->cv.wait_for(lock, kKeepAlive);
          if (stream->closed) return false;
          std::deque<std::string> batch;
          batch.swap(stream->queue);
          lock.unlock();
          if (batch.empty()) return sink.write(": keep-alive\n\n", 14);
          for (const auto& m : batch) {
            if (!sink.write(m.data(), m.size())) return false;
          }
          return true;
        },
        [this, id](bool) { events_.unlisten(id); });
  });

  server_->Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    const EmbeddedAsset* asset = find_asset(path);
    if (!asset) return answer_text(res, 404, "Not found");
    // Hashed file names never change content; the page itself is checked again each time,
    // which costs a 304 when nothing changed.
    res.set_header("Cache-Control", path == "/index.html" ? "no-cache" : "max-age=31536000, immutable");
    res.set_header("Vary", "Accept-Encoding");
    if (!asset->etag.empty()) {
      res.set_header("ETag", std::string(asset->etag));
      if (req.get_header_value("If-None-Match") == asset->etag) {
        res.status = 304;
        return;
      }
    }
    const std::string_view coding =
        pick_content_encoding(req.get_header_value("Accept-Encoding"), !asset->gzip.empty(), !asset->brotli.empty());
    const std::string_view body = coding == "br" ? asset->brotli : coding == "gzip" ? asset->gzip : asset->data;
    res.status = 200;
    if (!coding.empty()) res.set_header("Content-Encoding", std::string(coding));
    // A sized provider, not set_content: the server would compress a body again on every
    // request, which is what the copies made at build time are there to avoid.
    res.set_content_provider(body.size(), std::string(asset->content_type),
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, std::min(length, body.size() - offset));
                             });
  });
}

int run_serve(const ServeOptions& options, std::vector<Command> table) {
  // Created in the order they depend on each other, so that leaving this scope tears them down
  // in reverse: the bus first, as everything after it may emit into it.
  EventBus events;
  SerialExecutor main;
  Runtime runtime(main);
  Dispatcher dispatcher(std::move(table), runtime, CallContext{events});
  const std::string token = random_token();
  HttpTransport transport(dispatcher, events, token);
  auto port = transport.bind(options.port);
  if (!port) {
    std::cerr << port.error() << "\n";
    return 1;
  }
  // The window's volume watcher and free-space refresher, so the browser's gauges move on
  // mounts, unmounts and space changes as the window's do; there is no tray to hand texts to.
  BackgroundThreads background(events, [](const TrayStatus&) {});
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/#token=" + token;
  std::cout << "Brimlock is running at " << url << "\n"
            << "Press Ctrl+C to stop." << std::endl;
  // Signals and the launch page's expiry; main commands run on `main`, so a long one never
  // keeps a signal waiting.
  asio::io_context io;
  // The browser gets a private page that leads to the address, never the address itself: a
  // program's arguments are readable by every local user.
  std::optional<LaunchPage> page;
  asio::steady_timer page_expiry(io);
  if (options.open_browser) {
    if (auto opened = open_in_browser(url)) {
      page = std::move(*opened);
      page_expiry.expires_after(kLaunchPageLife);
      page_expiry.async_wait([&](const std::error_code& ec) {
        if (!ec) remove_launch_page(*page);
      });
    } else {
      std::cerr << "Could not open a browser (" << opened.error() << "); open the address above yourself.\n";
    }
  }

  // Stops taking calls, stops the work under way and waits for it and for the server, within
  // the grace time; past it the process ends here, before anything work may still use is gone.
  std::promise<void> server_done;
  std::future<void> server_ended = server_done.get_future();
  const auto shut_down = [&] {
    transport.stop();
    const auto deadline = Clock::now() + kWorkGrace;
    const bool idle = stop_all_work(dispatcher, runtime, main, deadline);
    const bool threads_ended = background.stop(deadline);
    if (!idle || !threads_ended || server_ended.wait_until(deadline) != std::future_status::ready) {
      if (page) remove_launch_page(*page);
      end_process_now(0);
    }
  };

  asio::signal_set signals(io, SIGINT, SIGTERM);
  auto guard = asio::make_work_guard(io);
  std::thread server([&] {
    transport.run();
    server_done.set_value();
    asio::post(io, [&] {
      guard.reset();
      signals.cancel();
      page_expiry.cancel();
    });
  });
  signals.async_wait([&](const std::error_code& ec, int) {
    if (!ec) shut_down();
  });
  io.run();
  shut_down();  // the server may also have ended on its own
  server.join();
  if (page) remove_launch_page(*page);
  return 0;
}

}  // namespace brimlock
