#pragma once
// The volume record and every reader of the systems' mount listings (`df -k`, `mount`,
// `hdiutil info`, /proc/self/mountinfo). Each system lists its volumes differently, so the
// platform backend gathers the raw listing; everything that reads it is a plain function over
// text here, so that the rules can be checked against canned output.

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

struct DiskInfo {
  std::string name;         // last component of the mount point; the mount point when it has none
  std::string mount_point;
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
  uint64_t used_bytes = 0;
  double usage_percent = 0;  // from total and available, not from used (see make_disk_info)
  std::string disk_type;     // "system", "internal", "external" or "network"
  std::string fs_type;       // "" when the system did not say

  nlohmann::ordered_json to_json() const;
};


// A mounted volume as the system's mount listing names it: where, what kind, from what.
struct MountEntry {
  std::string mount_point;  // raw bytes, unescaped (as statvfs needs them)
  std::string fs_type;
  std::string source;

  bool operator==(const MountEntry&) const = default;
};

// The name shown for a mount point: its last component, or the mount point itself ("/").
std::string volume_name(std::string_view mount_point);

// Fills in the name and usage_percent: (total - available) / total * 100, 0 for an empty
// volume. On APFS, volumes share one container, so "not available" is the honest measure of
// how full the disk is; the Used column only counts this one volume.
DiskInfo make_disk_info(std::string mount_point, uint64_t total_bytes, uint64_t available_bytes,
                        uint64_t used_bytes, std::string disk_type, std::string fs_type);


// ---- macOS: `df -k`, `mount` and `hdiutil info` ----

// One size line of `df -k`, sizes already in bytes.
struct DfRow {
  std::string mount_point;
  uint64_t total_bytes = 0;
  uint64_t used_bytes = 0;
  uint64_t available_bytes = 0;

  bool operator==(const DfRow&) const = default;
};

// A `df -k` size column in bytes: an unsigned decimal count of 1024-byte blocks, "+" allowed.
// Anything else (a sign, letters, nothing, a number too large) is 0: a volume with an odd
// column is still listed rather than failing the whole listing.
uint64_t parse_df_blocks(std::string_view field);

// The size lines of `df -k` in output order. The header is skipped, and only lines with at
// least nine fields count; the mount point is the ninth field onwards, joined with single
// spaces, so that "/Volumes/My Disk" survives the split.
std::vector<DfRow> parse_df(std::string_view text);

// Mount point -> file-system type from the output of `mount` ("dev on /mp (type, opts…)").
// A later line for the same mount point wins, as the later mount is the one in effect.
std::map<std::string, std::string> parse_mount_types(std::string_view text);

// The mount points of attached disk images, from `hdiutil info`.
std::set<std::string> parse_hdiutil_mounts(std::string_view text);

// True for volumes the user never sees as a disk: the sealed system volume and its siblings,
// the swap volume, the device file system and mounted disk images.
bool macos_skips_mount(std::string_view mount_point, const std::set<std::string>& disk_images);

// "system" for "/", "network" for a network file-system type, "external" inside /Volumes,
// otherwise "internal".
std::string classify_macos(std::string_view mount_point, std::string_view fs_type);

// The macOS volume list from the three tools' output (empty text when a tool was missing).
std::vector<DiskInfo> assemble_macos_volumes(std::string_view df_text, std::string_view mount_text,
                                             std::string_view hdiutil_text);

// "/" and volumes inside /Volumes or /Users (whole components).
bool is_macos_user_disk(std::string_view mount_point);

// ---- Linux: /proc/self/mountinfo and statvfs ----

// Undoes the kernel's octal escapes in mountinfo fields (\040 space, \011 tab, \012 newline,
// \134 backslash); a backslash not followed by three octal digits stays as it is.
std::string unescape_mountinfo(std::string_view field);

// True for file systems that hold no user data: kernel interfaces, memory-backed scratch
// space, container layers, read-only package images and desktop helper mounts.
bool is_pseudo_fs(std::string_view fs_type);

// The mounts of a mountinfo text worth showing, in mount order: pseudo file systems and
// loop-mounted images are left out (except at "/", which is always the system volume), and a
// mount point mounted over keeps only its last (visible) mount.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// "system" for "/", "network" for a network file-system type, "external" under /media,
// /run/media or /mnt, otherwise "internal".
std::string classify_linux(std::string_view mount_point, std::string_view fs_type);

// One volume from its mount entry and statvfs answer: total f_blocks, available f_bavail and
// used f_blocks - f_bfree, each in f_frsize units.
DiskInfo linux_disk_info(const MountEntry& mount, const struct statvfs& st);

// The mounts worth showing in a mountinfo file (normally /proc/self/mountinfo), as
// parse_mountinfo gives them; the error is the reader's when the file cannot be read.
Result<std::vector<MountEntry>> linux_mounts_from(const std::filesystem::path& mountinfo);

// The Linux volume list from a mountinfo file (normally /proc/self/mountinfo). A volume whose
// statvfs fails is listed with zero sizes; an unreadable file is an error.
Result<std::vector<DiskInfo>> linux_volumes_from(const std::filesystem::path& mountinfo);

// "/", the removable-media locations (/media, /run/media, /mnt) and /home.
bool is_linux_user_disk(std::string_view mount_point);

}  // namespace brimlock
