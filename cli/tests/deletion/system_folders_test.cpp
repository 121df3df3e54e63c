// The running system's own things are never deleted, and a preview never lists them as
// removable: device nodes, sockets and FIFOs, and whatever lies in the system folders of each
// platform, reached directly or through a link. Ordinary items, items that merely contain such
// files, and the user's Trash are unaffected.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "artifacts/cleaning.h"
#include "caches/ai_models/ai_models.h"
#include "caches/devtools/devtools.h"
#include "caches/packages/packages.h"
#include "deletion/batch.h"
#include "deletion/deletion.h"
#include "fixture.h"
#include "usage/explorer.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// A Unix socket file at `path`, as a server leaves behind when it binds.
bool make_socket(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return bound;
}

// The file type of the item itself (a link as the link, whatever the spelling); 0 when
// nothing is there.
mode_t type_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class SystemThings : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
  std::string h = fs::canonical(home.path()).string();

  void SetUp() override {
    ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
    ASSERT_TRUE(make_socket(home / "sock"));
    fs::create_directory_symlink("/etc", home / "etc_link");
    fs::create_symlink("/etc/passwd", home / "passwd_link");
    fs::create_symlink(home / "pipe", home / "pipe_link");
    write_file(home / "p/node_modules/a.js", "hello");
  }

  static std::string refusal(const std::string& path, std::string_view why) {
    return "refusing to delete " + path + ": " + std::string(why);
  }
};

TEST_F(SystemThings, AreRefusedInRealRunsAndDryRunsAlike) {
  struct Case {
    std::string path;
    std::string error;
    bool linux_only = false;
  };
  std::vector<Case> cases = {
      {"/dev/null", refusal("/dev/null", "system folder")},
      {"/dev/zero", refusal("/dev/zero", "system folder")},
      {"/proc/self", refusal("/proc/" + std::to_string(::getpid()), "system folder"), true},
      {"/sys/kernel", refusal("/sys/kernel", "system folder"), true},
      {"/etc/passwd", refusal("/etc/passwd", "system folder")},
      // Through a linked folder and through a link to the file: what is reached is judged.
      {h + "/etc_link/passwd", refusal("/etc/passwd", "system folder")},
      {h + "/passwd_link", refusal("/etc/passwd", "system folder")},
      {h + "/passwd_link/", refusal("/etc/passwd", "system folder")},
      {h + "/pipe", refusal(h + "/pipe", "not a file or folder")},
      {h + "/sock", refusal(h + "/sock", "not a file or folder")},
      {h + "/pipe_link", refusal(h + "/pipe", "not a file or folder")},
  };
  // A device node outside /dev is as much the system's as one inside; only root may make one.
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod((home / "null_copy").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
    cases.push_back({h + "/null_copy", refusal(h + "/null_copy", "not a file or folder")});
  }

  for (const char* system : {"linux", "macos"}) {
    ScopedEnv chosen("BRIMLOCK_PLATFORM", system);
    for (const Case& c : cases) {
      if (c.linux_only && std::string_view(system) != "linux") continue;
      SCOPED_TRACE(std::string(system) + " " + c.path);
      const mode_t before = type_of(c.path);
      ASSERT_NE(before, 0u);
      EXPECT_EQ(check_not_system(c.path).error(), c.error);
      // The check must refuse before any real removal is tried: a wrong answer here would let
      // the next lines move a device out of /dev.
      auto checked = check_deletion_allowed(c.path);
      ASSERT_FALSE(checked) << *checked;
      // The check resolves the spelling it is given, and "file_link/" resolves to nothing; the
      // removals tidy it to the link first.
      if (!c.path.ends_with('/')) {
        EXPECT_EQ(checked.error(), c.error);
      }
      EXPECT_EQ(remove_path(c.path, {.dry_run = true, .use_trash = false}).error(), c.error);
      EXPECT_EQ(remove_checked(c.path, {.dry_run = true}).error(), c.error);
      for (bool trash : {true, false}) {
        EXPECT_EQ(remove_path(c.path, {.dry_run = false, .use_trash = trash}).error(), c.error);
      }
      EXPECT_EQ(type_of(c.path), before);
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(exists_here("/dev/.Trash-" + std::to_string(::getuid()) + "/files/null"));
}

// What a system folder holds is refused even when it is not there yet, and what contains a
// system folder is refused as well; only the real run asks the protected-path check first.
TEST_F(SystemThings, MissingItemsInsideAndFoldersAroundThemAreRefusedToo) {
  EXPECT_EQ(remove_path("/etc/brimlock-no-such-file", {.dry_run = true}).error(),
            refusal("/etc/brimlock-no-such-file", "system folder"));
  EXPECT_EQ(remove_path(h + "/gone", {.dry_run = true}).value(), 0u);
  EXPECT_EQ(remove_path("/", {.dry_run = true}).error(), refusal("/", "system folder"));
  EXPECT_EQ(remove_path("/var", {.dry_run = true}).error(), refusal("/var", "system folder"));
  EXPECT_EQ(remove_path(h + "/etc_link", {.dry_run = true}).error(), refusal("/etc", "system folder"));
  EXPECT_EQ(remove_path(h + "/etc_link/", {.dry_run = true}).error(), refusal("/etc", "system folder"));
  EXPECT_EQ(remove_path(h + "/etc_link", {.dry_run = false, .use_trash = false}).error(),
            "refusing to delete /etc: it is or contains the protected path /etc");
  EXPECT_TRUE(fs::is_symlink(home / "etc_link"));
}

TEST_F(SystemThings, OrdinaryItemsAndTheUsersTrashStillGo) {
  // A folder holding a FIFO and a socket is the user's: only such targets themselves are refused.
  write_file(home / "proj/build/out.o", "go");
  ASSERT_EQ(::mkfifo((home / "proj/build/fifo").c_str(), 0600), 0);
  ASSERT_TRUE(make_socket(home / "proj/build/s"));
  EXPECT_EQ(remove_path(h + "/proj/build", {.dry_run = true}).value(), 2u);
  EXPECT_EQ(remove_path(h + "/proj/build", {.dry_run = false, .use_trash = false}).value(), 2u);
  EXPECT_FALSE(exists_here(home / "proj/build"));

  write_file(home / "proj/dist/app.js", "hello");
  EXPECT_EQ(remove_path(h + "/proj/dist", {.dry_run = false, .use_trash = true}).value(), 5u);
  const fs::path trashed = home / ".local/share/Trash/files/dist";
  EXPECT_EQ(read_file(trashed / "app.js"), "hello");
  // Emptying the Trash item by item.
  EXPECT_EQ(remove_path(trashed.string(), {.dry_run = false, .use_trash = false}).value(), 5u);
  EXPECT_FALSE(exists_here(trashed));
}

// Where each system draws the line: its own folders are closed, while the places its cleaners
// legitimately empty (system caches and logs, temporary folders, root's home, /usr/local)
// stay open. Compared by components, on real paths.
TEST(SystemFolders, EachPlatformClosesItsOwnFoldersAndLeavesCleanablePlacesOpen) {
  struct Case {
    const char* system;
    const char* path;
    bool closed;
  };
  const Case cases[] = {
      {"linux", "/proc/1", true},
      {"linux", "/sys", true},
      {"linux", "/dev/shm/x", false},  // scratch space, like /tmp
      {"linux", "/dev/pts/0", true},
      {"linux", "/run/user/1000/bus", true},
      {"linux", "/run/media/u/Disk/p/node_modules", false},
      {"linux", "/boot/vmlinuz", true},
      {"linux", "/etc", true},
      {"linux", "/usr/lib/os-release", true},
      {"linux", "/lib64/ld.so", true},
      {"linux", "/var/lib/dpkg/status", true},
      {"linux", "/snap/core/1", true},
      {"linux", "/var", true},  // holds /var/lib
      {"linux", "/", true},
      {"linux", "/usr/local", false},
      {"linux", "/usr/local/src/p/target", false},
      {"linux", "/var/cache/apt/archives", false},
      {"linux", "/var/log/syslog.1", false},
      {"linux", "/var/tmp/x", false},
      {"linux", "/tmp/x", false},
      {"linux", "/root/.cache/pip", false},
      {"linux", "/home/u/.cache", false},
      {"linux", "/opt/tool/cache", false},
      {"linux", "/etcetera", false},
      {"macos", "/System", true},
      {"macos", "/System/Library/Frameworks", true},
      {"macos", "/System/Library", true},
      {"macos", "/System/Library/Caches/com.apple.x", false},
      {"macos", "/System/Volumes/Data/Users/u/big.iso", false},
      {"macos", "/System/Volumes/Data/private/etc/hosts", true},
      {"macos", "/System/Volumes/Data", true},  // holds its private/etc
      {"macos", "/usr/bin/true", true},
      {"macos", "/usr/local/Homebrew/Library/Taps", false},
      {"macos", "/private/etc/hosts", true},
      {"macos", "/etc/hosts", true},
      {"macos", "/private/var/db/x", true},
      {"macos", "/private/var", true},  // holds /private/var/db
      {"macos", "/private/var/log/system.log", false},
      {"macos", "/private/var/folders/xy/C", false},
      {"macos", "/private/tmp/x", false},
      {"macos", "/dev/disk0", true},
      {"macos", "/Library/Caches/com.x", false},
      {"macos", "/Library/Application Support/X", false},
      {"macos", "/Applications/X.app", false},
      {"macos", "/Users/u/Library/Caches", false},
      {"macos", "/cores/core.1", false},
  };
  for (const Case& c : cases) {
    ScopedEnv chosen("BRIMLOCK_PLATFORM", c.system);
    EXPECT_EQ(is_system_location(c.path), c.closed) << c.system << " " << c.path;
  }
}

// The callers that once listed or moved such things: the usage explorer's Trash, the artifact
// clean's preview, the cache cleaners' batches and previews.
TEST_F(SystemThings, EveryCallerRefusesThem) {
  ScopedEnv chosen("BRIMLOCK_PLATFORM", "linux");
  test::save_use_trash(true);

  ASSERT_FALSE(check_deletion_allowed("/dev/null"));  // before anything below could move it
  UsageCache cache;
  for (const std::string path : {"/dev/null", "/dev/zero"}) {
    EXPECT_EQ(trash_usage_item(cache, path).error(), refusal(path, "system folder"));
  }
  EXPECT_EQ(trash_usage_item(cache, h + "/sock").error(), refusal(h + "/sock", "not a file or folder"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/zero"));
  EXPECT_TRUE(fs::is_socket(home / "sock"));

  std::vector<std::string> statuses;
  const CleanResult preview = clean_artifacts(
      {"/proc/self", "/sys/kernel", "/dev/null", "/etc/passwd", h + "/pipe", h + "/p/node_modules"},
      {.dry_run = true, .pause = std::chrono::milliseconds(0)},
      [&](std::string_view event, const nlohmann::ordered_json& payload) {
        if (event == "clean-progress" && payload["status"] != "deleting") statuses.push_back(payload["status"].get<std::string>());
      });
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(preview.errors, (std::vector<std::string>{
                                "/proc/self: " + refusal("/proc/" + pid, "system folder"),
                                "/sys/kernel: " + refusal("/sys/kernel", "system folder"),
                                "/dev/null: " + refusal("/dev/null", "system folder"),
                                "/etc/passwd: " + refusal("/etc/passwd", "system folder"),
                                h + "/pipe: " + refusal(h + "/pipe", "not a file or folder"),
                            }));
  EXPECT_EQ(preview.removed_paths, std::vector<std::string>{h + "/p/node_modules"});
  EXPECT_EQ(preview.items_removed, 1u);
  EXPECT_EQ(preview.bytes_freed, 5u);
  EXPECT_EQ(statuses, (std::vector<std::string>{"error", "error", "error", "error", "error", "deleted"}));

  // The batch every cache cleaner removes through, in a preview.
  const RemovalItem items[] = {{"/etc/passwd", "/etc/passwd", 1}, {h + "/pipe", h + "/pipe", 0},
                               {h + "/p/node_modules", h + "/p/node_modules", 5}};
  const CleanResult batch = remove_items(items, {.dry_run = true});
  EXPECT_EQ(batch.errors, (std::vector<std::string>{
                              "Failed to remove /etc/passwd: " + refusal("/etc/passwd", "system folder"),
                              "Failed to remove " + h + "/pipe: " + refusal(h + "/pipe", "not a file or folder"),
                          }));
  EXPECT_EQ(batch.removed_paths, std::vector<std::string>{h + "/p/node_modules"});

  // The single-path cleaners of the screens, in a preview: the same refusal as their real run.
  for (bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "real run");
    EXPECT_EQ(clean_devtool_cache("/etc/passwd", dry_run).error(), refusal("/etc/passwd", "system folder"));
    EXPECT_EQ(clean_ai_model_path("/dev/null", dry_run).error(), refusal("/dev/null", "system folder"));
    EXPECT_EQ(clean_ai_model_path(h + "/passwd_link", dry_run).error(), refusal("/etc/passwd", "system folder"));
    const PackageCleanOutcome package = clean_package_cache("/etc/passwd", dry_run);
    EXPECT_FALSE(package.success);
    EXPECT_EQ(package.bytes_freed, 0u);
    EXPECT_EQ(package.message, refusal("/etc/passwd", "system folder"));
  }
  EXPECT_TRUE(fs::exists("/etc/passwd"));
  EXPECT_TRUE(fs::is_symlink(home / "passwd_link"));
  EXPECT_TRUE(fs::is_fifo(home / "pipe"));
}

}  // namespace
}  // namespace brimlock
