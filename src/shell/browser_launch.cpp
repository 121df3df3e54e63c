/*
 * Builds a small HTML page that forwards to an address, stores it in a fresh private folder and
 * has the platform open it by file URL. open_in_browser drives the chain: write_launch_page makes
 * the folder and writes the text from launch_page_html, then LaunchPage::url encodes the path. A
 * failure once the folder exists goes through remove_launch_page. On success the page stays, and
 * the returned LaunchPage is what a later removal needs.
 */
#include "shell/browser_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "util/errors.h"
#include "util/files.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Text for an HTML attribute value or element content.
std::string html_escaped(std::string_view text) {
  // A single pass over the input, so the ampersands added here are not escaped again: `a&b`
  // becomes `a&amp;b`.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A double-quoted JavaScript string literal that cannot end its <script> element early.
std::string script_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A fresh folder only this user may enter: under the user's runtime folder (private, and
// emptied at logout) when there is one, else under the temporary directory.
Result<fs::path> make_private_folder() {
  std::vector<fs::path> bases;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && fs::path(runtime).is_absolute()) {
    bases.emplace_back(runtime);
  }
  std::error_code ec;
  if (fs::path tmp = fs::temp_directory_path(ec); !ec) bases.push_back(std::move(tmp));
  // Reported when there is no base to try; otherwise the last base's failure replaces it.
  std::string why = os_error_text(ENOENT);
  for (const fs::path& base : bases) {
    auto made = make_private_dir(base, "brimlock-");
    if (made) return made;
    why = made.error();
  }
  return fail("Could not create a private folder for the browser page: " + why);
}

// The folder is this run's own and private: the page is written in place, readable by the user
// only.
Status write_private_file(const fs::path& path, std::string_view content) {
  if (auto written = write_file_atomically(path, std::string(content), 0600); !written) {
    return fail("Could not write " + path.string() + ": " + written.error());
  }
  return {};
}

}  // namespace

std::string LaunchPage::url() const {
  std::string out = "file://";
  for (const char c : file.string()) {
    // Where char is signed, a byte such as 0xC3 would be negative and index kHex out of range. As
    // unsigned it gives %C3, and a space gives %20.
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

std::string launch_page_html(std::string_view address) {
  // Script text is not entity-decoded, so this form serves the two attributes only and the script
  // escapes the raw address itself.
  const std::string attr = html_escaped(address);
  return "<!doctype html>\n"
         "<html><head><meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         attr +
         "\">\n"
         "<title>Brimlock</title>\n"
         "<script>location.replace(" +
         script_string(address) +
         ");</script>\n"
         "</head><body><a href=\"" +
         attr + "\">Open Brimlock</a></body></html>\n";
}

Result<LaunchPage> write_launch_page(std::string_view address) {
  auto folder = make_private_folder();
  if (!folder) return fail(folder.error());
  LaunchPage page{*folder, *folder / "open.html"};
  if (auto written = write_private_file(page.file, launch_page_html(address)); !written) {
    remove_launch_page(page);
    return fail(written.error());
  }
  return page;
}

void remove_launch_page(const LaunchPage& page) {
  std::error_code ec;
  // The file goes first because fs::remove deletes a folder only when it is empty.
  fs::remove(page.file, ec);
  fs::remove(page.folder, ec);
}

Result<LaunchPage> open_in_browser(std::string_view address) {
  auto page = write_launch_page(address);
  if (!page) return page;
  if (auto opened = platform().open_url(page->url()); !opened) {
    remove_launch_page(*page);
    return fail(opened.error());
  }
  return page;
}

}  // namespace brimlock
