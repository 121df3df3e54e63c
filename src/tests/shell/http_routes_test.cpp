// Who may ask the loopback server for anything: the check that runs on a request's head, on
// heads a client library would never send (signs, spaces and overflowing numbers in a
// Content-Length, methods without a body), without a socket in between.

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "shell/http_routes.h"
#include "shell/wire.h"

namespace brimlock::http {
namespace {

// Builds request heads by hand, passes each to refused with one fixed Admission, and checks the
// returned flag against the status, reason and headers left in the response. A single table holds
// the cases: status 0 stands for an admitted head, which must leave the response body empty, and
// any other status comes with the whole text of the refusal. The cases about body length start
// from kPage, which has the right Host and token, so that the length alone decides them.
constexpr int kPort = 8123;
constexpr const char* kToken = "0123456789abcdef";
// The limit is small so that both sides of it fit in a head: 100 is admitted and 101 is refused.
const Admission kAdmission{.token = kToken, .port = kPort, .max_body = 100};

httplib::Request request(std::string method, std::string path, httplib::Headers headers) {
  httplib::Request req;
  req.method = std::move(method);
  req.path = std::move(path);
  req.headers = std::move(headers);
  return req;
}

// The Host carries the port because the check covers it too: the same address with 8124, or with
// no port, is refused.
const httplib::Headers kPage = {{"Host", "127.0.0.1:8123"}, {"X-Brimlock-Token", kToken}};

// The headers are a multimap, so insert adds beside what is there and replaces nothing. That is
// how one head gets two Content-Length entries; passing a second Host would leave the first in
// place.
httplib::Headers page_with(httplib::Headers more) {
  httplib::Headers h = kPage;
  h.insert(more.begin(), more.end());
  return h;
}

TEST(HttpAdmission, TakesOrRefusesEachHeadWithItsReason) {
  struct Case {
    const char* what;
    httplib::Request req;
    int status;           // 0: admitted
    std::string message;  // the refusal's reason, whole
  };
  // The overlong length has twenty digits and exceeds 18446744073709551615, the largest 64-bit
  // value. It counts as unreadable and gets 400, whereas 101 is a readable number over the limit
  // and gets 413. A DELETE without a length is refused though a GET without one is admitted.
  const std::vector<Case> cases = {
      {"the page's call", request("POST", "/ipc/echo", page_with({{"Content-Length", "2"}})), 0, ""},
      {"a body of exactly the limit", request("POST", "/ipc/echo", page_with({{"Content-Length", "100"}})), 0, ""},
      {"a public asset without a token", request("GET", "/assets/app.js", {{"Host", "localhost:8123"}}), 0, ""},
      {"a path that only starts like the channel", request("GET", "/ipcx", {{"Host", "127.0.0.1:8123"}}), 0, ""},
      {"a body one byte over the limit", request("POST", "/ipc/echo", page_with({{"Content-Length", "101"}})), 413,
       "Request body too large (the limit is 100 bytes)"},
      {"a length past what 64 bits hold",
       request("POST", "/ipc/echo", page_with({{"Content-Length", "99999999999999999999"}})), 400,
       "Invalid Content-Length"},
      {"a signed length", request("POST", "/ipc/echo", page_with({{"Content-Length", "+5"}})), 400,
       "Invalid Content-Length"},
      {"a negative length", request("POST", "/ipc/echo", page_with({{"Content-Length", "-1"}})), 400,
       "Invalid Content-Length"},
      {"a length with a space", request("POST", "/ipc/echo", page_with({{"Content-Length", "5 "}})), 400,
       "Invalid Content-Length"},
      {"two lengths that agree",
       request("POST", "/ipc/echo", page_with({{"Content-Length", "5"}, {"Content-Length", "5"}})), 400,
       "Invalid Content-Length"},
      {"a chunked body", request("POST", "/ipc/echo", page_with({{"Transfer-Encoding", "chunked"}})), 411,
       "A request body needs a Content-Length"},
      {"a DELETE without a length", request("DELETE", "/ipc/echo", kPage), 411,
       "A request body needs a Content-Length"},
      {"the event stream without a token", request("GET", "/events", {{"Host", "127.0.0.1:8123"}}), 401,
       "Missing or wrong token"},
      {"a token one character short", request("POST", "/ipc/echo", {{"Host", "127.0.0.1:8123"},
                                                                    {"X-Brimlock-Token", "0123456789abcde"},
                                                                    {"Content-Length", "2"}}),
       401, "Missing or wrong token"},
      {"the right address on another port", request("GET", "/", {{"Host", "127.0.0.1:8124"}}), 403,
       "Forbidden host"},
      {"a Host without its port", request("GET", "/", {{"Host", "127.0.0.1"}}), 403, "Forbidden host"},
      {"an https origin", request("GET", "/", {{"Host", "127.0.0.1:8123"}, {"Origin", "https://127.0.0.1:8123"}}),
       403, "Forbidden origin"},
      // A stranger learns nothing about the token before its Host and Origin pass.
      {"a foreign host with the wrong token", request("GET", "/events", {{"Host", "evil.example"}}), 403,
       "Forbidden host"},
  };
  for (const auto& c : cases) {
    // New for each case, so no status, body or header from an earlier refusal can satisfy a later
    // check.
    httplib::Response res;
    const bool refused_here = refused(c.req, res, kAdmission);
    EXPECT_EQ(refused_here, c.status != 0) << c.what;
    if (c.status == 0) {
      EXPECT_TRUE(res.body.empty()) << c.what << ": an admitted request got an answer";
      // The checks below describe a refusal and would not hold for an admitted head.
      continue;
    }
    EXPECT_EQ(res.status, c.status) << c.what;
    // The reason is sent as a JSON string, so the expected body is the message in quotes,
    // "Forbidden host" for example.
    EXPECT_EQ(res.body, dump_json(Json(c.message))) << c.what;
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json") << c.what;
    // A refused body stays unread, so nothing after it on this connection can be trusted.
    EXPECT_EQ(res.get_header_value("Connection"), "close") << c.what;
  }
}

}  // namespace
}  // namespace brimlock::http
