#include "shell/http_assets.h"

#include <algorithm>
#include <string>

#include "shell/assets.h"
#include "shell/http_routes.h"
#include "util/text.h"

namespace brimlock {

std::string_view pick_content_encoding(std::string_view accept, bool have_gzip, bool have_brotli) {
  bool gzip = false;
  bool brotli = false;
  while (!accept.empty()) {
    const size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    const size_t semi = item.find(';');
    const std::string name = ascii_lower(trim(item.substr(0, semi)));
    bool refused = false;
    if (semi != std::string_view::npos) {
      const std::string params = ascii_lower(item.substr(semi + 1));
      const size_t q = params.find("q=");
      if (q != std::string::npos) {
        const std::string_view value = trim(std::string_view(params).substr(q + 2));
        // q=0, q=0.0, q=0.000: the client says it cannot take this coding.
        refused = !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    if (refused) continue;
    if (name == "gzip" || name == "*") gzip = true;
    if (name == "br" || name == "*") brotli = true;
  }
  if (brotli && have_brotli) return "br";
  if (gzip && have_gzip) return "gzip";
  return "";
}

namespace http {

void add_asset_route(httplib::Server& server) {
  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    const EmbeddedAsset* asset = find_asset(path);
    if (!asset) return answer_text(res, 404, "Not found");
    // Hashed file names never change content; the page itself is checked again each time,
    // which costs a 304 when nothing changed.
    res.set_header("Cache-Control", path == "/index.html" ? "no-cache" : "max-age=31536000, immutable");
    res.set_header("Vary", "Accept-Encoding");
    if (!asset->etag.empty()) {
      res.set_header("ETag", std::string(asset->etag));
      if (req.get_header_value("If-None-Match") == asset->etag) {
        res.status = 304;
        return;
      }
    }
    const std::string_view coding =
        pick_content_encoding(req.get_header_value("Accept-Encoding"), !asset->gzip.empty(), !asset->brotli.empty());
    const std::string_view body = coding == "br" ? asset->brotli : coding == "gzip" ? asset->gzip : asset->data;
    res.status = 200;
    if (!coding.empty()) res.set_header("Content-Encoding", std::string(coding));
    // A sized provider, not set_content: the server would compress a body again on every
    // request, which is what the copies made at build time are there to avoid.
    res.set_content_provider(body.size(), std::string(asset->content_type),
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, std::min(length, body.size() - offset));
                             });
  });
}

}  // namespace http
}  // namespace brimlock
