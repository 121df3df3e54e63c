#include "shell/http_transport.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <cstdint>
#include <future>
#include <iostream>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "app/background.h"
#include "shell/browser_launch.h"
#include "shell/http_events.h"
#include "shell/http_routes.h"
#include "shell/serial_executor.h"
#include "shell/shutdown.h"
#include "util/process.h"

namespace brimlock {

namespace {

using Clock = std::chrono::steady_clock;

// How long the page that opens the browser stays on disk: time for a browser to start.
constexpr auto kLaunchPageLife = std::chrono::seconds(60);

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

HttpTransport::HttpTransport(Dispatcher& dispatcher, EventBus& events, std::string token, HttpLimits limits)
    : dispatcher_(dispatcher),
      events_(events),
      token_(std::move(token)),
      limits_(limits),
      connections_(std::make_shared<http::Connections>()),
      server_(std::make_unique<http::Listener>(connections_, limits_)),
      streams_(std::make_shared<http::Streams>()) {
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

void HttpTransport::routes() {
  // The port is known only once bound, so the check reads it when a request comes.
  http::guard_routes(*server_, [this](const httplib::Request& req, httplib::Response& res) {
    return http::refused(req, res, http::Admission{.token = token_, .port = port_, .max_body = limits_.max_body});
  });
  http::add_command_route(*server_, dispatcher_, stopping_);
  http::add_event_route(*server_, events_, streams_, limits_.max_event_streams);
  http::add_asset_route(*server_);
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
