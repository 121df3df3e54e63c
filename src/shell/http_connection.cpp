#include "shell/http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace brimlock::http {

namespace {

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

thread_local Connection* tl_connection = nullptr;

// A write to a client that has gone must fail with EPIPE, not end the process with SIGPIPE.
// Linux and the BSDs say so per call; macOS has no such flag, only a per-socket option.
#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
void keep_writes_from_signalling(int) {}
#elif defined(SO_NOSIGPIPE)
constexpr int kSendFlags = MSG_DONTWAIT;
void keep_writes_from_signalling(int fd) {
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &yes, sizeof yes);
}
#else
#error "no way to keep a write to a closed socket from raising SIGPIPE"
#endif

// Runs once a request's head has been read, before the library looks at its body. The library
// reads a body on rules of its own for some content types (a form is capped at 8 KiB and
// refused with an empty 413, multipart is taken apart into parts and lost to the handler). A
// call's body is JSON text whatever it is labelled, and one limit applies to every body, so
// the label is set aside before the library sees it.
void set_aside_content_type(httplib::Request& req) { req.headers.erase("Content-Type"); }

}  // namespace

Connection* current_connection() { return tl_connection; }

WorkerPool::WorkerPool(size_t max_threads, std::function<void(size_t)> make_room)
    : pool_({.max_threads = max_threads, .warm_threads = kWarmWorkers, .idle_life = kIdleWorkerLife}),
      make_room_(std::move(make_room)) {}

void WorkerPool::enqueue(std::function<void()> fn) {
  if (!pool_.submit(std::move(fn))) make_room_(1);
}

void WorkerPool::on_idle() {
  if (const size_t unserved = pool_.unserved(); unserved > 0) make_room_(unserved);
}

Connection::Connection(int fd) : fd_(fd) { keep_writes_from_signalling(fd_); }

bool Connection::await_request(std::chrono::seconds idle) {
  waiting_since_ = Clock::now().time_since_epoch().count();
  waiting_ = true;
  return pos_ < len_ || wait_for(POLLIN, Clock::now() + idle);
}

void Connection::begin_request(Clock::time_point deadline) {
  deadline_ = deadline;
  head_bytes_ = 0;
  in_head_ = true;
}

void Connection::head_done() {
  in_head_ = false;
  waiting_ = false;
}

void Connection::close_after_answer(bool body_coming) {
  close_after_ = true;
  linger_ = linger_ || body_coming;
}

void Connection::linger() {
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

void Connection::abort() {
  aborted_ = true;
  ::shutdown(fd_, SHUT_RDWR);
}

bool Connection::is_readable() const { return pos_ < len_ || wait_for(POLLIN, deadline_); }

bool Connection::is_writable() const { return wait_for(POLLOUT, Clock::now() + kWriteTimeout); }

ssize_t Connection::read(char* ptr, size_t size) {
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

ssize_t Connection::write(const char* ptr, size_t size) {
  const auto until = Clock::now() + kWriteTimeout;
  size_t sent = 0;
  while (sent < size) {
    if (!wait_for(POLLOUT, until)) return -1;
    const ssize_t n = ::send(fd_, ptr + sent, size - sent, kSendFlags);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return -1;
    }
    sent += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_text(addr, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_text(addr, ip, port);
}

bool Connection::wait_for(short events, Clock::time_point until) const {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool Connections::add(Connection* c) {
  std::lock_guard lock(mutex_);
  if (closing_) return false;
  open_.push_back(c);
  return true;
}

void Connections::remove(Connection* c) {
  std::lock_guard lock(mutex_);
  std::erase(open_, c);
}

void Connections::drop_longest_waiting(size_t n) {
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

void Connections::close_all() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  for (Connection* c : open_) c->abort();
}

Listener::Listener(std::shared_ptr<Connections> connections, const HttpLimits& limits)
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
}

bool Listener::widen_backlog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

void Listener::halt() {
  const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
}

bool Listener::process_and_close_socket(socket_t sock) {
  Connection conn(sock);
  bool ok = false;
  if (connections_->add(&conn)) {
    tl_connection = &conn;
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
    tl_connection = nullptr;
  }
  connections_->remove(&conn);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace brimlock::http
