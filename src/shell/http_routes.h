#pragma once
// Who may ask `serve` for anything, and the command channel itself.
//
// Static assets are public; calls and events need the per-run token (header
// X-Brimlock-Token). Requests naming another Host, or coming from another Origin, are refused
// before anything runs (DNS rebinding, cross-site requests). A refused request's body is never
// read into memory: the answer goes out as soon as the head has arrived, and the connection
// closes after it. Every refusal, the library's own included, carries its reason as a JSON
// string, and every answer forbids MIME sniffing and framing by other pages.

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shell/dispatcher.h"

namespace brimlock::http {

inline constexpr const char* kTokenHeader = "X-Brimlock-Token";

// The headers every answer carries, refusals and errors included.
const httplib::Headers& security_headers();

// Answers `status` with `message` as a JSON string.
void answer_text(httplib::Response& res, int status, const std::string& message);

// The words of a refusal the library makes itself (a malformed request, no such route).
std::string refusal_text(int status);

// What a request is checked against.
struct Admission {
  std::string_view token;  // the per-run token that calls and the event stream need
  int port = 0;            // the bound port, which Host and Origin must name
  size_t max_body = 0;     // the largest body taken
};

// Runs once a request's head has arrived: answers the refusal and true when the request may
// not go on (wrong Host, Origin or token, a body too large or of unknown length). Marks the
// connection it arrived on, if any, as at work, and to be closed after a refusal.
bool refused(const httplib::Request& req, httplib::Response& res, const Admission& admission);

// Puts `refuse` (refused() with this server's admission, normally) in front of every route,
// and of the go-ahead a client may wait for before sending its body; gives every answer the
// security headers and every refusal of the library's own a JSON reason.
void guard_routes(httplib::Server& server,
                  std::function<bool(const httplib::Request&, httplib::Response&)> refuse);

// POST /ipc/<command>: the call's JSON arguments in the body (none: {}), its answer as 200 with
// the JSON result, 422 with the command's error, 400 with the channel's refusal, 503 when the
// app is shutting down or once `stopping` (a call still running then does not hold the
// connection's worker).
void add_command_route(httplib::Server& server, Dispatcher& dispatcher, const std::atomic<bool>& stopping);

}  // namespace brimlock::http
