/*
 * Flattens mount entries into string keys, so two lists taken at different times can be compared
 * by sorting and set difference alone.
 */
#include "system/mount_watch.h"

#include <algorithm>

#include "platform/platform.h"

namespace brimlock {

MountSource system_mount_source() {
  return {[] { return platform().mounted_volumes(); }, platform().mount_table()};
}

std::vector<std::string> mount_keys(const std::vector<MountEntry>& mounts) {
  std::vector<std::string> keys;
  for (const auto& m : mounts) {
    std::string key = m.mount_point;
    // The NUL keeps fields apart: without it, "/a" + "b" and "/ab" + "" would give the same key.
    key.push_back('\0');
    key += m.source;
    key.push_back('\0');
    key += m.fs_type;
    keys.push_back(std::move(key));
  }
  return keys;
}

MountChanges diff_mounts(std::vector<std::string> before, std::vector<std::string> after) {
  // set_difference needs sorted ranges. For example, {A, A} before and {A, B} after give one
  // mounted, one unmounted.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::vector<std::string> gone, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  return {added.size(), gone.size()};
}

}  // namespace brimlock
