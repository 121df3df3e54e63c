/*
 * Turns the configuration into scanner options, checks that a root can be reached, and runs
 * scan_directory on it. scan_path and scan_dev both get their options from scanner_options, which
 * builds the kinds first, so a bad custom kind stops them before a folder is walked. Both then go
 * through scan_logged, which logs what a root's scan could not read and hands the result on
 * unchanged.
 */
#include "artifacts/scan.h"

#include <sys/stat.h>

#include "util/paths.h"
#include "util/text.h"
#include "util/fs_status.h"
#include "util/log.h"

namespace brimlock {

std::optional<std::string> unreadable_note(const ScanResult& scan) {
  if (scan.unreadable_count == 0) return std::nullopt;
  const uint64_t n = scan.unreadable_count;
  return std::to_string(n) + (n == 1 ? " folder under " : " folders under ") + scan.root_path +
         " could not be read; " + (n == 1 ? "its size is" : "their sizes are") + " not counted";
}

namespace {

ScanResult scan_logged(const std::string& root, const ScannerOptions& options) {
  ScanResult scan = scan_directory(root, options);
  if (auto note = unreadable_note(scan)) log_line(*note);
  return scan;
}

}  // namespace

Result<std::shared_ptr<const ArtifactKinds>> configured_kinds(const ScanConfig& scan) {
  auto kinds = ArtifactKinds::with_custom(scan.more_kinds, scan.custom_kinds);
  if (kinds) return kinds;
  const auto path = config_path();
  return fail("Configuration error in " + (path ? path_text(*path) : std::string("the configuration file")) + ": " +
              kinds.error());
}

Result<ScannerOptions> scanner_options(const Config& config) {
  auto kinds = configured_kinds(config.scan);
  if (!kinds) return fail(kinds.error());
  ScannerOptions o;
  o.kinds = std::move(*kinds);
  o.max_depth = static_cast<size_t>(config.scan.max_depth);
  // Left unset, sizing runs on the pool during the walk; a set minimum makes the finder measure
  // each match at once.
  o.min_size_bytes = config.scan.min_size_bytes;
  // Native bytes, because the finder compares them with the path as walked, not with its lossy
  // UTF-8 form.
  for (const auto& p : expand_paths(config.excluded_dirs)) o.excluded_dirs.push_back(p.native());
  o.include_hidden = config.scan.include_hidden;
  return o;
}

Result<ScanResult> scan_path(std::string_view path, const std::function<void(const ScanProgress&)>& progress) {
  const std::string p(path);
  if (!status_readable(p)) return fail("Path does not exist: " + lossy_utf8(path));
  auto config = Config::load();
  auto options = scanner_options(config ? *config : Config::defaults());
  if (!options) return fail(options.error());
  // scanner_options leaves this empty, so scan_dev, which does not set it, reports no progress.
  options->progress = progress;
  return scan_logged(p, *options);
}

Result<std::vector<ScanResult>> scan_dev() {
  auto config = Config::load();
  if (!config) return fail(config.error());
  if (config->project_dirs.empty()) return fail("No project directories configured. Add directories in Settings.");
  const auto options = scanner_options(*config);
  if (!options) return fail(options.error());
  std::vector<ScanResult> results;
  for (const auto& dir : expand_paths(config->project_dirs)) {
    // A directory that cannot be reached is passed over without failing the rest, so the results
    // may be fewer than the configured directories.
    if (!status_readable(dir.native())) continue;
    results.push_back(scan_logged(dir.native(), *options));
  }
  return results;
}

}  // namespace brimlock
