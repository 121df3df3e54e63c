#pragma once
// How JSON travels on every transport (the window, HTTP, the terminal): one text form and one
// event envelope, so the three can never drift apart.

#include <string>
#include <string_view>

#include "shell/event_bus.h"

namespace brimlock {

// Compact JSON text; UTF-8 is kept as it is and invalid bytes are replaced rather than fatal.
inline std::string dump_json(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// {"event":"<name>","payload":<payload>}
inline Json event_envelope(std::string_view name, const Json& payload) {
  Json message = Json::object();
  message["event"] = name;
  message["payload"] = payload;
  return message;
}

}  // namespace brimlock
