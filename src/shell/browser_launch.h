#pragma once
// Opening the served page in the default browser without its secret on any command line.
//
// The page's address carries the per-run token in its fragment, and a program's arguments are
// readable by every local user (/proc/<pid>/cmdline). So the browser is handed a file instead:
// a small page, readable by this user only, in a fresh folder only this user may enter, that
// sends the browser on to the address. The page is removed once the browser has had time to
// read it.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace brimlock {

struct LaunchPage {
  std::filesystem::path folder;  // fresh, mode 0700
  std::filesystem::path file;    // inside `folder`, mode 0600

  // The page as a file: URL, its path percent-encoded where it must be.
  std::string url() const;
};

// The page's text: it moves on to `address` at once (a refresh, and a script for browsers that
// ignore the refresh). The address is escaped wherever it appears.
std::string launch_page_html(std::string_view address);

// Writes the page into a fresh private folder under $XDG_RUNTIME_DIR, or under the temporary
// directory when that is unset or unusable. On failure nothing is left behind.
Result<LaunchPage> write_launch_page(std::string_view address);

// Removes the page and its folder; harmless when they are already gone.
void remove_launch_page(const LaunchPage& page);

// Writes the page and opens it with the platform's opener. On failure nothing is left behind.
Result<LaunchPage> open_in_browser(std::string_view address);

}  // namespace brimlock
