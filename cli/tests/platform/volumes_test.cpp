// The volume inventory: reading `df -k`, `mount` and `hdiutil info` output and the Linux
// mountinfo table, which volumes are left out, how each is classified, the user-disk filters,
// the free-space record, and both backends end to end (macOS with fake tools on PATH, Linux
// with this machine's own mount table).

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "platform/platform.h"
#include "platform/volumes.h"
#include "system/volumes.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::ScopedEnv;
using test::TempDir;
using test::write_script;

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Keeps the order of the input, so comparing the result checks the listing order as well as which
// volumes are present.
std::vector<std::string> mount_points(const std::vector<DiskInfo>& disks) {
  std::vector<std::string> out;
  for (const auto& d : disks) out.push_back(d.mount_point);
  return out;
}

// The error text, or a marker that cannot be mistaken for one when the call succeeded.
template <typename R>
std::string error_of(const R& r) {
  // error() is read only on failure. A call that wrongly succeeds then shows up as an ordinary
  // string mismatch instead of asking a successful result for its error.
  return r ? std::string("<succeeded>") : r.error();
}

// The ordered array keeps each record's keys in the order to_json() put them, so a single string
// comparison covers values, field order and volume order.
std::string dump(const std::vector<DiskInfo>& disks) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& d : disks) arr.push_back(d.to_json());
  return arr.dump();
}

// ---- df -k ----

TEST(DiskDf, SizeColumnsAreUnsignedBlockCounts) {
  struct Case {
    std::string field;
    uint64_t bytes;
  };
  // A field is digits with at most one leading plus; anything else counts as 0 instead of failing
  // the row. Overflow is also 0, and it is checked after scaling: 2^54 blocks times 1024 is
  // exactly 2^64, one too many for 64 bits, while one block less gives 2^64 - 1024 and is kept.
  const std::vector<Case> cases = {
      {"0", 0},
      {"1", 1024},
      {"482797652", uint64_t{482797652} * 1024},
      {"+2048", 2048 * 1024},
      {"+", 0},
      {"++5", 0},
      {"-5", 0},
      {"-", 0},
      {"+-5", 0},
      {"12abc", 0},
      {"abc", 0},
      {"", 0},
      {"18446744073709551616", 0},  // 2^64: does not fit
      {"18014398509481984", 0},     // 2^54 fits, but not once in bytes
      {"18014398509481983", uint64_t{18014398509481983} * 1024},
  };
  // The quotes around the field keep the empty case visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(parse_df_blocks(c.field), c.bytes) << '"' << c.field << '"';
}

TEST(DiskDf, HeaderSkippedNineFieldRuleAndSpacesInMountPoints) {
  // The mount point is everything from the ninth column on, joined with single spaces. The run of
  // blanks inside "My   Disk" therefore shrinks to one, and the trailing blanks and carriage
  // return vanish. The last row has no newline and must still be read; its "-" and "abc" become 0
  // without costing the row.
  const std::string text =
      "Filesystem     1024-blocks      Used Available Capacity iused     ifree %iused  Mounted on\n"
      "/dev/disk3s1s1   482797652  10237824 204326960     5%  404167 2043269600    0%   /\n"
      "/dev/disk5s1       1000000    400000    600000    40%       1          0  100%   /Volumes/My   Disk  \r\n"
      "tmpfs 1000 0 1000 0% /tmp\n"  // the six columns of another df: not a size line here
      "/dev/x 8 7 6 5% 4 3 2%\n"      // eight fields: no mount point column
      "\n"
      "/dev/disk8s1 +2048 - abc 0% 0 0 0% /opt/data";
  // Each row holds mount point, total, used and available, in that order, with the 1024-byte
  // blocks already turned into bytes.
  const std::vector<DfRow> expected = {
      {"/", uint64_t{482797652} * 1024, uint64_t{10237824} * 1024, uint64_t{204326960} * 1024},
      {"/Volumes/My Disk", 1000000 * 1024, 400000 * 1024, 600000 * 1024},
      {"/opt/data", 2048 * 1024, 0, 0},
  };
  EXPECT_EQ(parse_df(text), expected);
  EXPECT_TRUE(parse_df("").empty());
  // A lone line is the header, whatever it holds.
  EXPECT_TRUE(parse_df("/dev/disk1 1 1 1 1% 1 1 1% /").empty());
}

// ---- mount ----

TEST(DiskMount, TypeIsTheFirstOptionAndTheMountPointEndsAtTheLastParenthesis) {
  // Each line covers one parsing rule. "/Volumes/Disk (1) (msdos, ...)" must be split at its last
  // opening parenthesis, or the name would lose "(1)" and the type would read "1". Blanks around a
  // type and a trailing carriage return are dropped. Lines lacking " on " or an option list give
  // no entry.
  const std::string text =
      "/dev/disk3s1s1 on / (apfs, sealed, local, read-only, journaled)\n"
      "devfs on /dev (devfs, local, nobrowse)\n"
      "//guest@nas._smb._tcp.local/share on /Volumes/Share (smbfs, nodev, nosuid, mounted by me)\n"
      "/dev/disk5s1 on /Volumes/Disk (1) (msdos, local, nodev)\n"
      "/dev/disk6s1 on /Volumes/Solo (hfs)\r\n"
      "map auto_home on /System/Volumes/Data/home ( autofs , automounted)\n"
      "/dev/disk7s1 on /Volumes/Later (apfs, local)\n"
      "/dev/disk9s1 on /Volumes/Later (exfat, local)\n"
      "no mount point here (apfs)\n"
      "/dev/disk4 on /Volumes/NoOptions\n";
  // /Volumes/Later appears twice in the input, as apfs and then exfat; the later line replaces the
  // earlier one, matching what a second mount on the same folder does.
  const std::map<std::string, std::string> expected = {
      {"/", "apfs"},
      {"/dev", "devfs"},
      {"/Volumes/Share", "smbfs"},
      {"/Volumes/Disk (1)", "msdos"},
      {"/Volumes/Solo", "hfs"},
      {"/System/Volumes/Data/home", "autofs"},
      {"/Volumes/Later", "exfat"},
  };
  EXPECT_EQ(parse_mount_types(text), expected);
}

// ---- hdiutil info ----

TEST(DiskHdiutil, LastTabFieldOfDeviceLinesWhenItIsAPath) {
  // The whole-disk line ends in an empty field and so mounts nothing. Padding after a path and
  // indentation before the device are dropped, but the blank inside "Installer Tool" stays. A
  // relative path, a /dev/rdisk device and a "mount-point" key line are all ignored, even where an
  // absolute path follows.
  const std::string text =
      "framework       : 671.40.2\n"
      "driver          : 671.40.2\n"
      "================================================\n"
      "image-path      : /Users/me/Downloads/Installer.dmg\n"
      "/dev/disk6          \tGUID_partition_scheme          \t\n"
      "/dev/disk6s1        \tApple_HFS                      \t/Volumes/Installer Tool   \n"
      "   /dev/disk7s1\tApple_APFS\t/Volumes/Indented\n"
      "/dev/disk8s1\tApple_HFS\tVolumes/Relative\n"
      "/dev/rdisk9s1\tApple_HFS\t/Volumes/NotADiskLine\n"
      "mount-point     : /Volumes/FromKeyValue\n";
  EXPECT_EQ(parse_hdiutil_mounts(text), (std::set<std::string>{"/Volumes/Installer Tool", "/Volumes/Indented"}));
}

// ---- filters, names, classification, user disks ----

TEST(DiskMacRules, FiltersAreCharacterPrefixesAndExactDev) {
  // Mount points of attached disk images, as parse_hdiutil_mounts would collect them. They are
  // matched whole, so "/Volumes/Installer 2" is not taken for the image "/Volumes/Installer".
  const std::set<std::string> images = {"/Volumes/Installer"};
  struct Case {
    std::string mount_point;
    bool skipped;
  };
  // The prefixes compare characters, not path components: "/SystemExtras" falls under "/System"
  // and "/private/var/vmstore" under "/private/var/vm". "/dev" is matched exactly, which is why
  // "/dev/fd" stays in.
  const std::vector<Case> cases = {
      {"/System/Volumes/Data", true}, {"/System/Volumes/Preboot", true}, {"/SystemExtras", true},
      {"/private/var/vm", true},      {"/private/var/vmstore", true},    {"/dev", true},
      {"/dev/fd", false},             {"/Volumes/Installer", true},      {"/Volumes/Installer 2", false},
      {"/", false},                   {"/private/var", false},           {"/Volumes/Backup", false},
  };
  for (const auto& c : cases) EXPECT_EQ(macos_skips_mount(c.mount_point, images), c.skipped) << c.mount_point;
}

TEST(DiskClassify, FirstMatchingRuleOnEachSystem) {
  struct Case {
    std::string mount_point;
    std::string fs_type;
    std::string mac;
    std::string linux_kind;
  };
  // The rules run in order: root, then network type, then location, then internal. Root therefore
  // stays "system" even on nfs, and a share under /Volumes or /media is "network" before it can be
  // "external". The network types differ per system: webdav and afpfs count only on macOS, nfs4,
  // fuse.sshfs and smb3 only on Linux, and smbfs and cifs on both. Locations match whole
  // components, so /VolumesX and /mntx are internal.
  const std::vector<Case> cases = {
      {"/", "apfs", "system", "system"},
      {"/", "nfs", "system", "system"},
      {"/Volumes/Share", "smbfs", "network", "network"},
      {"/Volumes/Backup", "apfs", "external", "internal"},
      {"/Volumes", "hfs", "external", "internal"},
      {"/VolumesX", "hfs", "internal", "internal"},
      {"/Volumes/Web", "webdav", "network", "internal"},
      {"/Volumes/Old", "afpfs", "network", "internal"},
      {"/mnt/nas", "nfs4", "internal", "network"},
      {"/home/me/remote", "fuse.sshfs", "internal", "network"},
      {"/srv/share", "cifs", "network", "network"},
      {"/media/me/USB", "vfat", "internal", "external"},
      {"/run/media/me/Stick", "exfat", "internal", "external"},
      {"/mnt", "ext4", "internal", "external"},
      {"/mntx", "ext4", "internal", "internal"},
      {"/media/me/Share", "smb3", "internal", "network"},
      {"/home", "ext4", "internal", "internal"},
      {"/opt/data", "", "internal", "internal"},
  };
  // Both classifiers work from the two strings alone, so every row checks both systems on
  // whichever machine runs the test.
  for (const auto& c : cases) {
    EXPECT_EQ(classify_macos(c.mount_point, c.fs_type), c.mac) << c.mount_point << " " << c.fs_type;
    EXPECT_EQ(classify_linux(c.mount_point, c.fs_type), c.linux_kind) << c.mount_point << " " << c.fs_type;
  }
}

TEST(DiskUserDisks, WholeComponentsUnderEachSystemsUserLocations) {
  struct Case {
    std::string mount_point;
    bool mac;
    bool linux_user;
  };
  // Unlike the macOS skip filter, these locations match whole path components: /Users/me/Mounted
  // is under /Users, but /VolumesX is not under /Volumes and /homework is not under /home. On
  // Linux /run/media counts while /run/user does not, so /run as a whole must not be accepted.
  // Root is a user disk on both systems.
  const std::vector<Case> cases = {
      {"/", true, true},
      {"/Volumes", true, false},
      {"/Volumes/Backup", true, false},
      {"/VolumesX", false, false},
      {"/Users", true, false},
      {"/Users/me/Mounted", true, false},
      {"/private/tmp/x", false, false},
      {"/opt/data", false, false},
      {"/home", false, true},
      {"/home/me/vault", false, true},
      {"/homework", false, false},
      {"/media/me/USB", false, true},
      {"/run/media/me/Stick", false, true},
      {"/run/user/1000/x", false, false},
      {"/mnt/backup", false, true},
      {"/boot/efi", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_macos_user_disk(c.mount_point), c.mac) << c.mount_point;
    EXPECT_EQ(is_linux_user_disk(c.mount_point), c.linux_user) << c.mount_point;
    // The platform objects must give the same answers as the plain functions, whichever backend
    // the environment selects.
    EXPECT_EQ(macos_platform().is_user_disk(c.mount_point), c.mac) << c.mount_point;
    EXPECT_EQ(linux_platform().is_user_disk(c.mount_point), c.linux_user) << c.mount_point;
  }
}

TEST(DiskInfoRecord, NameUsageAndFieldOrder) {
  struct Case {
    std::string mount_point;
    std::string name;
  };
  // The name is the last path component. A trailing slash must not produce an empty name, and
  // root, which has no component, is named "/".
  for (const auto& c : std::vector<Case>{{"/", "/"},
                                         {"/Volumes/My Disk", "My Disk"},
                                         {"/Volumes/Backup/", "Backup"},
                                         {"/mnt/a b", "a b"}}) {
    EXPECT_EQ(volume_name(c.mount_point), c.name) << c.mount_point;
  }
  // Used does not enter usage_percent: on a shared container it is this volume's share only.
  EXPECT_DOUBLE_EQ(make_disk_info("/", 2000, 500, 1, "system", "apfs").usage_percent, 75.0);
  // A total of 0 gives 0 percent; dividing by it would give NaN.
  EXPECT_DOUBLE_EQ(make_disk_info("/Volumes/E", 0, 0, 0, "external", "").usage_percent, 0.0);
  // Pins the key names, their order and the number format of the JSON. Usage is (4096 - 1024) /
  // 4096, which is 75.0.
  EXPECT_EQ(make_disk_info("/Volumes/My Disk", 4096, 1024, 3072, "external", "msdos").to_json().dump(),
            R"({"name":"My Disk","mount_point":"/Volumes/My Disk","total_bytes":4096,"available_bytes":1024,)"
            R"("used_bytes":3072,"usage_percent":75.0,"disk_type":"external","fs_type":"msdos"})");
}

// ---- the free-space record ----

TEST(DiskFreeSpace, RecordAndTheLowSpaceThreshold) {
  struct Case {
    uint64_t available;
    bool is_low;
    std::string human;
  };
  // The limit is 10 * 2^30 bytes and is exclusive. One byte below it is low although it still
  // rounds to "10.0 GB", so is_low has to come from the byte count and never from the rounded
  // text.
  const std::vector<Case> cases = {
      {10 * kGiB, false, "10.0 GB"},
      {10 * kGiB - 1, true, "10.0 GB"},
      {0, true, "0.0 GB"},
      {kGiB * 123 + kGiB / 2 + 1, false, "123.5 GB"},
  };
  for (const auto& c : cases) {
    // The total stays at 500 GiB throughout, leaving the available bytes as the only thing that
    // can change the result.
    const FreeSpace f = free_space_of(make_disk_info("/", 500 * kGiB, c.available, 1, "system", "apfs"));
    EXPECT_EQ(f.is_low, c.is_low) << c.available;
    EXPECT_EQ(f.available_human, c.human) << c.available;
    EXPECT_DOUBLE_EQ(f.available_gb, static_cast<double>(c.available) / static_cast<double>(kGiB));
  }
  // The threshold is an absolute amount, not a share of the disk: 3 GiB free of 4 is only 25
  // percent used, yet it is low because 3 is under 10.
  const FreeSpace f = free_space_of(make_disk_info("/", 4 * kGiB, 3 * kGiB, 1, "system", "apfs"));
  EXPECT_EQ(f.to_json().dump(), R"({"available_bytes":3221225472,"total_bytes":4294967296,"available_gb":3.0,)"
                                R"("total_gb":4.0,"available_human":"3.0 GB","usage_percent":25.0,"is_low":true})");
}

// ---- macOS end to end, with fake tools on PATH ----

constexpr std::string_view kMacDf =
    "Filesystem     1024-blocks      Used Available Capacity iused     ifree %iused  Mounted on\n"
    "/dev/disk3s1s1     1000000     10000    250000    75%  404167 2043269600    0%   /\n"
    "devfs                  209       209         0   100%     722          0  100%   /dev\n"
    "/dev/disk3s6       1000000      2000    250000     1%       2 2043269600    0%   /System/Volumes/VM\n"
    "/dev/disk3s2       1000000      6000    250000     3%    1235 2043269600    0%   /System/Volumes/Preboot\n"
    "/dev/disk3s5       1000000    700000    250000    74% 1872617 2043269600    0%   /System/Volumes/Data\n"
    "/dev/disk1s4        512000     19908    474576     5%       1    4745760    0%   /private/var/vm\n"
    "/dev/disk5s1          4000      3000      1000    75%       1          0  100%   /Volumes/My Disk\n"
    "//guest@nas/share     8000      2000      6000    25%       1          0  100%   /Volumes/Share\n"
    "/dev/disk6s1           100        50        50    50%       1          0  100%   /Volumes/Installer\n"
    "/dev/disk7s1             0         0         0   100%       0          0  100%   /Volumes/Empty\n"
    "/dev/disk8s1         +2048         -       abc     0%       0          0    0%   /opt/data\n";

// /Volumes/Empty and /opt/data are left out on purpose of this table: df lists them, so they show
// that a volume without a known type is kept with an empty fs_type.
constexpr std::string_view kMacMount =
    "/dev/disk3s1s1 on / (apfs, sealed, local, read-only, journaled)\n"
    "devfs on /dev (devfs, local, nobrowse)\n"
    "/dev/disk3s5 on /System/Volumes/Data (apfs, local, journaled, nobrowse, protect)\n"
    "/dev/disk5s1 on /Volumes/My Disk (msdos, local, nodev, nosuid, noowners)\n"
    "//guest@nas/share on /Volumes/Share (smbfs, nodev, nosuid, mounted by me)\n"
    "/dev/disk6s1 on /Volumes/Installer (hfs, local, read-only, mounted by me)\n";

// Marks /Volumes/Installer as an attached image. No other filter would drop that volume, so its
// absence from a listing proves that this output was used.
constexpr std::string_view kMacHdiutil =
    "framework       : 671.40.2\n"
    "================================================\n"
    "image-path      : /Users/me/Downloads/Installer.dmg\n"
    "/dev/disk6          \tGUID_partition_scheme          \t\n"
    "/dev/disk6s1        \tApple_HFS                      \t/Volumes/Installer\n";

// A folder of fake macOS tools that is the whole PATH, with the macOS backend chosen.
class DiskMacTools : public ::testing::Test {
 protected:
  // Members are built in the order declared, and bin and path_env both need dir. They are
  // destroyed in reverse, so PATH and the platform choice are restored before the folder is
  // deleted.
  TempDir dir;
  fs::path bin = dir / "bin";
  // Nothing but bin is searched, so a tool that a test does not create is truly missing, even on a
  // Mac that has the real one.
  ScopedEnv path_env{"PATH", bin.string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "macos"};

  void SetUp() override { make_dir(bin); }

  // A tool that prints `output` and exits with `status`. Only /bin/cat is used, by absolute
  // path, so that nothing else on the real PATH is needed.
  void tool(const std::string& name, std::string_view output, int status = 0) {
    // The output goes through a file, so the shell never interprets its quotes, tabs or
    // backslashes. The explicit exit at the end makes the script's status the requested one
    // instead of cat's.
    test::write_file(dir / (name + ".out"), output);
    const std::string out = (dir / (name + ".out")).string();
    write_script(bin / name, "/bin/cat '" + out + "'\nexit " + std::to_string(status) + "\n");
  }
};

TEST_F(DiskMacTools, ListsVolumesInDfOrderWithTypesKindsAndFilters) {
  tool("df", kMacDf, 1);  // df's exit status does not matter: it still lists what it could
  tool("mount", kMacMount);
  tool("hdiutil", kMacHdiutil);
  auto volumes = list_volumes();
  ASSERT_TRUE(volumes) << volumes.error();
  // Worked from kMacDf: root has 1000000 blocks, so 1024000000 bytes, and 250000 free blocks leave
  // 75 percent used. /dev, /System/Volumes, /private/var/vm and the disk image are filtered out.
  // /opt/data reads 2048 blocks as 2097152 bytes, and its unreadable available column counts as 0,
  // which makes it 100 percent used.
  EXPECT_EQ(dump(*volumes),
            R"([{"name":"/","mount_point":"/","total_bytes":1024000000,"available_bytes":256000000,)"
            R"("used_bytes":10240000,"usage_percent":75.0,"disk_type":"system","fs_type":"apfs"},)"
            R"({"name":"My Disk","mount_point":"/Volumes/My Disk","total_bytes":4096000,"available_bytes":1024000,)"
            R"("used_bytes":3072000,"usage_percent":75.0,"disk_type":"external","fs_type":"msdos"},)"
            R"({"name":"Share","mount_point":"/Volumes/Share","total_bytes":8192000,"available_bytes":6144000,)"
            R"("used_bytes":2048000,"usage_percent":25.0,"disk_type":"network","fs_type":"smbfs"},)"
            R"({"name":"Empty","mount_point":"/Volumes/Empty","total_bytes":0,"available_bytes":0,)"
            R"("used_bytes":0,"usage_percent":0.0,"disk_type":"external","fs_type":""},)"
            R"({"name":"data","mount_point":"/opt/data","total_bytes":2097152,"available_bytes":0,)"
            R"("used_bytes":0,"usage_percent":100.0,"disk_type":"internal","fs_type":""}])");

  auto users = user_disks();
  ASSERT_TRUE(users) << users.error();
  // /opt/data is in the full listing but lies outside the user locations, so it is the one volume
  // missing here.
  EXPECT_EQ(mount_points(*users),
            (std::vector<std::string>{"/", "/Volumes/My Disk", "/Volumes/Share", "/Volumes/Empty"}));

  auto system = get_system_disk();
  // Two things are checked: that the call succeeded, and that the optional inside it holds a disk.
  // Reading fs_type below needs both.
  ASSERT_TRUE(system && *system);
  EXPECT_EQ((*system)->fs_type, "apfs");
  auto free = system_free_space();
  ASSERT_TRUE(free) << free.error();
  // The 256000000 bytes are about 0.238 GiB, which rounds to "0.2 GB" and lies well under the
  // low-space limit.
  EXPECT_EQ(free->available_bytes, 256000000u);
  EXPECT_EQ(free->total_bytes, 1024000000u);
  EXPECT_EQ(free->available_human, "0.2 GB");
  EXPECT_TRUE(free->is_low);
}

// Only df is essential. Losing mount costs the types, and losing hdiutil costs the image filter,
// but the listing itself still succeeds.
TEST_F(DiskMacTools, MissingOrFailingHelpersContributeNothing) {
  tool("df", kMacDf);
  tool("hdiutil", kMacHdiutil, 1);  // failed: its listing is not trusted, the image stays
  // no `mount` at all: every type is unknown
  auto volumes = list_volumes();
  ASSERT_TRUE(volumes) << volumes.error();
  EXPECT_EQ(mount_points(*volumes), (std::vector<std::string>{"/", "/Volumes/My Disk", "/Volumes/Share",
                                                               "/Volumes/Installer", "/Volumes/Empty", "/opt/data"}));
  for (const auto& v : *volumes) EXPECT_EQ(v.fs_type, "") << v.mount_point;
  // Without the type, the share is just another volume under /Volumes.
  EXPECT_EQ((*volumes)[2].disk_type, "external");
}

// The other two tools work here, so the failure can only come from the missing df. Contrast the
// first listing test, where df starts but exits with 1 and its output is still used.
TEST_F(DiskMacTools, DfThatCannotStartFailsEveryCommand) {
  tool("mount", kMacMount);
  tool("hdiutil", kMacHdiutil);
  // The five calls must pass the same message up unchanged; none may turn it into an empty list or
  // a missing system disk.
  EXPECT_EQ(error_of(list_volumes()), "Failed to execute df command");
  EXPECT_EQ(error_of(user_disks()), "Failed to execute df command");
  EXPECT_EQ(error_of(get_system_disk()), "Failed to execute df command");
  EXPECT_EQ(error_of(system_disk_required()), "Failed to execute df command");
  EXPECT_EQ(error_of(system_free_space()), "Failed to execute df command");
}

TEST_F(DiskMacTools, NothingMountedAtRootIsSystemDiskNotFound) {
  tool("df", "Filesystem 1024-blocks Used Available Capacity iused ifree %iused Mounted on\n"
             "/dev/disk5s1 4000 3000 1000 75% 1 0 100% /Volumes/My Disk\n");
  auto volumes = list_volumes();
  ASSERT_TRUE(volumes) << volumes.error();
  EXPECT_EQ(volumes->size(), 1u);
  auto system = get_system_disk();
  ASSERT_TRUE(system) << system.error();
  // An absent root is a successful answer with an empty optional. The callers that cannot work
  // without a disk, system_disk_required and system_free_space, turn that into the error below.
  EXPECT_FALSE(system->has_value());
  EXPECT_EQ(error_of(system_disk_required()), "System disk not found");
  EXPECT_EQ(error_of(system_free_space()), "System disk not found");
}

// ---- Linux: mountinfo ----

TEST(DiskMountinfo, KernelEscapesAreUndone) {
  struct Case {
    std::string field;
    std::string text;
  };
  // An escape is a backslash with three octal digits, such as \040, which is 4 * 8 = 32, a blank.
  // Decoding is a single pass: \134040 gives a backslash and then the plain text "040", where a
  // second pass would wrongly produce a blank. Incomplete or non-octal sequences stay as written,
  // including a lone backslash at the end.
  const std::vector<Case> cases = {
      {R"(/media/me/My\040Disk)", "/media/me/My Disk"},
      {R"(/mnt/a\011b)", "/mnt/a\tb"},
      {R"(/mnt/a\012b)", "/mnt/a\nb"},
      {R"(/mnt/a\134b)", "/mnt/a\\b"},
      {R"(/mnt/\134040)", "/mnt/\\040"},  // an escaped backslash does not start another escape
      {R"(/mnt/a\08)", R"(/mnt/a\08)"},    // not three octal digits: kept as written
      {R"(/mnt/end\04)", R"(/mnt/end\04)"},
      {R"(/mnt/end\)", R"(/mnt/end\)"},
      {"/plain", "/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_mountinfo(c.field), c.text) << c.field;
}

TEST(DiskMountinfo, KeepsRealVolumesOnceInMountOrder) {
  // The number of tags before the " - " separator varies (none, "shared:1", or "shared:40
  // master:3"), so the type and source must be found from the separator, not by counting columns.
  // Kernel filesystems, loop-backed images and the per-user fuse mounts are dropped. /dev/loopback
  // only begins like a loop device and stays. /mnt/scratch disappears entirely, because the tmpfs
  // mounted over it hides the ext4 volume.
  const std::string text =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      "22 27 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
      "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=12332860k\n"
      "26 23 0:24 / /dev/pts rw,relatime - devpts devpts rw,mode=600\n"
      "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
      "30 27 0:27 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
      "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"
      "50 27 8:17 / /media/me/My\\040Disk rw,nosuid shared:40 master:3 - vfat /dev/sdb1 rw\n"
      "51 27 7:3 / /snap/core/123 ro - squashfs /dev/loop3 ro\n"
      "52 27 7:5 / /mnt/iso ro - iso9660 /dev/loop5 ro\n"
      "53 27 7:7 / /mnt/image rw - ext4 /dev/loop7p1 rw\n"
      "54 27 0:50 / /run/user/1000/doc rw - fuse.portal portal rw\n"
      "55 27 0:51 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "56 27 8:33 / /mnt/data rw - ext4 /dev/sdc1 rw\n"
      "57 27 0:52 / /home/me/nas rw - nfs4 server:/export rw\n"
      "58 56 8:49 / /mnt/data rw - xfs /dev/sdd1 rw\n"
      "59 27 8:65 / /mnt/scratch rw - ext4 /dev/sde1 rw\n"
      "60 59 0:60 / /mnt/scratch rw - tmpfs tmpfs rw\n"
      "61 27 8:2 / /boot/efi rw - vfat /dev/loopback rw\n"
      "garbage line\n"
      "62 27 8:3 / /no/separator rw ext4 /dev/sdf1 rw\n";
  const std::vector<MountEntry> expected = {
      {"/", "ext4", "/dev/vda"},
      {"/media/me/My Disk", "vfat", "/dev/sdb1"},
      {"/home/me/nas", "nfs4", "server:/export"},
      {"/mnt/data", "xfs", "/dev/sdd1"},  // mounted over: the later mount is the visible one
      {"/boot/efi", "vfat", "/dev/loopback"},
  };
  EXPECT_EQ(parse_mountinfo(text), expected);
}

TEST(DiskMountinfo, TheRootVolumeIsKeptWhateverBacksIt) {
  // A container's root is an overlay; a live system's may be a loop-mounted image.
  EXPECT_EQ(parse_mountinfo("1 0 0:30 / / rw - overlay overlay rw,lowerdir=/x\n"),
            (std::vector<MountEntry>{{"/", "overlay", "overlay"}}));
  // The same kind of mount, squashfs on a loop device, is dropped at /snap/core/123 in the test
  // above; only being at "/" keeps it here.
  EXPECT_EQ(parse_mountinfo("1 0 7:0 / / ro - squashfs /dev/loop0 ro\n"),
            (std::vector<MountEntry>{{"/", "squashfs", "/dev/loop0"}}));
}

TEST(DiskLinux, SizesComeFromFragmentsNotBlocks) {
  // The braces zero every field, so the result depends only on the values set below.
  struct statvfs st {};
  st.f_bsize = 4096;  // the preferred I/O size; sizes are counted in f_frsize units
  st.f_frsize = 1024;
  st.f_blocks = 1000;
  st.f_bfree = 300;
  st.f_bavail = 200;  // less than f_bfree: the root-reserved blocks are not available to us
  // Worked in 1024-byte fragments: the total is 1000 * 1024 = 1024000, available 200 * 1024 =
  // 204800, and used (1000 - 300) * 1024 = 716800. Used and available do not add up to the total,
  // because 100 reserved blocks belong to neither. Usage comes from available: (1024000 - 204800)
  // / 1024000 is 80 percent. Using f_bsize would make every size four times too large.
  const DiskInfo d = linux_disk_info({"/media/me/My Disk", "vfat", "/dev/sdb1"}, st);
  EXPECT_EQ(d.to_json().dump(),
            R"({"name":"My Disk","mount_point":"/media/me/My Disk","total_bytes":1024000,"available_bytes":204800,)"
            R"("used_bytes":716800,"usage_percent":80.0,"disk_type":"external","fs_type":"vfat"})");
}

TEST(DiskLinux, ReadsAMountinfoFileAndFailsClearlyWithoutOne) {
  TempDir dir;
  // The table is invented but the sizes are asked of the real system, so this folder has to exist
  // for statvfs to answer.
  make_dir(dir / "vol");
  const std::string vol = (dir / "vol").string();
  test::write_file(dir / "mountinfo",
                   "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
                   "30 27 0:27 / /dev/shm rw - tmpfs tmpfs rw\n"
                   "90 27 0:90 / " + vol + " rw - ext4 /dev/sdz1 rw\n"
                   "91 27 0:91 / /no/such/mount/point rw - ext4 /dev/sdy1 rw\n");
  auto volumes = linux_volumes_from(dir / "mountinfo");
  ASSERT_TRUE(volumes) << volumes.error();
  // The tmpfs line is filtered out, while the mount point that does not exist stays in the list,
  // in table order.
  ASSERT_EQ(mount_points(*volumes), (std::vector<std::string>{"/", vol, "/no/such/mount/point"}));
  EXPECT_GT((*volumes)[0].total_bytes, 0u);
  EXPECT_GT((*volumes)[1].total_bytes, 0u);  // statvfs answers for any path on a mounted volume
  EXPECT_EQ((*volumes)[2].total_bytes, 0u);  // cannot be asked: listed, sizes unknown
  EXPECT_EQ((*volumes)[2].disk_type, "internal");

  // A table that cannot be opened is an error carrying the system's reason, not an empty list that
  // would look like a machine without volumes.
  auto missing = linux_volumes_from(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read the mount table: No such file or directory");
}

TEST(DiskLinux, ThisMachinesRootIsTheSystemVolume) {
  // Selects the Linux backend explicitly, so a value already in the environment cannot change
  // which mount table is read.
  ScopedEnv chosen("BRIMLOCK_PLATFORM", "linux");
  auto volumes = list_volumes();
  ASSERT_TRUE(volumes) << volumes.error();
  // Root is exempt because it is kept whatever its type, as in a container where it is an overlay.
  // The other mounts differ between machines, so only this general rule is checked for them.
  for (const auto& v : *volumes) {
    if (v.mount_point != "/") {
      EXPECT_FALSE(is_pseudo_fs(v.fs_type)) << v.mount_point << " " << v.fs_type;
    }
  }
  // The required form fails the test with a message if root is missing, so the checks below can
  // read the disk directly.
  auto system = system_disk_required();
  ASSERT_TRUE(system) << system.error();
  EXPECT_EQ(system->name, "/");
  EXPECT_EQ(system->disk_type, "system");
  EXPECT_GT(system->total_bytes, 0u);
  EXPECT_FALSE(system->fs_type.empty());
  auto users = user_disks();
  ASSERT_TRUE(users) << users.error();
  const auto user_points = mount_points(*users);
  // Root is a user disk and must be listed exactly once, even if the machine has something mounted
  // over it.
  EXPECT_EQ(std::count(user_points.begin(), user_points.end(), "/"), 1);
}

}  // namespace
}  // namespace brimlock
