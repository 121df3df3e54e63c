#include "util/dir_size.h"

#include <sys/stat.h>

#include <cerrno>

#include "util/walk.h"

namespace brimlock {

namespace {

template <bool Allocated>
struct Measure final : WalkVisitor {
  DirSize total;
  WalkAction enter(const WalkEntry& e) override {
    if (e.type == EntryType::Regular) {
      if (const struct stat* st = e.status()) {
        total.bytes += Allocated ? static_cast<uint64_t>(st->st_blocks) * 512 : static_cast<uint64_t>(st->st_size);
        total.files += 1;
      }
    }
    return WalkAction::Continue;
  }
  WalkAction error(std::string_view, size_t, int err) override {
    if (err != ENOENT) total.unreadable += 1;
    return WalkAction::Continue;
  }
};

template <bool Allocated>
DirSize measure(const std::filesystem::path& path) {
  Measure<Allocated> visitor;
  walk(path, {}, visitor);
  return visitor.total;
}

}  // namespace

DirSize dir_size(const std::filesystem::path& path) { return measure<false>(path); }

DirSize allocated_size(const std::filesystem::path& path) { return measure<true>(path); }

std::optional<uint64_t> measure_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dir_size(path).bytes;
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  return 0;
}

uint64_t path_size(const std::filesystem::path& path) { return measure_path(path).value_or(0); }

}  // namespace brimlock
