#include "util/paths.h"

#include <algorithm>

#include "util/home.h"

namespace brimlock {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back(path.substr(0, 1));
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    // A leading "." of a relative path is significant ("./a" is not "a" as text, but it is
    // the same place); elsewhere "." adds nothing.
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    i = j + 1;
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return path_components(a) == path_components(b);
}

bool path_starts_with(std::string_view path, std::string_view base) {
  const auto p = path_components(path);
  const auto b = path_components(base);
  return b.size() <= p.size() && std::equal(b.begin(), b.end(), p.begin());
}

bool lies_below(std::string_view path, std::string_view base) {
  const auto p = path_components(path);
  const auto b = path_components(base);
  return b.size() < p.size() && std::equal(b.begin(), b.end(), p.begin());
}

fs::path expand_tilde(std::string_view text) {
  if (text.starts_with("~/")) {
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
