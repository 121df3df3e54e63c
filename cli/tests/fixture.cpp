/*
 * Gives tests throwaway folders, temporary environment values, small file helpers, a stream that
 * can be read back and a way to run code without root's rights. TempDir and ScopedEnv undo their
 * work in their destructors, so effects end with the enclosing scope, the latest object first.
 * Failing to create a folder, file or stream throws, while run_without_privileges answers -1 and
 * save_use_trash records a test failure.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "config/config.h"

namespace brimlock::test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "brimlock-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so the cleanup succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before setenv, which may invalidate the pointer. An unset variable leaves old_ empty,
  // so the destructor unsets it again instead of restoring an empty string.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void make_dir(const fs::path& path) { fs::create_directories(path); }

void write_script(const fs::path& path, std::string_view body) {
  write_file(path, std::string("#!/bin/sh\n") + std::string(body));
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

bool exists_here(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

Capture::Capture() : f_(std::tmpfile(), &std::fclose) {
  if (!f_) throw std::runtime_error("tmpfile failed");
}

std::string Capture::text() const {
  // Flushing pushes buffered writes out before the rewind. Reading to the end leaves the position
  // there, so later writes append.
  std::fflush(f_.get());
  std::rewind(f_.get());
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f_.get())) > 0) out.append(buf, n);
  return out;
}

int run_without_privileges(const std::function<int()>& body) {
  if (geteuid() != 0) return body();
  // Otherwise the child would inherit unflushed output and could print it a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    // Groups go first: after setuid the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(255);
    // _exit runs no destructors, so the child cannot delete the parent's TempDir folders.
    _exit(body() & 0xFF);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  // 255 is reserved for failure: a body returning -1 is masked to 255 and comes back as -1.
  return code == 255 ? -1 : code;
}

void save_use_trash(bool use_trash) {
  Config c;
  c.cleanup.use_trash = use_trash;
  // A fatal assertion leaves only this function; the calling test carries on, marked as failed.
  ASSERT_TRUE(c.save());
}

}  // namespace brimlock::test
