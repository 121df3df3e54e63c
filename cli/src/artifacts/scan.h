#pragma once
// The artifact scans behind the screens: one folder the user names, or every configured
// project directory, with the scan settings of the configuration.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "artifacts/scanner.h"

namespace brimlock {

// The line that tells what a scan could not read, or nothing when it read everything:
// "3 folders under /home/me/code could not be read; their sizes are not counted".
std::optional<std::string> unreadable_note(const ScanResult& scan);

// The kinds the scan settings ask for: the built-in set (`more_kinds`) and the user's own. A bad
// custom kind is refused, naming the file to edit:
// "Configuration error in /home/me/.brimlock/config.toml: custom kind 2: dirs must be folder names".
Result<std::shared_ptr<const ArtifactKinds>> configured_kinds(const ScanConfig& scan);

// Scanner options from the scan settings (exclusions expanded); fails like configured_kinds.
Result<ScannerOptions> scanner_options(const Config& config);

// Scans `path`; "Path does not exist: …" when it cannot be reached. An unloadable configuration
// means the default settings; a bad custom kind in a loaded one is refused (configured_kinds). What could not be read is logged (unreadable_note).
// `progress`, when given, hears how the walk goes.
Result<ScanResult> scan_path(std::string_view path, const std::function<void(const ScanProgress&)>& progress = {});

// Scans every configured project directory that exists, in order. Fails with the load error,
// or "No project directories configured. Add directories in Settings." for an empty list.
Result<std::vector<ScanResult>> scan_dev();

}  // namespace brimlock
