#pragma once
// The loopback HTTP transport behind `brimlock serve`: the embedded screens for a browser, the
// command channel as POST /ipc/<command>, and every event as a server-sent event stream.
//
// Only 127.0.0.1 is bound. Static assets are public; calls and events need the per-run token
// (header X-Brimlock-Token). Requests naming another Host, or coming from another Origin, are
// refused before anything runs (DNS rebinding, cross-site requests).
//
// Answers of POST /ipc/<command>: 200 with the JSON result; 422 with the command's error as a
// JSON string; 400 with the channel's refusal as a JSON string; 401/403 for a missing token or
// a foreign Host/Origin; 400 for a request without exactly one Host; 413 for a body over the
// limit (whatever its content type), 411 for one without a Content-Length; 503 once stopping.
// Every refusal, the library's own included, carries its reason as a JSON string.
// A refused request's body is never read into memory: the answer goes out as soon as the head
// has arrived, and the connection closes after it (a bounded part of a body already on its way
// is discarded first, so that a client still writing gets to read the answer).
//
// Every answer, refusals and errors included, forbids MIME sniffing and framing by other pages.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/dispatcher.h"
#include "shell/event_bus.h"
#include "util/result.h"

namespace httplib {
struct Request;
struct Response;
}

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

class HttpTransport {
 public:
  HttpTransport(Dispatcher& dispatcher, EventBus& events, std::string token, HttpLimits limits = {});
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free port chosen by the system); answers the bound port.
  Result<int> bind(int port);
  // Serves until stop(); call after bind().
  void run();
  // Ends run(), every open connection and every event stream. Thread-safe; also before run().
  void stop();

 private:
  struct Streams;
  class Connections;
  class Listener;
  void routes();
  // Runs once a request's head has arrived: answers the refusal and true when the request may
  // not go on (wrong Host, Origin or token, a body too large or of unknown length).
  bool refused(const httplib::Request& req, httplib::Response& res) const;

  Dispatcher& dispatcher_;
  EventBus& events_;
  std::string token_;
  HttpLimits limits_;
  int port_ = 0;
  std::shared_ptr<Connections> connections_;
  std::unique_ptr<Listener> server_;
  std::shared_ptr<Streams> streams_;
  std::atomic<bool> stopping_{false};
};

// A fresh random token (hex) for one run.
std::string random_token();

// Which stored form of an asset to send for an Accept-Encoding header: "br" before "gzip" when
// both are accepted (a coding with q=0 is refused) and stored, else "" (the bytes as they are).
std::string_view pick_content_encoding(std::string_view accept_encoding, bool have_gzip, bool have_brotli);

struct ServeOptions {
  int port = 0;
  bool open_browser = true;
};

// The `serve` front door: binds, prints the URL (with the token in its fragment), opens it in
// the default browser unless told not to (through a private page, so the token is on no
// command line), and serves until SIGINT or SIGTERM. Then it stops as shutdown.h describes:
// the process ends within a few seconds even while a call still runs. Answers the exit status.
int run_serve(const ServeOptions& options, std::vector<Command> table);

}  // namespace brimlock
