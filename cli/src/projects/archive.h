#pragma once
// Archiving projects that are not being worked on out of the project folders into the archive
// folder (one ZIP file or a plain copy each, recorded in the manifest), and restoring them to
// where they came from. Each project reports its progress through "archive-progress"; a
// project that fails is put back as it was and the others go on.

#include <filesystem>
#include <string>
#include <vector>

#include "projects/archive_manifest.h"
#include "util/emit.h"
#include "util/result.h"

namespace brimlock {

// The paths whose archiving completed, in the given order. Fails before touching anything when
// the configuration cannot be read or the archive folder is not set or not there.
Result<std::vector<std::string>> archive_projects(const std::vector<std::string>& paths, const EmitFn& emit);
// The archived paths whose restore completed, in the given order.
Result<std::vector<std::string>> restore_projects(const std::vector<std::string>& archived_paths, const EmitFn& emit);

}  // namespace brimlock
