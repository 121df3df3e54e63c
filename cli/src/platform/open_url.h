#pragma once
// Handing a URL to the desktop's opener tool (`open`, `xdg-open`), shared by the backends.

#include <string_view>

#include "util/result.h"

namespace brimlock {

// True for text that starts with a URL scheme ("https:", "x-apple.systempreferences:") and has
// no control characters. Anything else is refused before it reaches the opener: a leading "-"
// would be read as an option, and a bare path would open a local file instead.
bool is_openable_url(std::string_view url);

// True for an openable URL whose scheme (in any letter case) is http, https or mailto: the only
// links a page may hand to the desktop. Other schemes (file:, custom handlers) could start
// programs or open local files.
bool is_web_link(std::string_view url);

// Starts `tool url` without waiting for it. "Invalid URL: …" for text that is not a URL;
// otherwise the error is the system's text for why the tool could not be started.
Status open_url_with(std::string_view tool, std::string_view url);

}  // namespace brimlock
