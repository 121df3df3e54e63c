#pragma once
// What a directory reader (dir_reader.h) hands out for each entry.

#include <cstdint>

namespace brimlock {

// An entry's type as the listing gives it; Unknown where the file system does not say.
enum class ListedType : uint8_t { Unknown, Regular, Directory, Symlink, Other };

struct ListedEntry {
  const char* name = nullptr;  // NUL-terminated
  ListedType type = ListedType::Unknown;
};

}  // namespace brimlock
