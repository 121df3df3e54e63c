#pragma once
// The walker's portable directory reader (see dir_reader.h): fdopendir and readdir.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "util/dir_reader_types.h"

namespace brimlock::readdir_reader {

class DirReader {
 public:
  DirReader(int fd, size_t /*level*/) : dir_(::fdopendir(fd)) {
    if (dir_ == nullptr) {
      open_error_ = errno;
      ::close(fd);
    }
  }
  DirReader(DirReader&& other) noexcept
      : dir_(std::exchange(other.dir_, nullptr)), open_error_(other.open_error_) {}
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;
  DirReader& operator=(DirReader&&) = delete;
  ~DirReader() {
    if (dir_ != nullptr) ::closedir(dir_);
  }

  int fd() const { return dir_ != nullptr ? ::dirfd(dir_) : -1; }

  // A directory stream reads ahead on its own and cannot be handed on: this reader does not
  // list a directory before taking it over.
  static constexpr bool kListsAhead = false;
  template <typename Each>
  static int list_first(int, Each&&, bool& at_end) {
    at_end = false;
    return ENOTSUP;
  }

  bool next(ListedEntry& out, int& err) {
    err = 0;
    if (dir_ == nullptr) {
      err = std::exchange(open_error_, 0);
      return false;
    }
    errno = 0;
    const dirent* d = ::readdir(dir_);
    if (d == nullptr) {
      err = errno;
      return false;
    }
    out.name = d->d_name;
#ifdef DT_UNKNOWN
    out.type = listed_type(d->d_type);
#else
    out.type = ListedType::Unknown;  // the walker reads the status instead
#endif
    return true;
  }

 private:
  DIR* dir_;
  int open_error_ = 0;
};

}  // namespace brimlock::readdir_reader
