/*
 * Answers the screens' questions about the archive by combining the stored configuration with the
 * manifest and a look at the disk. Status and listing both load the configuration, find the
 * archive folder, read its manifest and test each entry's archive for presence. An unset or
 * unreachable folder is a normal answer, while an unreadable configuration or a refused manifest
 * is an error.
 */
#include "projects/archive_settings.h"

#include <filesystem>

#include "util/paths.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

// The `ec` overload keeps a failed check from throwing.
bool present(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The expanded archive directory when one is set and it is there.
std::optional<fs::path> reachable_archive_dir(const Config& config) {
  if (!config.archive_dir) return std::nullopt;
  fs::path dir = expand_tilde(*config.archive_dir);
  std::error_code ec;
  if (!fs::exists(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace

nlohmann::ordered_json ArchiveStatus::to_json() const {
  return {{"configured", configured},
          {"archive_path", archive_path ? nlohmann::ordered_json(*archive_path) : nlohmann::ordered_json(nullptr)},
          {"exists", exists},
          {"total_size", total_size},
          {"project_count", project_count}};
}

nlohmann::ordered_json archive_config_json(const ArchiveConfig& c) {
  return {{"scan_batch_size", c.scan_batch_size},
          {"clean_artifacts_before_archive", c.clean_artifacts_before_archive},
          {"compress_to_zip", c.compress_to_zip}};
}

Result<ArchiveConfig> get_archive_config() {
  auto config = Config::load();
  if (!config) return fail(config.error());
  return config->archive;
}

// Replaces only the archive part; the other settings in the Config handed to the callback stay
// untouched.
Status save_archive_config(const ArchiveConfig& archive) {
  auto saved = update_config([&](Config& c) -> Status {
    c.archive = archive;
    return {};
  });
  if (!saved) return fail(saved.error());
  return {};
}

Result<ArchiveStatus> get_archive_status() {
  auto config = Config::load();
  if (!config) return fail(config.error());
  ArchiveStatus s;
  if (!config->archive_dir) return s;
  s.configured = true;
  // Filled in before the folder is looked for, so an unplugged disk still shows its path with
  // `exists` false.
  s.archive_path = expand_tilde(*config->archive_dir).native();
  auto dir = reachable_archive_dir(*config);
  if (!dir) return s;
  s.exists = true;
  auto manifest = read_archive_manifest(*dir);
  if (!manifest) return fail(manifest.error());
  // Two entries of 100 and 50 bytes, the second one's archive gone, give a total of 150 and a
  // count of 1.
  for (const auto& e : manifest->entries) {
    s.total_size += e.size_bytes;
    if (present(e.archived_path)) ++s.project_count;
  }
  return s;
}

Result<std::vector<ArchivedProjectEntry>> list_archived_projects() {
  auto config = Config::load();
  if (!config) return fail(config.error());
  std::vector<ArchivedProjectEntry> out;
  auto dir = reachable_archive_dir(*config);
  if (!dir) return out;
  auto manifest = read_archive_manifest(*dir);
  if (!manifest) return fail(manifest.error());
  for (auto& e : manifest->entries) {
    // The check must come before the move, which takes the entry's path away.
    if (present(e.archived_path)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace brimlock
