/*
 * Scans one root and narrows what was found to the artifacts that may be removed.
 * clean_dev_artifacts takes exclusions and kinds from the configuration, scans, then tests each
 * entry by kind, git tracking and age, in that order. What passes goes to remove_items as one
 * batch, and notes about refused or skipped work go to the error stream.
 */
#include "artifacts/terminal.h"

#include <ctime>
#include <limits>

#include "config/config.h"
#include "artifacts/scan.h"
#include "artifacts/scanner.h"
#include "util/paths.h"

namespace brimlock {

bool filter_selects(DevArtifactFilter filter, ArtifactKind kind) {
  switch (filter) {
    case DevArtifactFilter::NodeModules: return kind == ArtifactKind::NodeModules;
    case DevArtifactFilter::Python: return kind == ArtifactKind::PythonVenv || kind == ArtifactKind::PythonCache;
    case DevArtifactFilter::Rust: return kind == ArtifactKind::RustTarget;
    // Takes in the user's Custom kinds too, which no other filter selects.
    case DevArtifactFilter::All: return true;
  }
  // Reached only by a value outside the enumerators; it selects nothing, so nothing is removed.
  return false;
}

namespace {

// now − days, or 0 when that would be negative or the clock cannot be read.
int64_t age_cutoff(uint32_t days) {
  const std::time_t now = std::time(nullptr);
  // A cutoff of 0 lets only folders dated at the epoch pass the age test, so an unreadable clock
  // keeps nearly everything.
  if (now == static_cast<std::time_t>(-1)) return 0;
  // Widened before multiplying: in 32 bits the product would wrap from 49711 days on. 30 days give
  // 2592000, so a clock at 1700000000 yields the cutoff 1697408000.
  const int64_t span = static_cast<int64_t>(days) * 86400;
  const int64_t cutoff = static_cast<int64_t>(now) - span;
  return cutoff < 0 ? 0 : cutoff;
}

}  // namespace

CleanResult clean_dev_artifacts(std::string_view root, DevArtifactFilter filter, const CacheCleanOptions& options,
                                TerminalStreams streams) {
  // The configured depth limit and minimum size are not copied in, so deep and small artifacts are
  // found as well.
  ScannerOptions scan;
  if (auto config = Config::load()) {
    for (const auto& p : expand_paths(config->excluded_dirs)) scan.excluded_dirs.push_back(p.native());
    auto kinds = configured_kinds(config->scan);
    if (!kinds) {
      // Nothing is scanned, so nothing is removed on the strength of a kind the user mistyped.
      std::fprintf(streams.err, "%s\n", kinds.error().c_str());
      std::fflush(streams.err);
      CleanResult refused;
      refused.errors.push_back(kinds.error());
      return refused;
    }
    scan.kinds = std::move(*kinds);
  }
  const ScanResult found = scan_directory(root, scan);
  if (auto note = unreadable_note(found)) {
    std::fprintf(streams.err, "%s\n", note->c_str());
    std::fflush(streams.err);
  }

  // Points into found.entries, which must stay unchanged until the items are built.
  std::vector<const ScanEntry*> chosen;
  const std::optional<int64_t> cutoff = options.min_age_days ? std::optional(age_cutoff(*options.min_age_days)) : std::nullopt;
  for (const auto& e : found.entries) {
    // Tested first, so a tracked folder of another kind gets no skip message.
    if (!filter_selects(filter, e.file_type)) continue;
    // Part of a repository: only a person who names it removes it, never a recipe or a schedule.
    if (e.tracked_files > 0) {
      std::fprintf(streams.err, "Skipped %s: tracked by git (%llu %s)\n", e.path.c_str(),
                   static_cast<unsigned long long>(e.tracked_files), e.tracked_files == 1 ? "file" : "files");
      std::fflush(streams.err);
      continue;
    }
    if (cutoff) {
      // With an age limit set, a folder of unknown age is kept.
      if (!e.last_modified) continue;
      const int64_t modified = std::max<int64_t>(*e.last_modified, 0);
      // A folder modified exactly at the cutoff counts as old enough.
      if (modified > *cutoff) continue;
    }
    chosen.push_back(&e);
  }

  std::vector<RemovalItem> items;
  items.reserve(chosen.size());
  for (const ScanEntry* e : chosen) items.push_back({e->path, e->path, e->size_bytes});
  return remove_items(items, options.removal(), streams, BatchProgress::Always);
}

}  // namespace brimlock
