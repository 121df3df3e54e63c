#include "shell/event_bus.h"

#include <algorithm>

namespace brimlock {

EventBus::ListenerId EventBus::listen(std::string event, Listener listener) {
  std::lock_guard lock(mutex_);
  const ListenerId id = next_id_++;
  entries_.push_back({id, std::move(event), std::make_shared<const Listener>(std::move(listener))});
  return id;
}

void EventBus::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void EventBus::emit(std::string_view event, const Json& payload) const {
  std::vector<std::shared_ptr<const Listener>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
      if (e.event.empty() || e.event == event) targets.push_back(e.listener);
    }
  }
  for (const auto& l : targets) {
    try {
      (*l)(event, payload);
    } catch (...) {
    }
  }
}

}  // namespace brimlock
