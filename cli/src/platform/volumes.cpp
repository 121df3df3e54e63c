#include "platform/volumes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <span>

#include "util/paths.h"
#include "util/text.h"
#include "util/files.h"

namespace brimlock {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits text into lines at '\n'; a final line without one still counts, a trailing '\r' is
// dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<std::string_view> split_whitespace(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !is_space(line[j])) ++j;
    if (j > i) fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

bool one_of(std::string_view v, std::span<const std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

constexpr std::string_view kMacNetworkTypes[] = {"nfs", "cifs", "smbfs", "afpfs", "webdav"};

// Shares reached over a network (or a VM's host link): their size is the server's, and they
// may vanish with the connection.
constexpr std::string_view kLinuxNetworkTypes[] = {
    "nfs",   "nfs4",      "cifs",           "smb3",        "smbfs",       "sshfs",     "fuse.sshfs",
    "afs",   "9p",        "ceph",           "fuse.ceph",   "glusterfs",   "fuse.glusterfs",
    "davfs", "fuse.davfs2", "fuse.rclone",  "fuse.s3fs",   "lustre",      "ncpfs",     "coda",
    "beegfs", "gpfs",     "fuse.curlftpfs", "fuse.smbnetfs",
};

// Kernel interfaces, memory-backed scratch space, container layers, read-only package images
// (snaps, live media) and desktop helper mounts: none of them is a disk the user can free.
constexpr std::string_view kLinuxPseudoTypes[] = {
    "proc",       "sysfs",       "cgroup",          "cgroup2",       "devtmpfs",   "tmpfs",
    "devpts",     "mqueue",      "debugfs",         "tracefs",       "securityfs", "pstore",
    "bpf",        "configfs",    "fusectl",         "hugetlbfs",     "autofs",     "binfmt_misc",
    "overlay",    "squashfs",    "nsfs",            "ramfs",         "efivarfs",   "rpc_pipefs",
    "fuse.portal", "fuse.gvfsd-fuse", "selinuxfs",  "rootfs",        "devfs",      "cpuset",
    "pipefs",     "sockfs",      "nfsd",            "fuse.lxcfs",    "fuse.snapfuse", "fuse.squashfuse",
    "aufs",       "fuse.fuse-overlayfs", "binder",
};

// A loop device (/dev/loop0, /dev/loop12p1) backs a mounted image file, the Linux counterpart
// of an attached disk image: its space belongs to the file on another volume.
bool is_loop_source(std::string_view source) {
  constexpr std::string_view kLoop = "/dev/loop";
  return source.starts_with(kLoop) && source.size() > kLoop.size() &&
         source[kLoop.size()] >= '0' && source[kLoop.size()] <= '9';
}

uint64_t mul_or_zero(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return 0;
  return out;
}

}  // namespace

nlohmann::ordered_json DiskInfo::to_json() const {
  return {{"name", name},
          {"mount_point", mount_point},
          {"total_bytes", total_bytes},
          {"available_bytes", available_bytes},
          {"used_bytes", used_bytes},
          {"usage_percent", usage_percent},
          {"disk_type", disk_type},
          {"fs_type", fs_type}};
}

std::string volume_name(std::string_view mount_point) {
  std::string_view s = mount_point;
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  const size_t slash = s.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::string(mount_point);
  return std::string(last);
}

DiskInfo make_disk_info(std::string mount_point, uint64_t total_bytes, uint64_t available_bytes,
                        uint64_t used_bytes, std::string disk_type, std::string fs_type) {
  DiskInfo d;
  d.name = volume_name(mount_point);
  d.mount_point = std::move(mount_point);
  d.total_bytes = total_bytes;
  d.available_bytes = available_bytes;
  d.used_bytes = used_bytes;
  // A volume reporting more available than total space (seen on some network shares) would
  // come out negative; an empty gauge is the least misleading picture of it.
  if (total_bytes > 0 && available_bytes <= total_bytes) {
    d.usage_percent = static_cast<double>(total_bytes - available_bytes) / static_cast<double>(total_bytes) * 100.0;
  }
  d.disk_type = std::move(disk_type);
  d.fs_type = std::move(fs_type);
  return d;
}

// ---- macOS ----

uint64_t parse_df_blocks(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty() || field.front() < '0' || field.front() > '9') return 0;  // no second sign
  uint64_t blocks = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), blocks);
  if (ec != std::errc() || end != field.data() + field.size()) return 0;
  return mul_or_zero(blocks, 1024);
}

std::vector<DfRow> parse_df(std::string_view text) {
  std::vector<DfRow> rows;
  const auto lines = split_lines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto fields = split_whitespace(lines[i]);
    if (fields.size() < 9) continue;
    DfRow row;
    for (size_t f = 8; f < fields.size(); ++f) {
      if (f > 8) row.mount_point += ' ';
      row.mount_point += fields[f];
    }
    row.total_bytes = parse_df_blocks(fields[1]);
    row.used_bytes = parse_df_blocks(fields[2]);
    row.available_bytes = parse_df_blocks(fields[3]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::map<std::string, std::string> parse_mount_types(std::string_view text) {
  std::map<std::string, std::string> types;
  for (std::string_view line : split_lines(text)) {
    const size_t on = line.find(" on ");
    if (on == std::string_view::npos) continue;
    const std::string_view rest = line.substr(on + 4);
    const size_t paren = rest.rfind(" (");
    if (paren == std::string_view::npos) continue;
    const std::string_view options = rest.substr(paren + 2);
    std::string first(options.substr(0, options.find(',')));
    std::erase(first, ')');
    types[std::string(rest.substr(0, paren))] = std::string(trim(first));
  }
  return types;
}

std::set<std::string> parse_hdiutil_mounts(std::string_view text) {
  std::set<std::string> mounts;
  for (std::string_view line : split_lines(text)) {
    if (!trim(line).starts_with("/dev/disk")) continue;
    const size_t tab = line.rfind('\t');
    const std::string_view last = trim(tab == std::string_view::npos ? line : line.substr(tab + 1));
    if (!last.empty() && last.front() == '/') mounts.emplace(last);
  }
  return mounts;
}

bool macos_skips_mount(std::string_view mount_point, const std::set<std::string>& disk_images) {
  // Character prefixes on purpose: everything under the sealed system volume's siblings goes.
  return mount_point.starts_with("/System") || mount_point.starts_with("/private/var/vm") ||
         mount_point == "/dev" || disk_images.contains(std::string(mount_point));
}

std::string classify_macos(std::string_view mount_point, std::string_view fs_type) {
  if (mount_point == "/") return "system";
  if (one_of(fs_type, kMacNetworkTypes)) return "network";
  if (path_starts_with(mount_point, "/Volumes")) return "external";
  return "internal";
}

std::vector<DiskInfo> assemble_macos_volumes(std::string_view df_text, std::string_view mount_text,
                                             std::string_view hdiutil_text) {
  const auto types = parse_mount_types(lossy_utf8(mount_text));
  const auto images = parse_hdiutil_mounts(lossy_utf8(hdiutil_text));
  std::vector<DiskInfo> out;
  for (DfRow& row : parse_df(lossy_utf8(df_text))) {
    if (macos_skips_mount(row.mount_point, images)) continue;
    const auto type = types.find(row.mount_point);
    std::string fs_type = type == types.end() ? std::string() : type->second;
    std::string kind = classify_macos(row.mount_point, fs_type);
    out.push_back(make_disk_info(std::move(row.mount_point), row.total_bytes, row.available_bytes, row.used_bytes,
                                 std::move(kind), std::move(fs_type)));
  }
  return out;
}

bool is_macos_user_disk(std::string_view mount_point) {
  return mount_point == "/" || path_starts_with(mount_point, "/Volumes") || path_starts_with(mount_point, "/Users");
}

// ---- Linux ----

std::string unescape_mountinfo(std::string_view field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value <= 0xFF) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool is_pseudo_fs(std::string_view fs_type) { return one_of(fs_type, kLinuxPseudoTypes); }

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  // Fields: id parent major:minor root mount-point options [optional…] - type source super-options
  std::vector<MountEntry> all;
  for (std::string_view line : split_lines(text)) {
    std::vector<std::string_view> fields;
    for (size_t i = 0; i <= line.size();) {
      size_t j = line.find(' ', i);
      if (j == std::string_view::npos) j = line.size();
      fields.push_back(line.substr(i, j - i));
      i = j + 1;
    }
    if (fields.size() < 8) continue;
    size_t sep = 6;
    while (sep < fields.size() && fields[sep] != "-") ++sep;
    if (sep + 1 >= fields.size() || fields[4].empty()) continue;
    MountEntry e;
    e.mount_point = unescape_mountinfo(fields[4]);
    e.fs_type = unescape_mountinfo(fields[sep + 1]);
    if (sep + 2 < fields.size()) e.source = unescape_mountinfo(fields[sep + 2]);
    // A later mount at the same point hides the earlier one: only the visible one counts.
    std::erase_if(all, [&](const MountEntry& seen) { return seen.mount_point == e.mount_point; });
    all.push_back(std::move(e));
  }
  std::vector<MountEntry> shown;
  for (auto& e : all) {
    // The system volume is always listed, whatever backs it (an overlay in a container, a loop
    // image on live media): the free-space gauge is about it.
    if (e.mount_point != "/" && (is_pseudo_fs(e.fs_type) || is_loop_source(e.source))) continue;
    shown.push_back(std::move(e));
  }
  return shown;
}

std::string classify_linux(std::string_view mount_point, std::string_view fs_type) {
  if (mount_point == "/") return "system";
  if (one_of(fs_type, kLinuxNetworkTypes)) return "network";
  for (std::string_view removable : {"/media", "/run/media", "/mnt"}) {
    if (path_starts_with(mount_point, removable)) return "external";
  }
  return "internal";
}

DiskInfo linux_disk_info(const MountEntry& mount, const struct statvfs& st) {
  const uint64_t unit = st.f_frsize;
  const uint64_t blocks = st.f_blocks;
  const uint64_t free_blocks = st.f_bfree;
  const uint64_t total = mul_or_zero(blocks, unit);
  const uint64_t available = mul_or_zero(st.f_bavail, unit);
  const uint64_t used = mul_or_zero(blocks >= free_blocks ? blocks - free_blocks : 0, unit);
  return make_disk_info(lossy_utf8(mount.mount_point), total, available, used,
                        classify_linux(mount.mount_point, mount.fs_type), lossy_utf8(mount.fs_type));
}

Result<std::vector<MountEntry>> linux_mounts_from(const std::filesystem::path& mountinfo) {
  // /proc files report a size of 0; the reader goes on until the end rather than by size.
  auto text = read_whole_file(mountinfo);
  if (!text) return fail(text.error());
  return parse_mountinfo(*text);
}

Result<std::vector<DiskInfo>> linux_volumes_from(const std::filesystem::path& mountinfo) {
  auto mounts = linux_mounts_from(mountinfo);
  if (!mounts) return fail("Failed to read the mount table: " + mounts.error());

  std::vector<DiskInfo> out;
  for (const MountEntry& m : *mounts) {
    struct statvfs st {};
    // A volume that cannot be asked (a dead share, another user's FUSE mount) is still mounted;
    // it is listed with unknown, zero sizes rather than failing the whole listing.
    if (::statvfs(m.mount_point.c_str(), &st) != 0) st = {};
    out.push_back(linux_disk_info(m, st));
  }
  return out;
}

bool is_linux_user_disk(std::string_view mount_point) {
  if (mount_point == "/") return true;
  for (std::string_view base : {"/media", "/run/media", "/mnt", "/home"}) {
    if (path_starts_with(mount_point, base)) return true;
  }
  return false;
}

}  // namespace brimlock
