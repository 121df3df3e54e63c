#pragma once
// The terminal artifact flow used by recipes and the scheduled cleanup: scan a root, keep the
// artifacts of the chosen kinds and age, and remove them with a progress bar on stderr.

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "artifacts/catalogue.h"
#include "deletion/batch.h"
#include "deletion/clean_result.h"

namespace brimlock {

enum class DevArtifactFilter : uint8_t {
  NodeModules = 0,  // NodeModules only
  Python = 1,       // PythonVenv and PythonCache
  Rust = 2,         // RustTarget only
  All = 3,
};

bool filter_selects(DevArtifactFilter filter, ArtifactKind kind);

// Scans `root` (unlimited depth, configured exclusions, hidden entries left out), filters by
// kind and by `min_age_days`, and removes what is left through the guarded removal (or, in a
// dry run, only counts it). Never fails as a whole; failures are listed in `errors`.
CleanResult clean_dev_artifacts(std::string_view root, DevArtifactFilter filter, const CacheCleanOptions& options,
                                TerminalStreams streams = {});

}  // namespace brimlock
