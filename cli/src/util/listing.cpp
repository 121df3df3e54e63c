/*
 * Reads one folder level with opendir and readdir. for_each_entry() drives a visitor, and
 * can_list() and list_subdirectories() are built on it. list_names() has its own loop so that it
 * can report a read error.
 */
#include "util/listing.h"

#include <cerrno>

#include "util/errors.h"
#include "util/fs_status.h"
#include "util/text.h"

namespace brimlock {

bool for_each_entry(const std::filesystem::path& dir,
                    const std::function<bool(std::string_view name, unsigned char type)>& visit) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return false;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!visit(name, entry->d_type)) break;
  }
  ::closedir(handle);
  return true;
}

Result<std::vector<std::string>> list_names(const std::filesystem::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return fail(os_error_with_code(errno));
  std::vector<std::string> names;
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // only a zeroed errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(handle);
  if (err != 0) return fail(os_error_with_code(err));
  return names;
}

bool can_list(const std::filesystem::path& dir) {
  // Stops at the first entry; an empty folder is listable too.
  return for_each_entry(dir, [](std::string_view, unsigned char) { return false; });
}

std::vector<SubDirectory> list_subdirectories(const std::filesystem::path& dir) {
  std::vector<SubDirectory> out;
  // The result is ignored, so a folder that cannot be opened gives an empty list.
  for_each_entry(dir, [&](std::string_view name, unsigned char) {
    std::filesystem::path child = dir / std::string(name);
    if (is_dir_followed(child)) out.push_back({lossy_utf8(name), std::move(child)});
    return true;
  });
  return out;
}

}  // namespace brimlock
