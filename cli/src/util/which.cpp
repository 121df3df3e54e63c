#include "util/which.h"
#include "util/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace brimlock {

namespace {

namespace fs = std::filesystem;

// What execvp would use with PATH unset; glibc answers "/bin:/usr/bin".
std::string default_search_path() {
  size_t n = ::confstr(_CS_PATH, nullptr, 0);
  if (n == 0) return "/bin:/usr/bin";
  std::string out(n, '\0');
  ::confstr(_CS_PATH, out.data(), n);
  out.resize(n - 1);
  return out;
}

enum class Match { none, not_executable, executable };

Match probe(const fs::path& candidate) {
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Match::none;
  // Effective IDs, as the kernel checks at exec time.
  if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) return Match::not_executable;
  return Match::executable;
}

struct Search {
  std::optional<fs::path> found;
  bool saw_non_executable = false;
};

Search search(std::string_view name, std::optional<std::string_view> path_list) {
  Search result;
  if (name.empty() || name.find('/') != std::string_view::npos) return result;
  std::string fallback;
  if (!path_list) {
    fallback = default_search_path();
    path_list = fallback;
  }
  std::string_view rest = *path_list;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // POSIX reads an empty entry as the current directory. We skip it instead: a desktop app's
    // working directory is arbitrary, and whatever file happens to sit there is not an
    // installed tool (nor something we want to execute by accident).
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      switch (probe(candidate)) {
        case Match::executable:
          result.found = std::move(candidate);
          return result;
        case Match::not_executable:
          result.saw_non_executable = true;
          break;
        case Match::none:
          break;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return result;
}

}  // namespace

std::optional<fs::path> find_in_path(std::string_view name) {
  // Copied at once: another thread may change the environment later.
  const char* path = std::getenv("PATH");
  if (!path) return find_in_path(name, std::nullopt);
  std::string copy = path;
  return find_in_path(name, std::string_view(copy));
}

std::optional<fs::path> find_in_path(std::string_view name,
                                     std::optional<std::string_view> path_list) {
  return search(name, path_list).found;
}

bool is_installed(std::string_view name) { return find_in_path(name).has_value(); }

Result<fs::path> resolve_program(std::string_view name, std::optional<std::string_view> path_list) {
  if (name.empty()) return fail(os_error_text(ENOENT));
  if (name.find('/') != std::string_view::npos) return fs::path(name);
  Search s = search(name, path_list);
  if (s.found) {
    // A relative PATH entry must not be re-read against a working directory the child
    // switches to before exec.
    std::error_code ec;
    fs::path absolute = fs::absolute(*s.found, ec);
    return ec ? *s.found : absolute;
  }
  // Like the shell: a file that exists but cannot be executed is a clearer diagnosis than
  // "not found".
  return fail(os_error_text(s.saw_non_executable ? EACCES : ENOENT));
}

}  // namespace brimlock
