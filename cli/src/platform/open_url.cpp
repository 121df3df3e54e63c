/*
 * Checks that a text has the shape of a URL before a desktop opener gets it, then starts the
 * opener without waiting. is_web_link runs the same check first and then narrows the scheme.
 */
#include "platform/open_url.h"

#include <string>

#include "util/process.h"
#include "util/text.h"

namespace brimlock {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_openable_url(std::string_view url) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they
  // would fall below 0x20 and be refused.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool is_web_link(std::string_view url) {
  if (!is_openable_url(url)) return false;
  const std::string scheme = ascii_lower(url.substr(0, url.find(':')));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

Status open_url_with(std::string_view tool, std::string_view url) {
  if (!is_openable_url(url)) return fail("Invalid URL: " + lossy_utf8(url));
  return spawn_detached({std::string(tool), std::string(url)});
}

}  // namespace brimlock
