#pragma once
// The manifest of an archive directory: one record per archived project, with where it came
// from, so the archive can be listed and restored after the program has restarted.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlock {

inline constexpr std::string_view kArchiveManifestName = ".brimlock-archive.json";

struct ArchivedProjectEntry {
  std::string name;
  std::string original_path;
  std::string archived_path;
  int64_t archived_at = 0;  // seconds since the Unix epoch
  uint64_t size_bytes = 0;
  std::string project_type;
  std::optional<std::string> archive_format;  // "zip" or "directory"; absent in older files

  bool operator==(const ArchivedProjectEntry&) const = default;
  nlohmann::ordered_json to_json() const;
};

struct ArchiveManifest {
  uint32_t version = 1;
  std::vector<ArchivedProjectEntry> entries;
};

// The manifest as text: an object {"version", "entries"}, or an array of those two values in
// that order (entries likewise as objects or arrays). Nothing when the text is not such a
// record.
std::optional<ArchiveManifest> parse_archive_manifest(std::string_view text);

// The manifest of `archive_dir`; a missing, unreadable or broken file counts as empty, since
// the archived projects themselves are what matters and a fresh manifest can be written.
ArchiveManifest read_archive_manifest(const std::filesystem::path& archive_dir);

}  // namespace brimlock
