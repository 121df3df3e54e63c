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
#include <memory>
#include <string>
#include <vector>

#include "shell/dispatcher.h"
#include "shell/event_bus.h"
#include "shell/http_assets.h"
#include "shell/http_connection.h"
#include "util/result.h"

namespace brimlock {

namespace http {
class Streams;
}

// Puts together what lives beside it: http_connection.h (connections and their limits),
// http_routes.h (who may ask, the command route), http_events.h (the event stream) and
// http_assets.h (the embedded screens).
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
  void routes();

  Dispatcher& dispatcher_;
  EventBus& events_;
  std::string token_;
  HttpLimits limits_;
  int port_ = 0;
  std::shared_ptr<http::Connections> connections_;
  std::unique_ptr<http::Listener> server_;
  std::shared_ptr<http::Streams> streams_;
  std::atomic<bool> stopping_{false};
};

// A fresh random token (hex) for one run.
std::string random_token();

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
