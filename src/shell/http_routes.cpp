#include "shell/http_routes.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "shell/http_connection.h"
#include "shell/wire.h"
#include "util/process.h"
#include "util/text.h"

namespace brimlock::http {

namespace {

// How often a call waiting for its answer looks whether the server is stopping.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

// Compares without an early exit, so the time taken tells nothing about the token.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// On every answer, refusals and errors included: no guessing of content types, and no other
// page may frame these screens and steer clicks onto them.
const httplib::Headers& security_headers() {
  static const httplib::Headers headers = {
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'; "
       "frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  return headers;
}

void answer_text(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(dump_json(Json(message)), "application/json");
}

std::string refusal_text(int status) {
  switch (status) {
    case 400: return "Bad request";
    case 404: return "Not found";
    case 405: return "Method not allowed";
    case 413: return "Request body too large";
    case 414: return "Request line too long";
    case 416: return "Range not satisfiable";
    case 431: return "Request header fields too large";
    case 500: return "Internal server error";
    case 503: return "Shutting down";
    default: return "Request refused (HTTP " + std::to_string(status) + ")";
  }
}

bool refused(const httplib::Request& req, httplib::Response& res, const Admission& admission) {
  Connection* conn = current_connection();
  if (conn) conn->head_done();
  const bool announces_body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
  const auto refuse = [&](int status, const std::string& message) {
    answer_text(res, status, message);
    // The rest of this connection is not worth reading: a refused body stays unread.
    res.set_header("Connection", "close");
    if (conn) conn->close_after_answer(announces_body);
    return true;
  };

  // The Host must be this loopback address and port, and an Origin, when sent, must be this
  // page's. A page on another site (or a DNS name rebound to 127.0.0.1) fails here. Exactly
  // one Host: with two, a check of the first may not be what another reader takes (RFC 9112
  // answers 400). Host names and URL schemes are compared without regard to letter case.
  const std::string port = std::to_string(admission.port);
  if (req.get_header_value_count("Host") != 1) return refuse(400, "A request needs exactly one Host header");
  const std::string host = ascii_lower(req.get_header_value("Host"));
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return refuse(403, "Forbidden host");
  if (req.has_header("Origin")) {
    if (req.get_header_value_count("Origin") != 1) return refuse(400, "A request may carry only one Origin header");
    const std::string origin = ascii_lower(req.get_header_value("Origin"));
    if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
      return refuse(403, "Forbidden origin");
    }
  }
  const bool private_route = req.path.starts_with("/ipc/") || req.path == "/events";
  if (private_route && !same_secret(req.get_header_value(kTokenHeader), admission.token)) {
    return refuse(401, "Missing or wrong token");
  }

  // The body's size must be known, and within the limit, before any of it is read.
  if (req.has_header("Transfer-Encoding")) return refuse(411, "A request body needs a Content-Length");
  if (req.has_header("Content-Length")) {
    const std::string length = req.get_header_value("Content-Length");
    const bool digits = !length.empty() && length.size() <= 19 &&
                        std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || req.get_header_value_count("Content-Length") != 1) return refuse(400, "Invalid Content-Length");
    if (std::stoull(length) > admission.max_body) {
      return refuse(413, "Request body too large (the limit is " + std::to_string(admission.max_body) + " bytes)");
    }
  } else if (req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS") {
    return refuse(411, "A request body needs a Content-Length");
  }
  return false;
}

void guard_routes(httplib::Server& server,
                  std::function<bool(const httplib::Request&, httplib::Response&)> refuse) {
  server.set_default_headers(security_headers());
  // Every refusal carries a JSON body, the library's own ones too (a malformed request, no
  // such route): the page reads every answer the same way.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
        answer_text(res, res.status, refusal_text(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_pre_routing_handler([refuse](const httplib::Request& req, httplib::Response& res) {
    return refuse(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for a go-ahead before sending its body gets the refusal instead.
  server.set_expect_100_continue_handler([refuse](const httplib::Request& req, httplib::Response& res) {
    return refuse(req, res) ? res.status : 100;
  });
}

void add_command_route(httplib::Server& server, Dispatcher& dispatcher, const std::atomic<bool>& stopping) {
  server.Post(R"(/ipc/([A-Za-z0-9_]+))", [&dispatcher, &stopping](const httplib::Request& req, httplib::Response& res) {
    Json args = Json::object();
    if (!req.body.empty()) {
      auto parsed = parse_call_args(req.body);
      if (!parsed) return answer_text(res, 400, parsed.error());
      args = std::move(*parsed);
    }
    auto reply = std::make_shared<std::promise<Reply>>();
    auto answered = reply->get_future();
    dispatcher.call(req.matches[1].str(), args, [reply](Reply r) { reply->set_value(std::move(r)); });
    res.set_header("Cache-Control", "no-store");
    // Waits for the answer, but not past a shutdown: the body may run on for a moment after
    // it, and this connection's worker must be free to end.
    while (answered.wait_for(kStopCheck) != std::future_status::ready) {
      if (stopping.load()) return answer_text(res, 503, kShuttingDown);
    }
    const Reply r = answered.get();
    if (r) {
      res.status = 200;
      res.set_content(dump_json(*r), "application/json");
    } else {
      const CallError::Kind kind = r.error().kind;
      answer_text(res, kind == CallError::Kind::Refused ? 400 : kind == CallError::Kind::Closed ? 503 : 422,
                  r.error().message);
    }
  });
}

}  // namespace brimlock::http
