/*
 * Turns path text into the location of the item to trash, and words the errors. item_location
 * makes the path absolute, strips trailing slashes, refuses unusable names and then resolves the
 * parent; its errors quote the caller's text, not the rewritten path.
 */
#include "platform/trash.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/text.h"
#include "util/errors.h"

namespace brimlock::trash {

namespace fs = std::filesystem;

std::string os_failure(std::string_view description, std::optional<int> exit_code) {
  std::string out = "Trash operation failed: Os error";
  if (exit_code) out += " (exit code " + std::to_string(*exit_code) + ")";
  out += ": ";
  out += description;
  return out;
}

std::string no_parent(std::string_view path) {
  return "Trash operation failed: could not find the parent directory of " + lossy_utf8(path);
}

std::string unresolvable_parent(std::string_view path, std::string_view reason) {
  return "Trash operation failed: could not resolve the parent directory of " + lossy_utf8(path) + ": " +
         std::string(reason);
}

Result<fs::path> item_location(std::string_view text) {
  fs::path p{std::string(text)};
  if (p.is_relative()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return fail(unresolvable_parent(text, ec.message()));
    p = cwd / p;
  }
  // "a/b/" names b: drop trailing separators before splitting off the name.
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  p = s;
  // "/" and "///" both end up here as "/", which has no parent to split off.
  if (!p.has_parent_path() || p.filename().empty() || p == p.root_path()) return fail(no_parent(text));
  const fs::path name = p.filename();
  if (name == "." || name == "..") return fail(no_parent(text));
  // realpath allocates its result, hence free. The item itself is not looked up: if /tmp/l links
  // to /data, "/tmp/l/x" gives "/data/x" even when x is missing.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(p.parent_path().c_str(), nullptr), &std::free);
  if (!real) return fail(unresolvable_parent(text, os_error_text(errno)));
  return fs::path(real.get()) / name;
}

}  // namespace brimlock::trash
