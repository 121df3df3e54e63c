#pragma once
// The walker's Linux directory reader (see dir_reader.h): raw getdents64 records read straight
// into one buffer per thread, a region per open directory. No DIR stream per directory (with
// its fstat and fcntl calls and 32 KiB allocation) and no allocation per entry.

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "util/dir_reader_types.h"

namespace brimlock::getdents_reader {

class DirReader {
 public:
  DirReader(int fd, size_t level) : fd_(fd), region_(level < kShallowLevels ? kShallowRegion : kDeepRegion) {
    Space& s = space();
    start_ = s.top;
    s.top += region_;
    s.make_room();
  }
  DirReader(DirReader&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        start_(other.start_),
        region_(std::exchange(other.region_, 0)),
        len_(other.len_),
        pos_(other.pos_) {}
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;
  DirReader& operator=(DirReader&&) = delete;
  ~DirReader() {
    if (fd_ >= 0) ::close(fd_);
    space().top -= region_;
  }

  int fd() const { return fd_; }

  // Lists the first entries of the directory open on `fd` — at most 32, "." and ".." included,
  // as many as one small read gives — without taking the directory over: a reader made on
  // `fd` afterwards goes on after them. Calls each(const ListedEntry&) for every one; answers
  // 0 or the errno value, with at_end set when the directory had nothing more to give.
  static constexpr bool kListsAhead = true;
  template <typename Each>
  static int list_first(int fd, Each&& each, bool& at_end) {
    // A record is at least 24 bytes, so this read gives at most 32; and at most 280, so it
    // always holds one.
    alignas(Record) char buffer[768];
    long n;
    do {
      n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    at_end = n == 0;
    if (n < 0) return errno;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const Record*>(buffer + pos);
      pos += d->d_reclen;
      each(ListedEntry{d->d_name, listed_type(d->d_type)});
    }
    return 0;
  }

  bool next(ListedEntry& out, int& err) {
    err = 0;
    char* const buffer = space().data;
    if (pos_ >= len_) {
      long n;
      do {
        n = ::syscall(SYS_getdents64, fd_, buffer + start_, region_);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        if (n < 0) err = errno;
        return false;
      }
      len_ = static_cast<size_t>(n);
      pos_ = 0;
    }
    const auto* d = reinterpret_cast<const Record*>(buffer + start_ + pos_);
    pos_ += d->d_reclen;
    out.name = d->d_name;
    out.type = listed_type(d->d_type);
    return true;
  }

 private:
  // Deep levels take small regions so that a very deep tree stays cheap; a region holds at
  // least one record of the longest name.
  static constexpr size_t kShallowRegion = 32 * 1024;
  static constexpr size_t kDeepRegion = 2 * 1024;
  static constexpr size_t kShallowLevels = 64;

  // The kernel's linux_dirent64.
  struct Record {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
  };

  // The thread's buffer and the end of the regions in use: a reader made while others are
  // open on the thread (a deeper directory, or a walk started from a visitor) reads above them.
  // Grown without being written to, so that only what the kernel puts into a region is ever
  // touched: most folders fill a page or two of their 32 KiB.
  struct Space {
    char* data = nullptr;
    size_t capacity = 0;
    size_t top = 0;

    Space() = default;
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;
    ~Space() { std::free(data); }

    void make_room() {
      if (top <= capacity) return;
      const size_t want = std::max(top, capacity * 2);
      char* grown = static_cast<char*>(std::realloc(data, want));
      if (grown == nullptr) throw std::bad_alloc();
      data = grown;
      capacity = want;
    }
  };
  static Space& space() {
    thread_local Space s;
    return s;
  }

  int fd_;
  size_t start_ = 0;
  size_t region_;
  size_t len_ = 0;  // bytes the last read put in this region
  size_t pos_ = 0;  // next unread record, relative to start_
};

}  // namespace brimlock::getdents_reader
