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

#include "util/result.h"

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
  // Entries that are not such a record (a field missing, a negative size), exactly as they
  // were found: written back after the others, so that one damaged entry costs nobody the
  // rest of the archive and can still be mended by hand.
  std::vector<nlohmann::ordered_json> unreadable_entries;
};

// The manifest as text: an object {"version", "entries"}, or an array of those two values in
// that order (entries likewise as objects or arrays). Nothing when the text as a whole is not
// such a record; single entries that are not go to `unreadable_entries`.
std::optional<ArchiveManifest> parse_archive_manifest(std::string_view text);

// The manifest as written: two-space JSON, keys in order.
std::string archive_manifest_text(const ArchiveManifest& manifest);

// Bigger than any real manifest (a few hundred bytes per project), small enough to read.
inline constexpr uint64_t kArchiveManifestMaxBytes = 64ull << 20;

struct ManifestFile {
  enum class State {
    Missing,   // no file: an empty manifest
    Read,      // read and parsed
    Broken,    // a regular file whose text is not a manifest
    Refused,   // not a regular file (a pipe, a link, a folder), too big, or unreadable
  };
  State state = State::Missing;
  ArchiveManifest manifest;  // empty unless Read
  std::string problem;       // why Broken or Refused: "not a regular file"
};

// Reads the manifest of `archive_dir` without ever waiting: a pipe or device under that name
// is refused rather than opened for reading, a link is not followed, and the size is capped.
ManifestFile load_archive_manifest(const std::filesystem::path& archive_dir);

// The manifest of `archive_dir` for listing: a missing or broken file counts as empty, since
// the archived projects themselves are what matters. Fails only for a file that must not be
// read at all (Refused), naming the file and why.
Result<ArchiveManifest> read_archive_manifest(const std::filesystem::path& archive_dir);

}  // namespace brimlock
