#pragma once
// The artifact scanner: walks a tree and reports every rebuildable build-output directory in it
// (dependency folders, build targets, virtual environments, caches) with its kind, size, file
// count and age. Read-only.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/catalogue.h"
#include "artifacts/kinds.h"

namespace brimlock {

// How far a scan has got: folders entered, artifacts found, bytes of those measured so far.
struct ScanProgress {
  uint64_t folders = 0;
  uint64_t artifacts = 0;
  uint64_t bytes = 0;
};

struct ScannerOptions {
  std::optional<size_t> max_depth;        // the root is level 0; nothing means unlimited
  std::optional<uint64_t> min_size_bytes;  // smaller artifacts are not reported
  std::vector<std::string> excluded_dirs;  // paths the walk must not enter
  bool include_hidden = false;             // dot-entries other than the hidden artifact names
  // The kinds looked for; nothing means the built-in ones, every project family included.
  std::shared_ptr<const ArtifactKinds> kinds{};
  // Called on the walking thread every few dozen folders and at each artifact found; keep it
  // cheap. Nothing: no reports.
  std::function<void(const ScanProgress&)> progress{};
};

struct ScanEntry {
  std::string path;
  ArtifactKind file_type = ArtifactKind::Unknown;
  uint64_t size_bytes = 0;
  uint64_t file_count = 0;
  std::optional<int64_t> last_modified;  // seconds since the epoch
  std::string custom_kind;               // the user's name of a Custom kind; not in the JSON
  // Files of the folder that git tracks: such a folder is part of a repository, never removed
  // unless the user names it. The JSON has `tracked_files` only when there are some.
  uint64_t tracked_files = 0;

  // The display name the entry is grouped under.
  std::string_view label() const;
  nlohmann::ordered_json to_json() const;
};

struct ScanResult {
  std::string root_path;
  std::vector<ScanEntry> entries;  // in walk order
  uint64_t total_size = 0;
  uint64_t total_files = 0;
  uint64_t scan_duration_ms = 0;
  // Folders that could not be read, during the search or while sizing what was found: the
  // totals are low by what they hold. Not part of the record's JSON, which is fixed.
  uint64_t unreadable_count = 0;

  // Entries grouped by their kind's display name (a custom kind's by its own name), each group
  // in walk order.
  nlohmann::ordered_json by_type_json() const;
  nlohmann::ordered_json to_json() const;
};

// Scans the tree at `root`. Never fails: unreadable parts are passed over (and counted in
// unreadable_count) and a missing root gives an empty result. Subtrees of found artifacts are not walked again; each artifact is
// measured by a walk of its own.
ScanResult scan_directory(std::string_view root, const ScannerOptions& options);

}  // namespace brimlock
