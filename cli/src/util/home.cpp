/*
 * Finds the current user's home directory from HOME, with the user database as fallback in some
 * lookups. home_dir() skips values that acceptable() refuses, os_home_dir() skips only empty ones,
 * and home_env() and home_variable() never consult the database. real_home_dir() resolves what
 * home_dir() picks.
 */
#include "util/home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "util/text.h"

namespace brimlock {

namespace {

std::optional<std::string> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when there is no fixed limit; the buffer then starts at 16384 bytes and
  // each ERANGE doubles it, to 32768 first.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  while (true) {
    const int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
    // Copied because pw_dir points into buf, which is gone after the return.
    return std::string(found->pw_dir);
  }
}

bool acceptable(const std::string& dir) { return !dir.empty() && dir[0] == '/' && dir != "/"; }

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* env = std::getenv("HOME"); env && acceptable(env)) return std::filesystem::path(env);
  if (auto pw = passwd_home(); pw && acceptable(*pw)) return std::filesystem::path(*pw);
  return std::nullopt;
}

Result<std::string> home_env() {
  const char* env = std::getenv("HOME");
  if (!env || !is_valid_utf8(env)) return fail("HOME is not set");
  return std::string(env);
}

std::optional<std::filesystem::path> os_home_dir() {
  if (const char* env = std::getenv("HOME"); env && *env) return std::filesystem::path(env);
  if (auto pw = passwd_home(); pw && !pw->empty()) return std::filesystem::path(*pw);
  return std::nullopt;
}

std::optional<std::string> home_variable() {
  if (const char* env = std::getenv("HOME")) return std::string(env);
  return std::nullopt;
}

std::optional<std::filesystem::path> real_home_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  std::error_code ec;
  // Fails when the directory does not exist.
  auto real = std::filesystem::canonical(*home, ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace brimlock
