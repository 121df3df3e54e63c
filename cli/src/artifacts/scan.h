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

// Scanner options from the scan settings (exclusions expanded).
ScannerOptions scanner_options(const Config& config);

// Scans `path`; "Path does not exist: …" when it cannot be reached. An unloadable configuration
// means the default settings. What could not be read is logged (unreadable_note).
// `progress`, when given, hears how the walk goes.
Result<ScanResult> scan_path(std::string_view path, const std::function<void(const ScanProgress&)>& progress = {});

// Scans every configured project directory that exists, in order. Fails with the load error,
// or "No project directories configured. Add directories in Settings." for an empty list.
Result<std::vector<ScanResult>> scan_dev();

}  // namespace brimlock
