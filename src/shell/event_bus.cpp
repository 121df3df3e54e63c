/*
 * Keeps listeners in registration order under one mutex; an emit copies the matching targets out
 * under the lock, then calls them in that order after releasing it.
 */
#include "shell/event_bus.h"

#include <algorithm>
#include <exception>
#include <string>

#include "util/log.h"

namespace brimlock {

EventBus::ListenerId EventBus::listen(std::string event, Listener listener) {
  std::lock_guard lock(mutex_);
  const ListenerId id = next_id_++;
  auto target = std::make_shared<Target>();
  target->fn = std::move(listener);
  entries_.push_back({id, std::move(event), std::move(target)});
  return id;
}

void EventBus::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  // An id already removed matches nothing, so a repeated call is harmless.
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void EventBus::emit(std::string_view event, const Json& payload) const {
  // Shared ownership keeps a callable alive if its entry is erased before its turn; it still gets
  // this event.
  std::vector<std::shared_ptr<const Target>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
      if (e.event.empty() || e.event == event) targets.push_back(e.target);
    }
  }
  for (const auto& t : targets) {
    std::string why;
    try {
      t->fn(event, payload);
      continue;
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
      why = "an unknown exception";
    }
    // exchange returns the old value, so when two threads fail in one listener together, only one
    // logs.
    if (!t->failure_logged.exchange(true)) {
      log_line("a listener of \"" + std::string(event) + "\" failed and was skipped: " + why);
    }
  }
}

}  // namespace brimlock
