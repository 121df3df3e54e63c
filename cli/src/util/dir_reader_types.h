#pragma once
// What a directory reader (dir_reader.h) hands out for each entry.

#include <dirent.h>

#include <cstdint>

namespace brimlock {

// An entry's type as the listing gives it; Unknown where the file system does not say.
enum class ListedType : uint8_t { Unknown, Regular, Directory, Symlink, Other };

struct ListedEntry {
  const char* name = nullptr;  // NUL-terminated
  ListedType type = ListedType::Unknown;
};

// What a listing's d_type says; Unknown where the system's entries carry no type.
inline ListedType listed_type([[maybe_unused]] unsigned char d_type) {
#ifdef DT_UNKNOWN
  switch (d_type) {
    case DT_REG: return ListedType::Regular;
    case DT_DIR: return ListedType::Directory;
    case DT_LNK: return ListedType::Symlink;
    case DT_UNKNOWN: return ListedType::Unknown;
    default: return ListedType::Other;
  }
#else
  return ListedType::Unknown;  // the walker reads the status instead
#endif
}

}  // namespace brimlock
