#pragma once
// How JSON travels on every transport (the window, HTTP, the terminal): one text form and one
// event envelope, so the three can never drift apart.

#include <string>
#include <string_view>

#include "shell/event_bus.h"
#include "util/result.h"

namespace brimlock {

// Compact JSON text; UTF-8 is kept as it is and invalid bytes are replaced rather than fatal.
inline std::string dump_json(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The arguments of a call from their JSON text. Any text the JSON reader refuses — bad syntax,
// a number too large for a double — is a refusal with a plain message: "invalid JSON
// arguments: number overflow parsing '1e400'".
inline Result<Json> parse_call_args(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while
    // parsing value - unexpected end of input; expected ..." says, in short, "unexpected end of
    // input" at byte 6.
    std::string_view what = e.what();
    if (const size_t dash = what.find(" - "); dash != std::string_view::npos) {
      what.remove_prefix(dash + 3);
    } else if (const size_t colon = what.rfind(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
    what = what.substr(0, what.find(';'));
    return fail("Invalid JSON arguments: " + std::string(what) + " at position " + std::to_string(e.byte));
  } catch (const nlohmann::json::exception& e) {
    // The library's own tag ("[json.exception.out_of_range.406] ") means nothing to a user.
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
      if (const size_t end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return fail("Invalid JSON arguments: " + std::string(what));
  }
}

// {"event":"<name>","payload":<payload>}
inline Json event_envelope(std::string_view name, const Json& payload) {
  Json message = Json::object();
  message["event"] = name;
  message["payload"] = payload;
  return message;
}

}  // namespace brimlock
