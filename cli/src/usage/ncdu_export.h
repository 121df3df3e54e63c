#pragma once
// Writing ncdu's JSON export format (major version 1, minor 2), which ncdu -f and gdu -f read:
// a header, then the root folder as an array of its own entry followed by its contents,
// folders nested as arrays, everything else as objects. Each entry carries its own apparent
// size ("asize") and allocated size ("dsize"); readers add them up. A file with several hard
// links carries its inode ("ino", "hlnkc", "nlink") so that readers count it once, and the
// device ("dev") is written on the root and wherever it changes below. Names are the bytes
// read from the disk: quotes, backslashes and control characters escaped, everything else
// (invalid UTF-8 included) as it is, which is how ncdu itself writes them.
//
// Two writers: a walk of a folder on disk, streamed as it goes (nothing of the tree is kept),
// and a kept usage tree (what the Disk Usage screen shows, sizes in the tree's own mode).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage/usage_tree.h"
#include "util/result.h"

namespace brimlock {

// What the header names as the writer. Kept equal to `brimlock --version` (a test compares them).
inline constexpr std::string_view kExportProgramName = "brimlock";
inline constexpr std::string_view kExportProgramVersion = "0.1.0";
// An extra header key, ignored by other readers: the machine the scan was made on, which the
// format has no place for and an import shows.
inline constexpr std::string_view kExportHostKey = "brimlock_host";

// What an export wrote.
struct ExportSummary {
  uint64_t entries = 0;     // entries written, the root included
  uint64_t bytes = 0;       // allocated bytes of the files and links written
  uint64_t unreadable = 0;  // folders that could not be listed, entries whose status could not be read
};

// Called now and then while an export walks (at most ten times a second): entries and bytes so far.
using ExportProgress = std::function<void(uint64_t entries, uint64_t bytes)>;

// Where an export goes: standard output, or a file that appears under its name complete or
// not at all (written aside and moved into place when done; a stopped program leaves nothing).
class ExportTarget {
 public:
  // "-" is standard output. With `replace` false an existing file is refused ("… already exists").
  static Result<ExportTarget> open(const std::string& path, bool replace);
  ExportTarget(ExportTarget&& other) noexcept;
  ExportTarget& operator=(ExportTarget&&) = delete;
  ExportTarget(const ExportTarget&) = delete;
  ~ExportTarget();  // an uncommitted file is dropped

  int fd() const { return fd_; }
  // Flushes the file to disk and gives it its name.
  Status commit();

 private:
  ExportTarget() = default;
  std::string path_;
  std::string aside_;  // the temporary name, when the system could not make an unnamed file
  int fd_ = -1;
  bool replace_ = false;
  bool is_stdout_ = false;
  bool committed_ = false;
};

// Walks `root` (a folder; a link to one is followed) on the work pool and writes it to `out_fd`
// as it goes, at every depth. Entries at or below an `excluded` path are written as excluded
// and not entered. Output stays in walk order whatever thread walks a part; parts waiting for
// their turn keep a few MiB in memory and spill the rest to a temporary file.
Result<ExportSummary> export_folder_ncdu(const std::string& root, const std::vector<std::string>& excluded, int out_fd,
                                         const ExportProgress& progress = {});

// What a kept tree's export says about where it came from.
struct ExportHeader {
  int64_t timestamp = 0;  // when the scan was made, Unix seconds
  std::string host;       // the machine it was made on; empty when unknown
  // The root folder's device and inode on that machine, when known: an import compares them
  // with what the path is here before it lets anything act on the disk.
  std::optional<uint64_t> root_dev;
  std::optional<uint64_t> root_ino;
};

// The name of this machine, as exports record it; empty when the system does not say.
std::string export_host_name();

// Writes `tree` to `out_fd`. Sizes are the tree's own: "dsize" for a tree counted on disk, else
// "asize"; folders carry no size of their own, so readers add up exactly the tree's totals. A
// folder the tree counted without listing (below its depth limit) is walked afresh here.
Result<ExportSummary> export_tree_ncdu(const UsageTree& tree, const ExportHeader& header,
                                       const std::vector<std::string>& excluded, int out_fd);

// For tests: the bytes that parts waiting for their turn may keep in memory, in all, before the
// rest goes to a temporary file (4 MiB unless changed); answers the previous value.
size_t set_export_memory_budget_for_test(size_t bytes);

// Appends `bytes` as a JSON string the way the format takes names (see above).
void append_ncdu_name(std::string& out, std::string_view bytes);

}  // namespace brimlock
