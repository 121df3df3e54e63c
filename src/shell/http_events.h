#pragma once
// Every event as a server-sent event stream (GET /events, with the token): the page reads it
// with fetch so the token can travel as a header. A stream opens with a comment at once, so the
// page knows it is listening before it calls anything; an idle one sends a comment now and
// then, so a page that went away is noticed. A page holds one stream: beyond the bound, a new
// one closes the oldest (a reload, another tab).

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "shell/event_bus.h"

namespace brimlock::http {

// The open event streams: each has a queue that a bus listener fills and its writer drains.
class Streams {
 public:
  struct Stream {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool closed = false;

    void close();
  };

  // Registers a new stream, closing the oldest beyond `max`; false when shutting down.
  bool add(const std::shared_ptr<Stream>& stream, size_t max);
  // Closes every stream, and every one added later.
  void close_all();

 private:
  std::mutex mutex_;
  std::deque<std::weak_ptr<Stream>> open_;  // oldest first
  bool stopping_ = false;
};

// GET /events on `server`: every event of `events`, on streams registered in `streams` (at
// most `max_streams` open). `events` and `streams` outlive the server's connections.
void add_event_route(httplib::Server& server, EventBus& events, std::shared_ptr<Streams> streams, size_t max_streams);

}  // namespace brimlock::http
