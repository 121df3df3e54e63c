/*
 * Treats paths as sequences of components, so that spelling differences such as doubled slashes do
 * not affect a comparison. One splitter feeds everything: compare walks two paths in step for the
 * three yes/no questions, and path_components collects the pieces that tidy_path joins again. Only
 * real_or_tidy and own_place resolve links on disk, and both fall back to the tidied text when
 * that fails.
 */
#include "util/paths.h"


#include "util/home.h"

namespace brimlock {

namespace {

// Yields a path's components one at a time without allocating: the comparisons below run for
// every entry of a walk when exclusions are set.
class Components {
 public:
  explicit Components(std::string_view path) : s_(path) {}

  bool next(std::string_view& out) {
    // The root is a component of its own, so "/a" yields "/" then "a" and never equals the
    // relative "a".
    if (i_ == 0 && !s_.empty() && s_[0] == '/') {
      i_ = 1;
      out = s_.substr(0, 1);
      any_ = true;
      return true;
    }
    // An index equal to the size is still valid: it gives one empty part, which is skipped. The
    // index then passes the size and ends the walk.
    while (i_ <= s_.size()) {
      size_t j = s_.find('/', i_);
      if (j == std::string_view::npos) j = s_.size();
      const std::string_view part = s_.substr(i_, j - i_);
      i_ = j + 1;
      // A leading "." of a relative path is kept; elsewhere "." adds nothing.
      if (part.empty() || (part == "." && any_)) continue;
      any_ = true;
      out = part;
      return true;
    }
    return false;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  bool any_ = false;
};

// Compares component by component: answers how the walk ended.
enum class Prefix { Equal, BaseIsPrefix, Differ };

Prefix compare(std::string_view path, std::string_view base) {
  Components p(path), b(base);
  std::string_view pc, bc;
  while (true) {
    // Both sides advance before either is judged, so running out together means Equal. An empty
    // base has no components and is thus a prefix of every path.
    const bool more_b = b.next(bc);
    const bool more_p = p.next(pc);
    if (!more_b) return more_p ? Prefix::BaseIsPrefix : Prefix::Equal;
    if (!more_p || pc != bc) return Prefix::Differ;
  }
}

}  // namespace

// The views point into the caller's text, which must outlive the result.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  Components c(path);
  std::string_view part;
  while (c.next(part)) out.push_back(part);
  return out;
}

std::string tidy_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::string_view c : path_components(path)) {
    // The root already ends in a slash; adding another would turn "/a" into "//a".
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(c);
  }
  return out;
}

std::string real_or_tidy(std::string_view path) {
  std::error_code ec;
  const fs::path real = fs::canonical(fs::path(std::string(path)), ec);
  return ec ? tidy_path(path) : real.native();
}

std::string own_place(std::string_view path) {
  const std::string tidy = tidy_path(path);
  const size_t slash = tidy.rfind('/');
  if (tidy == "/" || (slash != std::string::npos && slash + 1 >= tidy.size())) return tidy;
  // "link" gives ".", "/link" gives "/", and "a/b/link" gives "a/b".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : tidy.substr(0, slash);
  std::error_code ec;
  const fs::path real = fs::canonical(fs::path(folder), ec);
  if (ec) return tidy;
  const std::string name = slash == std::string::npos ? tidy : tidy.substr(slash + 1);
  // A root folder already is the separator, so joining as usual would give "//name".
  return real.native() == "/" ? "/" + name : real.native() + "/" + name;
}

bool same_path(std::string_view a, std::string_view b) { return a == b || compare(a, b) == Prefix::Equal; }

bool path_starts_with(std::string_view path, std::string_view base) { return compare(path, base) != Prefix::Differ; }

bool lies_below(std::string_view path, std::string_view base) { return compare(path, base) == Prefix::BaseIsPrefix; }

fs::path expand_tilde(std::string_view text) {
  if (text.starts_with("~/")) {
    // The slash is dropped with the tilde because joining an absolute path would replace the home
    // directory. Without a known home the text keeps its "~/".
    if (auto home = home_dir()) return *home / fs::path(std::string(text.substr(2)));
  }
  return fs::path(std::string(text));
}

std::vector<fs::path> expand_paths(const std::vector<std::string>& texts) {
  std::vector<fs::path> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(expand_tilde(t));
  return out;
}

}  // namespace brimlock
