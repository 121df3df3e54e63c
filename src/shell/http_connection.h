#pragma once
// How `serve` takes and keeps connections: the bounds that keep a slow, broken or hostile
// client from exhausting the server, the stream each connection is read and written through,
// the registry that can drop connections to make room or close them all at shutdown, and the
// library's server with connections handled on those terms.
//
// A connection has a worker thread of its own for as long as it is open, from a pool that grows
// on demand up to a cap: a fixed pool lets a handful of stalled clients take every worker.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "util/growing_pool.h"

namespace brimlock {

// Bounds that keep a slow, broken or hostile client from exhausting the server.
struct HttpLimits {
  // The largest request body taken; a larger one is answered 413 without being read.
  size_t max_body = 1 << 20;
  // A request, head and body, must arrive whole within this, however its bytes trickle in.
  std::chrono::milliseconds request_deadline{5000};
  // Connections served at once (a worker thread each, started as needed). At the cap, the
  // connection that has waited longest for a request to arrive is dropped to make room.
  size_t max_connections = 256;
  // Open event streams; a new one closes the oldest. The page holds one.
  size_t max_event_streams = 8;
};

namespace http {

using Clock = std::chrono::steady_clock;

// A request's line and headers together; the page's are well under 1 KiB.
inline constexpr size_t kMaxHead = 64 * 1024;
// How long a kept-alive connection may sit idle, and how many requests it may carry.
inline constexpr time_t kIdleSeconds = 5;
inline constexpr size_t kRequestsPerConnection = 100;
// How long an answer may take to leave, per write.
inline constexpr auto kWriteTimeout = std::chrono::seconds(5);
// After refusing a request whose body is on its way: how much of it to take and discard, and
// for how long, so that a client still writing gets to read the answer instead of a reset.
inline constexpr size_t kLingerBytes = 2 << 20;
inline constexpr auto kLingerTime = std::chrono::seconds(1);
// Worker threads kept after a burst, and how long the others may sit idle before they end.
inline constexpr size_t kWarmWorkers = 8;
inline constexpr auto kIdleWorkerLife = std::chrono::seconds(30);

// One client connection, as the stream the library reads requests from and writes answers to.
// Reads are bounded: a request must arrive whole by its deadline, however slowly its bytes
// trickle in, and its head may not grow past kMaxHead (the library would take a line of any
// length). The registry of open connections may abort it from another thread.
class Connection final : public httplib::Stream {
 public:
  // Takes `fd`, an accepted socket, without owning it: whoever accepted it closes it.
  explicit Connection(int fd);

  // Waits up to `idle` for the next request to begin: false when none came.
  bool await_request(std::chrono::seconds idle);
  void begin_request(Clock::time_point deadline);
  // The request's head has arrived: from here the connection is at work, not waiting.
  void head_done();
  // Ends the connection after this answer; `body_coming`: the refused request announced a body.
  void close_after_answer(bool body_coming);
  bool closing_after_answer() const { return close_after_; }

  // Sends the end of the answer, then discards a bounded amount of the refused body for a
  // moment before the connection closes.
  void linger();

  // For the registry, under its lock.
  bool waiting() const { return waiting_ && !aborted_; }
  Clock::rep waiting_since() const { return waiting_since_; }
  // Wakes whatever the connection's worker waits on; the descriptor stays open until the
  // worker closes it, so it cannot be reused under us.
  void abort();

  // True once a read has failed (deadline passed, head too long, peer gone): whatever the
  // library answered, what follows on this connection cannot be trusted to start a request.
  bool broken() const { return broken_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // True once the socket is ready for `events` (or has failed, which the next call reports);
  // false when `until` passed first.
  bool wait_for(short events, Clock::time_point until) const;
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
// head has arrived; nullptr outside a connection's worker.
Connection* current_connection();

// The connections being served, so that room can be made and shutdown reaches them all.
class Connections {
 public:
  // False once closing: the caller closes the connection unserved.
  bool add(Connection* c);
  void remove(Connection* c);
  // Drops the `n` connections that have waited longest for a request (stalled half-way
  // through one, or idle between two). Connections at work are left alone.
  void drop_longest_waiting(size_t n);
  void close_all();

 private:
  std::mutex mutex_;
  std::vector<Connection*> open_;
  bool closing_ = false;
};

// The library's queue of accepted connections, on a pool of waiting threads: a connection is
// served at once while the pool is below its cap. At the cap, `make_room(n)` is asked to free
// n workers: when a connection arrives, and again while the listener is idle for as long as
// connections wait unserved (the first ask may come before any worker has anything it could
// give up). Threads beyond a few end after a while without work.
class WorkerPool final : public httplib::TaskQueue {
 public:
  WorkerPool(size_t max_threads, std::function<void(size_t)> make_room);
  ~WorkerPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override;
  void on_idle() override;
  // Every connection already accepted still gets its turn, which closes it at once (the
  // listener has stopped); then every worker is joined.
  void shutdown() override { pool_.shutdown(GrowingPool::Queued::Run); }

 private:
  GrowingPool pool_;
  const std::function<void(size_t)> make_room_;
};

// The library's server with connections served on our terms: a Connection as the stream, a
// pool that grows on demand, and a listen backlog the size the system allows.
class Listener final : public httplib::Server {
 public:
  Listener(std::shared_ptr<Connections> connections, const HttpLimits& limits);

  // The library listens with a backlog of 5, so a burst of connections overflows the queue and
  // some are dropped or reset. Listening again on the bound socket raises it.
  bool widen_backlog();

  // Closes the listening socket: a running listen loop ends, one not yet started ends at once.
  void halt();

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::shared_ptr<Connections> connections_;
  std::chrono::milliseconds deadline_;
};

}  // namespace http
}  // namespace brimlock
