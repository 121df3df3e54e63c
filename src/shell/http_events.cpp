#include "shell/http_events.h"

#include <algorithm>
#include <chrono>

#include "shell/http_routes.h"
#include "shell/wire.h"

namespace brimlock::http {

namespace {

// How often an idle event stream sends a comment, so a page that went away is noticed.
constexpr auto kKeepAlive = std::chrono::seconds(15);

}  // namespace

void Streams::Stream::close() {
  std::lock_guard l(mutex);
  closed = true;
  cv.notify_all();
}

bool Streams::add(const std::shared_ptr<Stream>& stream, size_t max) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  std::erase_if(open_, [](const auto& w) { return w.expired(); });
  while (!open_.empty() && open_.size() >= std::max<size_t>(1, max)) {
    if (auto oldest = open_.front().lock()) oldest->close();
    open_.pop_front();
  }
  open_.push_back(stream);
  return true;
}

void Streams::close_all() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& w : open_) {
    if (auto s = w.lock()) s->close();
  }
}

void add_event_route(httplib::Server& server, EventBus& events, std::shared_ptr<Streams> streams, size_t max_streams) {
  server.Get("/events", [&events, streams, max_streams](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<Streams::Stream>();
    // Open the stream at once, so the page knows it is listening before it calls anything.
    stream->queue.push_back(": open\n\n");
    // A page holds one stream; a new one means a reload or another tab, so the oldest goes.
    if (!streams->add(stream, max_streams)) return answer_text(res, 503, "Shutting down");
    const auto id = events.listen("", [weak = std::weak_ptr(stream)](std::string_view name, const Json& payload) {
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
        [&events, id](bool) { events.unlisten(id); });
  });
}

}  // namespace brimlock::http
