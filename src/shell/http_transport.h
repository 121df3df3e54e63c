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
// a foreign Host/Origin.

#include <cstdint>
#include <memory>
#include <string>

#include "shell/dispatcher.h"
#include "shell/event_bus.h"
#include "util/result.h"

namespace httplib {
class Server;
}

namespace brimlock {

class HttpTransport {
 public:
  HttpTransport(Dispatcher& dispatcher, EventBus& events, std::string token);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free port chosen by the system); answers the bound port.
  Result<int> bind(int port);
  // Serves until stop(); call after bind().
  void run();
  // Ends run() and every open event stream. Thread-safe.
  void stop();

 private:
  struct Streams;
  void routes();

  Dispatcher& dispatcher_;
  EventBus& events_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::shared_ptr<Streams> streams_;
};

// A fresh random token (hex) for one run.
std::string random_token();

struct ServeOptions {
  int port = 0;
  bool open_browser = true;
};

// The `serve` front door: binds, prints the URL (with the token in its fragment), opens it in
// the default browser unless told not to, and serves until interrupted. Answers the exit status.
int run_serve(const ServeOptions& options, std::vector<Command> table);

}  // namespace brimlock
