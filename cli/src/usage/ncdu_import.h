#pragma once
// Reading a disk-usage export in ncdu's JSON format, as ncdu -o, gdu -o and Brimlock write it,
// plain or compressed (gzip, xz, zstd, bzip2), into a usage tree that the Disk Usage screen and
// `brimlock usage` show like one of their own scans.
//
// The file is outside input. It is read as a stream (memory follows the tree, never the file),
// checked as it goes, and anything malformed ends the import with the line and column where it
// went wrong; nothing is kept then. Names that could step out of their folder ("", ".", "..",
// anything with "/" or a NUL byte) are refused, so every path of the tree lies below its root.
// Whether the tree may be acted on (Trash, Reveal) is decided here once, when it is read: only
// when its root is this machine's very folder (see `local`).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "usage/usage_tree.h"
#include "util/result.h"

namespace brimlock {

// Where an imported tree came from: what the Disk Usage screen's banner says, and whether the
// tree is this machine's own.
struct ImportedScan {
  std::string file;                  // the file read, as the caller named it
  std::string path;                  // the scanned root, as the file names it
  std::string host;                  // the machine it was scanned on; empty when the file does not say
  std::optional<int64_t> timestamp;  // when it was written, Unix seconds
  std::string program;               // "ncdu 1.18"; empty when the file does not say
  bool on_disk = true;               // sizes are allocated sizes ("dsize"), else file lengths ("asize")
  std::optional<uint64_t> root_dev;  // the root's device and inode as the file gives them
  std::optional<uint64_t> root_ino;
  // The root is a folder on this machine with the device (and inode, when given) that the file
  // records, and the file names no other host: only then may Trash and Reveal act on its items.
  // A file without a device number never counts as local: a path that merely exists here proves
  // nothing about where the scan was made.
  bool local = false;

  // {file, path, host, timestamp, program, on_disk, local}; host, timestamp and program are
  // null when unknown.
  nlohmann::ordered_json to_json() const;
};

struct ImportedTree {
  UsageTree tree;
  ImportedScan origin;
  uint64_t unreadable = 0;  // entries the file marks as not read in full
};

// Reads the export at `path`. Sizes are allocated sizes when `on_disk` (a file's "dsize"), else
// file lengths ("asize"); a file that records only the other kind is read in that kind (the
// origin says which). A file with several hard links that the file marks ("hlnkc" with "ino",
// on the device of "dev") counts once, at its first link in the file; its other links are
// listed at 0 bytes and no file, so that every folder is still the sum of what it lists.
Result<ImportedTree> import_ncdu_file(const std::string& path, bool on_disk);

}  // namespace brimlock
