#include "shell/http_transport.h"

#include <httplib.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "shell/assets.h"
#include "shell/io_executor.h"
#include "shell/wire.h"

namespace brimlock {

namespace {

constexpr const char* kTokenHeader = "X-Brimlock-Token";
constexpr auto kKeepAlive = std::chrono::seconds(15);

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

}  // namespace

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

// The open event streams: each has a queue that a bus listener fills and its writer drains.
struct HttpTransport::Streams {
  struct Stream {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool closed = false;
  };
  std::mutex mutex;
  std::vector<std::weak_ptr<Stream>> open;
  bool stopping = false;

  void close_all() {
    std::lock_guard lock(mutex);
    stopping = true;
    for (auto& w : open) {
      if (auto s = w.lock()) {
        std::lock_guard l(s->mutex);
        s->closed = true;
        s->cv.notify_all();
      }
    }
  }
};

HttpTransport::HttpTransport(Dispatcher& dispatcher, EventBus& events, std::string token)
    : dispatcher_(dispatcher),
      events_(events),
      token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()),
      streams_(std::make_shared<Streams>()) {
  // Event streams hold a worker each for as long as a page is open; leave room for calls.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  routes();
}

HttpTransport::~HttpTransport() { stop(); }

Result<int> HttpTransport::bind(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) return fail("Could not listen on 127.0.0.1:" + std::to_string(port));
  return port_;
}

void HttpTransport::run() { server_->listen_after_bind(); }

void HttpTransport::stop() {
  streams_->close_all();
  server_->stop();
}

void HttpTransport::routes() {
  // Every request: the Host must be this loopback address and port, and an Origin, when sent,
  // must be this page's. A page on another site (or a DNS name rebound to 127.0.0.1) fails here.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string port = std::to_string(port_);
    const std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      answer_text(res, 403, "Forbidden host");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
        answer_text(res, 403, "Forbidden origin");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    const bool private_route = req.path.starts_with("/ipc/") || req.path == "/events";
    if (private_route && !same_secret(req.get_header_value(kTokenHeader), token_)) {
      answer_text(res, 401, "Missing or wrong token");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post(R"(/ipc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
    Json args = Json::object();
    if (!req.body.empty()) {
      try {
        args = Json::parse(req.body);
      } catch (const Json::parse_error& e) {
        return answer_text(res, 400, std::string("invalid JSON arguments: ") + e.what());
      }
    }
    auto reply = std::make_shared<std::promise<Reply>>();
    auto answered = reply->get_future();
    dispatcher_.call(req.matches[1].str(), args, [reply](Reply r) { reply->set_value(std::move(r)); });
    const Reply r = answered.get();
    res.set_header("Cache-Control", "no-store");
    if (r) {
      res.status = 200;
      res.set_content(dump_json(*r), "application/json");
    } else {
      answer_text(res, r.error().kind == CallError::Kind::Refused ? 400 : 422, r.error().message);
    }
  });

  server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<Streams::Stream>();
    // Open the stream at once, so the page knows it is listening before it calls anything.
    stream->queue.push_back(": open\n\n");
    {
      std::lock_guard lock(streams_->mutex);
      if (streams_->stopping) return answer_text(res, 503, "Shutting down");
      std::erase_if(streams_->open, [](const auto& w) { return w.expired(); });
      streams_->open.push_back(stream);
    }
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
    res.status = 200;
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", path == "/index.html" ? "no-store" : "max-age=31536000, immutable");
    res.set_content(asset->data.data(), asset->data.size(), std::string(asset->content_type));
  });
}

int run_serve(const ServeOptions& options, std::vector<Command> table) {
  asio::io_context io;
  IoMainExecutor main(io);
  Runtime runtime(main);
  EventBus events;
  Dispatcher dispatcher(std::move(table), runtime, CallContext{events});
  const std::string token = random_token();
  HttpTransport transport(dispatcher, events, token);
  auto port = transport.bind(options.port);
  if (!port) {
    std::cerr << port.error() << "\n";
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/#token=" + token;
  std::cout << "Brimlock is running at " << url << "\n"
            << "Press Ctrl+C to stop." << std::endl;
  if (options.open_browser) {
    if (auto opened = platform().open_url(url); !opened) {
      std::cerr << "Could not open a browser (" << opened.error() << "); open the address above yourself.\n";
    }
  }

  asio::signal_set signals(io, SIGINT, SIGTERM);
  auto guard = asio::make_work_guard(io);
  std::thread server([&] {
    transport.run();
    asio::post(io, [&] { guard.reset(); signals.cancel(); });
  });
  signals.async_wait([&](const std::error_code& ec, int) {
    if (!ec) transport.stop();
  });
  io.run();
  transport.stop();
  server.join();
  return 0;
}

}  // namespace brimlock
