/*
 * Sizes chosen paths for a preview, then removes them one at a time, reporting each step through
 * the emit callback. In a run each path must have a readable status and pass the deletion check
 * before removal is tried, and a failure is recorded while the loop moves on. Runs and cancel
 * requests meet only in two process-wide atomic counters, so a cancel can come from another
 * thread.
 */
#include "artifacts/cleaning.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include "artifacts/catalogue.h"
#include "config/config.h"
#include "deletion/deletion.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/fs_status.h"
#include "util/size_text.h"
#include "util/dir_size.h"

namespace brimlock {

namespace {

// Process-wide run counters: each run takes the next number; a cancel records the newest.
std::atomic<uint64_t> cleanup_generation{0};
// Run numbers start at 1, so the initial 0 matches no run.
std::atomic<uint64_t> cancelled_generation{0};

// The index is zero-based, and bytes belong to this one item, not to the run so far.
nlohmann::ordered_json progress(size_t index, size_t total, const std::string& path, std::string_view status,
                                uint64_t bytes, const std::optional<std::string>& error) {
  return {{"current_index", index},
          {"total_items", total},
          {"current_path", path},
          {"status", status},
          {"bytes_freed", bytes},
          {"error", error ? nlohmann::ordered_json(*error) : nullptr}};
}

}  // namespace

nlohmann::ordered_json EstimateGroup::to_json() const {
  return {{"artifact_type", artifact_type}, {"bytes", bytes}, {"human", format_size(bytes)}};
}

nlohmann::ordered_json CleanupEstimate::to_json() const {
  // An explicit array makes an empty estimate serialise as [] instead of null.
  nlohmann::ordered_json groups = nlohmann::ordered_json::array();
  for (const auto& g : by_type) groups.push_back(g.to_json());
  return {{"total_bytes", total_bytes},
          {"total_human", format_size(total_bytes)},
          {"item_count", item_count},
          {"by_type", std::move(groups)}};
}

CleanupEstimate estimate_cleanup(const std::vector<std::string>& paths) {
  CleanupEstimate est;
  // Positions stay valid when by_type reallocates, and the groups keep first-seen order.
  std::map<std::string, size_t> index;  // group name -> position in by_type
  for (const auto& p : paths) {
    if (!status_readable(p)) continue;
    const uint64_t size = path_size(p);
    est.total_bytes += size;
    est.item_count += 1;
    const auto parts = path_components(p);
    // Such a path is already in the totals but joins no group, so the groups can sum to less than
    // total_bytes.
    if (parts.empty() || parts.back() == "/" || parts.back() == "." || parts.back() == "..") continue;
    const std::string name = lossy_utf8(parts.back());
    // For a/target (10 bytes), b/venv (5) and c/target (7), the positions are 0, 1 and 0 again,
    // giving groups of 17 and 5.
    auto [it, added] = index.try_emplace(name, est.by_type.size());
    if (added) est.by_type.push_back({name, 0});
    est.by_type[it->second].bytes += size;
  }
  return est;
}

CleanResult clean_artifacts(const std::vector<std::string>& paths, const CleanRunOptions& options, const EmitFn& emit) {
  const uint64_t run = ++cleanup_generation;
  const size_t total = paths.size();
  emit("clean-started", {{"total_items", total}, {"paths", paths}});

  // Settled once before the loop, so every item in the run gets the same treatment.
  const RemoveOptions removal{.dry_run = options.dry_run, .use_trash = options.use_trash.value_or(configured_use_trash())};

  CleanResult result;
  bool cancelled = false;
  for (size_t i = 0; i < total; ++i) {
    // Tested before the "deleting" event, so the item stopped at emits nothing. A cancel during
    // the last item finds no further test, and the run ends with cancelled false.
    if (cancelled_generation.load() == run) {
      cancelled = true;
      break;
    }
    const std::string& p = paths[i];
    emit("clean-progress", progress(i, total, p, "deleting", 0, std::nullopt));

    if (!status_readable(p)) {
      // A name that was not valid UTF-8 reached the screens with U+FFFD in its place, and that
      // text names nothing on disk: say so rather than let the run look like it succeeded.
      if (p.find(kReplacementCharacter) != std::string::npos) {
        const std::string why = "cannot clean " + p + ": the name is not valid UTF-8 and cannot be addressed";
        result.errors.push_back(why);
        emit("clean-progress", progress(i, total, p, "error", 0, why));
        continue;
      }
      // The reason goes out only in the event; a missing path adds nothing to errors.
      emit("clean-progress", progress(i, total, p, "skipped", 0, std::string("Path does not exist")));
      continue;
    }
    // Checked in a dry run too: the preview of a clean shows what the clean would refuse.
    if (auto allowed = check_deletion_allowed(p); !allowed) {
      result.errors.push_back(p + ": " + allowed.error());
      emit("clean-progress", progress(i, total, p, "error", 0, allowed.error()));
      continue;
    }
    auto removed = remove_path(p, removal);
    if (removed) {
      result.items_removed += 1;
      result.bytes_freed += *removed;
      // Trashed items are also counted as removed; a dry run raises only the removed figures.
      if (removal.use_trash && !removal.dry_run) {
        result.items_trashed += 1;
        result.bytes_trashed += *removed;
      }
      result.removed_paths.push_back(p);
      emit("clean-progress", progress(i, total, p, "deleted", *removed, std::nullopt));
    } else {
      result.errors.push_back(p + ": " + removed.error());
      emit("clean-progress", progress(i, total, p, "error", 0, removed.error()));
    }
    // Reached only after a removal attempt; skipped and refused paths continue without the pause.
    if (options.pause.count() > 0) std::this_thread::sleep_for(options.pause);
  }

  emit("clean-completed", {{"items_removed", result.items_removed},
                           {"bytes_freed", result.bytes_freed},
                           {"errors", result.errors},
                           {"cancelled", cancelled}});
  return result;
}

// If run 3 is newest this stores 3, and the next run, numbered 4, does not match.
void cancel_cleanup() { cancelled_generation.store(cleanup_generation.load()); }

bool is_cleanup_cancelled() {
  const uint64_t current = cleanup_generation.load();
  // Before the first run both counters are 0 and would compare equal, hence the zero test.
  return current != 0 && current == cancelled_generation.load();
}

}  // namespace brimlock
