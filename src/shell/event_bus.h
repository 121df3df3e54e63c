#pragma once
// The event channel: named events with JSON payloads, broadcast to every listener — the
// transports that forward them to the pages and the back end's own listeners alike.
//
// Thread safety: emit(), listen() and unlisten() may be called from any thread. Listeners run
// on the emitting thread, outside the bus's lock, so a listener may emit or unlisten.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimlock {

using Json = nlohmann::ordered_json;

class EventBus {
 public:
  using Listener = std::function<void(std::string_view event, const Json& payload)>;
  using ListenerId = uint64_t;

  // Registers a listener for one event name, or for every event when `event` is empty.
  ListenerId listen(std::string event, Listener listener);
  void unlisten(ListenerId id);

  // A listener that stops listening when this object goes away: for a listener that uses
  // something shorter-lived than the bus, declared after that thing so it goes first. (An
  // emit already under way on another thread may still reach it; the app stops its emitters
  // before it tears anything down.)
  class Subscription {
   public:
    Subscription(EventBus& bus, ListenerId id) : bus_(&bus), id_(id) {}
    ~Subscription() {
      if (bus_) bus_->unlisten(id_);
    }
    Subscription(Subscription&& other) noexcept : bus_(std::exchange(other.bus_, nullptr)), id_(other.id_) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription& operator=(Subscription&&) = delete;

   private:
    EventBus* bus_;
    ListenerId id_;
  };
  [[nodiscard]] Subscription subscribe(std::string event, Listener listener) {
    return Subscription(*this, listen(std::move(event), std::move(listener)));
  }

  // Delivers the event to every matching listener. A listener that throws is skipped: a
  // failure to deliver an event never reaches the emitter. The first failure of each listener
  // is logged to stderr; later ones of the same listener are not repeated.
  void emit(std::string_view event, const Json& payload) const;

 private:
  struct Target {
    Listener fn;
    mutable std::atomic<bool> failure_logged{false};
  };
  struct Entry {
    ListenerId id;
    std::string event;
    std::shared_ptr<const Target> target;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  ListenerId next_id_ = 1;
};

}  // namespace brimlock
