#pragma once
// Small fixture helpers shared by the test suites: a fresh temporary folder per test, scoped
// environment variables, and one-line file and directory creation with known byte counts.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brimlock::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with everything in it when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Sets (or with nullopt, unsets) one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Creates the file (and its parents) with exactly `content`.
void write_file(const fs::path& path, std::string_view content);
// Reads a whole file; throws when it cannot.
std::string read_file(const fs::path& path);
// Creates the directory and its parents.
void make_dir(const fs::path& path);
// Writes an executable shell script (a fake tool for PATH).
void write_script(const fs::path& path, std::string_view body);

// Saves a configuration with the defaults and cleanup.use_trash as given (under the current
// HOME); the test fails when it cannot be saved.
void save_use_trash(bool use_trash);

// True when something is at `path`, a dangling link included (links are not followed).
bool exists_here(const fs::path& path);

// A FILE* standing in for a terminal stream (it is not a terminal, so no colours), read back
// after the run.
class Capture {
 public:
  Capture();
  std::FILE* get() const { return f_.get(); }
  // Everything written so far.
  std::string text() const;

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f_;
};

// Everything `fn` writes to the stream it is handed.
template <typename Fn>
std::string captured(Fn fn) {
  Capture c;
  fn(c.get());
  return c.text();
}

// Runs `body` where file modes bind: in this process for an ordinary user; as root, in a
// child process that has dropped to the "nobody" user (root reads every folder, whatever its
// mode). Answers what `body` returns (0 to 255), or -1 when the child could not run it. Folders
// the body must reach need modes that let others in.
int run_without_privileges(const std::function<int()>& body);

}  // namespace brimlock::test
