#include "artifacts/scanner.h"

#include <atomic>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "artifacts/tracked.h"
#include "util/dir_size.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/time.h"
#include "util/walk.h"
#include "util/work_pool.h"

namespace brimlock {

namespace fs = std::filesystem;

nlohmann::ordered_json ScanEntry::to_json() const {
  nlohmann::ordered_json j = {{"path", path},
          {"file_type", artifact_kind_name(file_type)},
          {"size_bytes", size_bytes},
          {"file_count", file_count},
          {"last_modified", last_modified ? nlohmann::ordered_json(*last_modified) : nullptr}};
  if (tracked_files > 0) j["tracked_files"] = tracked_files;
  return j;
}

std::string_view ScanEntry::label() const {
  return custom_kind.empty() ? artifact_kind_label(file_type) : std::string_view(custom_kind);
}

nlohmann::ordered_json ScanResult::by_type_json() const {
  nlohmann::ordered_json groups = nlohmann::ordered_json::object();
  for (const auto& e : entries) groups[std::string(e.label())].push_back(e.to_json());
  return groups;
}

nlohmann::ordered_json ScanResult::to_json() const {
  nlohmann::ordered_json entries_json = nlohmann::ordered_json::array();
  for (const auto& e : entries) entries_json.push_back(e.to_json());
  return {{"root_path", root_path},     {"entries", std::move(entries_json)},
          {"total_size", total_size},   {"total_files", total_files},
          {"scan_duration_ms", scan_duration_ms}, {"by_type", by_type_json()}};
}

namespace {

bool hidden_allowed(std::string_view name) {
  const auto allow = hidden_artifact_allowlist();
  return std::find(allow.begin(), allow.end(), name) != allow.end();
}

std::optional<int64_t> modified_seconds(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || st.st_mtime < 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

// A found artifact: the path as walked (bytes, for measuring), its size and its report.
struct Found {
  std::string raw;
  DirSize size;
  ScanEntry entry;
};

class ArtifactFinder final : public WalkVisitor {
 public:
  ArtifactFinder(std::string_view root, const ScannerOptions& options)
      : options_(options), kinds_(options.kinds ? options.kinds : ArtifactKinds::builtin(true)) {
    const auto parts = path_components(root);
    if (!parts.empty()) root_name_ = parts.back();
  }

  WalkAction enter(const WalkEntry& e) override {
    // The walker names the root by its whole text; the filters want its final component.
    const std::string_view name = e.depth == 0 ? std::string_view(root_name_) : e.name;
    for (const auto& ex : options_.excluded_dirs) {
      if (path_starts_with(e.path, std::string_view(ex))) return WalkAction::Skip;
    }
    using C = ArtifactKinds::Candidate;
    const bool is_dir = e.type == EntryType::Directory;
    const C candidate = is_dir ? kinds_->candidate(name) : C::No;
    // Hidden entries are passed over, except the few that are walked like any folder and the
    // kind folders (".godot", ".terraform" ...), which are looked at as candidates.
    const bool hidden = !options_.include_hidden && name.starts_with('.') && !hidden_allowed(name);
    if (hidden && candidate != C::EvenHidden) return WalkAction::Skip;
    if (is_dir && options_.progress && ++folders_ % 64 == 0) report();
    if (candidate == C::No) return WalkAction::Continue;
    // A "bin" of scripts or a "build" of documents is walked like any folder.
    const auto kind = kinds_->match(e.path, name);
    if (!kind) return hidden ? WalkAction::Skip : WalkAction::Continue;

    Found f;
    f.raw = std::string(e.path);
    f.entry.path = lossy_utf8(e.path);
    f.entry.file_type = kind->kind;
    f.entry.custom_kind = std::string(kind->custom_name);
    if (options_.min_size_bytes) {
      // The size decides whether the artifact counts as found at all (a small one is walked
      // into, and may hold bigger ones), so it is measured at once.
      f.size = dir_size(f.raw);
      measured_ += f.size.bytes;
      if (f.size.bytes < *options_.min_size_bytes) {
        unreadable_ += f.size.unreadable;
        return WalkAction::Continue;
      }
    }
    f.entry.last_modified = modified_seconds(f.raw);
    Found& kept = found_.emplace_back(std::move(f));
    // Sizing is nearly all of a scan's cost: it starts on the pool while the search goes on.
    if (!options_.min_size_bytes) {
      sizing_.run([&kept, this] {
        kept.size = dir_size(kept.raw);
        measured_ += kept.size.bytes;
      });
    }
    if (options_.progress) report();
    return WalkAction::Skip;  // nothing inside a found artifact is reported again
  }

  // A folder that cannot be listed hides what it holds; one that vanished meanwhile held nothing.
  WalkAction error(std::string_view, size_t, int err) override {
    if (err != ENOENT) unreadable_ += 1;
    return WalkAction::Continue;
  }

  uint64_t unreadable() const { return unreadable_; }

  void report() { options_.progress(ScanProgress{folders_, found_.size(), measured_.load()}); }

  std::vector<ScanEntry> take_entries() {
    // Asked of git while the sizing goes on.
    std::vector<std::string> raws;
    raws.reserve(found_.size());
    for (const auto& f : found_) raws.push_back(f.raw);
    const std::vector<uint64_t> tracked = tracked_file_counts(raws);
    for (size_t i = 0; i < found_.size(); ++i) found_[i].entry.tracked_files = tracked[i];
    sizing_.wait();
    std::vector<ScanEntry> out;
    out.reserve(found_.size());
    for (auto& f : found_) {
      f.entry.size_bytes = f.size.bytes;
      f.entry.file_count = f.size.files;
      unreadable_ += f.size.unreadable;
      out.push_back(std::move(f.entry));
    }
    return out;
  }

 private:
  const ScannerOptions& options_;
  std::shared_ptr<const ArtifactKinds> kinds_;
  std::string root_name_;
  std::deque<Found> found_;  // a deque: sizing tasks hold references to its elements
  uint64_t unreadable_ = 0;
  uint64_t folders_ = 0;
  std::atomic<uint64_t> measured_{0};  // added to by the sizing tasks
  TaskGroup sizing_;  // declared last, so it is waited for before found_ goes away
};

}  // namespace

ScanResult scan_directory(std::string_view root, const ScannerOptions& options) {
  const uint64_t start = monotonic_ms();
  ScanResult result;
  result.root_path = lossy_utf8(root);
  const std::string root_text(root);
  ArtifactFinder finder(root_text, options);
  walk(fs::path(root_text), WalkOptions{.max_depth = options.max_depth}, finder);
  result.entries = finder.take_entries();
  if (options.progress) finder.report();
  result.unreadable_count = finder.unreadable();
  for (const auto& e : result.entries) {
    result.total_size += e.size_bytes;
    result.total_files += e.file_count;
  }
  result.scan_duration_ms = monotonic_ms() - start;
  return result;
}

}  // namespace brimlock
