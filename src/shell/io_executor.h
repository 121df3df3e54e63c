#pragma once
// The main executor of the terminal front doors: a single-threaded asio event loop.

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <functional>

#include "shell/runtime.h"

namespace brimlock {

class IoMainExecutor final : public MainExecutor {
 public:
  explicit IoMainExecutor(asio::io_context& io) : io_(io) {}
  void dispatch(std::function<void()> fn) override {
    if (io_.get_executor().running_in_this_thread()) {
      fn();
    } else {
      asio::post(io_, std::move(fn));
    }
  }

 private:
  asio::io_context& io_;
};

}  // namespace brimlock
