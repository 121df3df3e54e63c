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
