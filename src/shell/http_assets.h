#pragma once
// The embedded screens over HTTP: every GET that no other route takes is a file of the web
// front end compiled into the executable ("/" is the page itself), public, sent in the stored
// form the client takes best, with an ETag to revalidate against.

#include <httplib.h>

#include <string_view>

namespace brimlock {

// Which stored form of an asset to send for an Accept-Encoding header: "br" before "gzip" when
// both are accepted (a coding with q=0 is refused) and stored, else "" (the bytes as they are).
std::string_view pick_content_encoding(std::string_view accept_encoding, bool have_gzip, bool have_brotli);

namespace http {

// GET /<path> on `server` for the embedded assets; add it after every other GET route, as it
// takes any path.
void add_asset_route(httplib::Server& server);

}  // namespace http
}  // namespace brimlock
