// Guarded deletion: the protected-path check, sizes counted before removal, links, permanent
// deletion that never follows a link, and both Trash backends.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "deletion/deletion.h"
#include "util/dir_size.h"
#include "fixture.h"
#include "platform/platform.h"
#include "util/process.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;

// Every test gets a temporary folder as its HOME, so the home-based protected path and the default
// Trash location fall inside that folder. The members depend on their order: home must exist
// before env and h read its path.
class Deletion : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  // Resolved once because the code under test reports real paths. If the temporary folder is
  // itself reached through a link, strings built from home.path() would not match the reported
  // ones.
  std::string h = fs::canonical(home.path()).string();
};

// Both rule sets run on one machine: the platform is switched by an environment variable, while
// links and missing items are resolved on the real file system. An expected text names the path
// after tidying and resolving, so "/usr/" and the home's usr_link are both reported as /usr.
TEST_F(Deletion, ProtectedPathsAreRefusedOnBothSystems) {
  make_dir(home / "Projects/x/node_modules");
  fs::create_directory_symlink("/usr", home / "usr_link");
  struct Case {
    const char* platform;
    std::string path;
    std::string error;  // empty: allowed
  };
  const std::vector<Case> cases = {
      {"macos", "", "refusing to delete an empty path"},
      {"macos", "/", "refusing to delete filesystem root /"},
      {"macos", "/usr", "refusing to delete /usr: it is or contains the protected path /usr"},
      {"macos", "/usr/", "refusing to delete /usr: it is or contains the protected path /usr"},
      {"macos", "/etc", "refusing to delete /etc: it is or contains the protected path /etc"},
      {"macos", h + "/usr_link", "refusing to delete /usr: it is or contains the protected path /usr"},
      {"macos", h, "refusing to delete " + h + ": it is or contains the protected path " + h},
      {"macos", h + "/Projects/x/node_modules", ""},
      // Inside a protected folder passes this check, unless it is the system's own.
      {"macos", "/usr/local/lib", ""},
      {"linux", "/var/cache", ""},
      {"macos", "/usr/lib", "refusing to delete /usr/lib: system folder"},
      {"macos", h + "/missing", "refusing to delete " + h + "/missing: cannot resolve real path: No such file or directory"},
      {"linux", "/usr", "refusing to delete /usr: it is or contains the protected path /usr"},
      {"linux", "/lib", "refusing to delete /lib: it is or contains the protected path /lib"},
      {"linux", "/home", "refusing to delete /home: it is or contains the protected path /home"},
      {"linux", "/proc", "refusing to delete volume root /proc"},  // a mount point
      {"linux", h + "/Projects/x/node_modules", ""},
      // A link is removed as the link: its own place counts, not only where it points.
      {"macos", "/bin", "refusing to delete /bin: it is or contains the protected path /bin"},
      {"linux", "/bin", "refusing to delete /bin: it is or contains the protected path /bin"},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each case is judged under its own platform. It must be
    // set before the check is called.
    ScopedEnv chosen("BRIMLOCK_PLATFORM", c.platform);
    auto r = check_deletion_allowed(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      // On success the check hands back the resolved path, not the spelling it was given.
      EXPECT_EQ(*r, fs::canonical(c.path).string());
    } else {
      ASSERT_FALSE(r) << c.platform << " " << c.path;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(Deletion, ARelativePathIsResolvedAgainstTheWorkingDirectory) {
  make_dir(home / "w/build");
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // since a failing ASSERT leaves the test at once and would strand later tests in a temporary
  // folder.
  fs::current_path(home / "w");
  auto r = check_deletion_allowed("build");
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, h + "/w/build");
}

// No such volume has to be mounted: the answer follows from the path. One name directly below
// /Volumes is a root; /Volumes itself and anything deeper are not.
TEST_F(Deletion, VolumeRootsOnMacos) {
  ScopedEnv chosen("BRIMLOCK_PLATFORM", "macos");
  const Platform& mac = platform();
  EXPECT_TRUE(mac.is_volume_root("/Volumes/External"));
  EXPECT_FALSE(mac.is_volume_root("/Volumes/External/folder"));
  EXPECT_FALSE(mac.is_volume_root("/Volumes"));
}

TEST_F(Deletion, PathSizeFollowsTheGivenPathOnly) {
  write_file(home / "d/a", "hello");
  write_file(home / "d/sub/b", "go");
  write_file(home / "big", std::string(1000, 'x'));
  fs::create_symlink(home / "big", home / "d/link_to_big");
  // 5 bytes of "hello" plus 2 of "go". The link found inside the folder adds neither the 1000
  // bytes it points to nor its own length.
  EXPECT_EQ(path_size((home / "d").string()), 7u);
  EXPECT_EQ(path_size((home / "d/link_to_big").string()), 1000u);  // followed: it is the start
  // A missing path measures 0 instead of failing, and so does a device node on the next line.
  EXPECT_EQ(path_size((home / "nothing").string()), 0u);
  EXPECT_EQ(path_size("/dev/null"), 0u);
}

TEST_F(Deletion, RemovingALinkCountsAndRemovesOnlyTheLink) {
  write_file(home / "target/big", std::string(5000, 'x'));
  const std::string target = (home / "target").string();
  for (bool trash : {false, true}) {
    // A different name for each mode, so a link left behind by the first pass could not disturb
    // the second.
    const fs::path link = home / (trash ? "link_t" : "link_p");
    fs::create_directory_symlink(target, link);
    auto r = remove_path(link.string(), {.dry_run = false, .use_trash = trash});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, target.size());  // the stored target's length
    // symlink_status asks about the link itself. Plain exists(link) follows it, and would also be
    // false if the target had been deleted and a dangling link left.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(read_file(home / "target/big").size(), 5000u);
  }
}

// A trailing "/" or "/." makes the system follow a final link. Every removal must still act on
// the link itself: the folder it points to lies outside and keeps its content, in both modes.
TEST_F(Deletion, LinkSpelledWithATrailingSlashIsRemovedAsTheLink) {
  TempDir outside;
  write_file(outside / "d/keep.txt", "precious");
  const std::string spellings[] = {"/", "//", "/./", "/.", "/.//./"};
  int n = 0;
  for (bool trash : {false, true}) {
    for (const std::string& tail : spellings) {
      SCOPED_TRACE(std::string(trash ? "to the Trash, " : "permanently, ") + "link" + tail);
      // The counter runs on across both modes, link0 to link4 permanently and link5 to link9 to
      // the Trash. No name is reused, so the Trash has no reason to rename an item and the lookup
      // by filename below holds.
      const fs::path link = home / ("link" + std::to_string(n++));
      fs::create_directory_symlink(outside / "d", link);
      auto r = remove_path(link.string() + tail, {.dry_run = false, .use_trash = trash});
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, (outside / "d").string().size());  // the link's own length
      EXPECT_FALSE(test::exists_here(link));
      EXPECT_EQ(read_file(outside / "d/keep.txt"), "precious");
      if (trash) {
        // The Trash must hold the link itself, still a link, and not the folder it points to.
        EXPECT_TRUE(fs::is_symlink(home / ".local/share/Trash/files" / link.filename()));
      }
    }
  }
  // The lower-level removal takes the same care on its own.
  fs::create_directory_symlink(outside / "d", home / "raw");
  // Called directly, without remove_path in front to tidy the spelling.
  ASSERT_TRUE(remove_permanently((home / "raw").string() + "/./"));
  EXPECT_FALSE(test::exists_here(home / "raw"));
  EXPECT_EQ(read_file(outside / "d/keep.txt"), "precious");
}

TEST_F(Deletion, PermanentDeletionNeverLeavesTheTree) {
  write_file(home / "outside/keep.txt", "precious");
  write_file(home / "proj/node_modules/a/index.js", "hello");
  write_file(home / "proj/node_modules/a/b/c/d.js", "go");
  fs::create_directory_symlink(home / "outside", home / "proj/node_modules/a/b/escape");
  fs::create_symlink(home / "outside/keep.txt", home / "proj/node_modules/file_link");
  // A dangling link looks missing to any call that follows it. It still has to be unlinked, or its
  // parent would not be empty and could not be removed.
  fs::create_symlink(home / "missing", home / "proj/node_modules/dangling");

  auto r = remove_path((home / "proj/node_modules").string(), {.dry_run = false, .use_trash = false});
  ASSERT_TRUE(r) << r.error();
  // "hello" and "go" make 7. The three links inside the tree add nothing, unlike a link given as
  // the target, which counts its own length.
  EXPECT_EQ(*r, 7u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / "proj/node_modules")));
  EXPECT_TRUE(fs::exists(home / "proj"));
  EXPECT_EQ(read_file(home / "outside/keep.txt"), "precious");
}

TEST_F(Deletion, DryRunMeasuresAndTouchesNothing) {
  write_file(home / "p/target/x", "hello");
  auto r = remove_path((home / "p/target").string(), {.dry_run = true, .use_trash = false});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 5u);
  EXPECT_TRUE(fs::exists(home / "p/target/x"));
  // The protected-path check is not asked in a dry run: the home folder answers its size.
  EXPECT_EQ(remove_path(h, {.dry_run = true, .use_trash = false}).value(), 5u);
  // A missing item is no error in a dry run: it measures 0. The permanent removal does report it,
  // as the next test shows.
  EXPECT_EQ(remove_path((home / "none").string(), {.dry_run = true, .use_trash = false}).value(), 0u);
  // A real run refuses it.
  EXPECT_EQ(remove_path(h, {.dry_run = false, .use_trash = false}).error(),
            "refusing to delete " + h + ": it is or contains the protected path " + h);
  EXPECT_TRUE(fs::exists(home / "p/target/x"));
}

TEST_F(Deletion, PermanentFailuresCarryTheSystemErrorWithItsNumber) {
  // The number in brackets is the errno, here ENOENT. Callers can read it back from the end of the
  // text, so the form "(os error N)" has to stay fixed.
  auto r = remove_permanently((home / "gone").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

// A fake osascript on PATH that records its arguments, one per line, and answers as told.
class MacTrash : public Deletion {
 protected:
  TempDir bin;
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "macos"};
  // The fake's folder comes first, so it is found before a real osascript. The system folders stay
  // behind it for the tools a script needs.
  ScopedEnv path_env{"PATH", bin.path().string() + ":/usr/bin:/bin"};
  fs::path log = bin / "args.log";

  // The log path and err are pasted between single quotes in a shell script, so neither may
  // contain one. Arguments are appended, so several calls add up in one log, and the log does not
  // exist until the script has run.
  void fake_osascript(int exit_code, std::string_view err = "") {
    write_script(bin / "osascript", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() +
                                        "'; done\nprintf '%s' '" + std::string(err) + "' >&2\nexit " +
                                        std::to_string(exit_code) + "\n");
  }
};

TEST_F(MacTrash, TheFinderScriptQuotesEveryPathSafely) {
  fake_osascript(0);
  make_dir(home / "real");
  fs::create_directory_symlink(home / "real", home / "via");
  // The parent is a link and the item is not there. The parent gets resolved, "via" becoming
  // "real", while the last name is kept as given and is not required to exist.
  const std::string tricky = (home / "via/say \"hi\" \\ there").string();
  // A lone E9 byte is not valid UTF-8, so it cannot stand in the script as it is and is written as
  // %E9.
  const std::string bad_utf8 = (home / "via/caf\xE9").string();
  ASSERT_TRUE(move_to_trash({tricky, bad_utf8}));
  make_dir(home / "relative");
  const fs::path before = fs::current_path();
  fs::current_path(home.path());
  // Reduced to a bool so that the working directory can be restored before anything is asserted.
  const bool moved = move_to_trash({"relative/x"}).has_value();
  fs::current_path(before);
  ASSERT_TRUE(moved);
  // One call makes one script: the first holds both paths in a single list, the second the
  // relative path made absolute. Inside the AppleScript string a quote and a backslash each get a
  // backslash in front.
  EXPECT_EQ(read_file(log), "-e\ntell application \"Finder\" to delete { POSIX file \"" + h +
                                "/real/say \\\"hi\\\" \\\\ there\", POSIX file \"" + h +
                                "/real/caf%E9\" }\n-e\ntell application \"Finder\" to delete { POSIX file \"" + h + "/relative/x\" }\n");
}

// The Finder reads "caf%E9" literally: when an item of that name exists, handing it the escaped
// form of "caf\xE9" would trash the wrong item. Such a request is refused before the script runs.
TEST_F(MacTrash, AnEscapedNameThatNamesAnotherItemIsRefused) {
  fake_osascript(0);
  write_file(home / "p/caf%E9/keep.txt", "precious");
  write_file(home / (std::string("p/caf") + '\xE9') / "x", "x");
  const std::string bad = (home / (std::string("p/caf") + '\xE9')).string();
  auto r = move_to_trash({(home / "p/ok").string(), bad});
  ASSERT_FALSE(r);
  // The invalid byte is shown as the replacement character, EF BF BD in UTF-8, which keeps the
  // message itself valid.
  EXPECT_EQ(r.error(), "Trash operation failed: Os error: " + h + "/p/caf\xEF\xBF\xBD is not valid UTF-8 and the Finder would take it for " + h +
                           "/p/caf%E9, which exists");
  EXPECT_FALSE(fs::exists(log));  // nothing reached the Finder, not even the other item
  EXPECT_EQ(read_file(home / "p/caf%E9/keep.txt"), "precious");
}

TEST_F(MacTrash, AFailedScriptIsReportedAndNothingIsDeleted) {
  fake_osascript(1, "Finder got an error: access denied");
  write_file(home / "p/node_modules/x", "hello");
  auto r = remove_path((home / "p/node_modules").string(), {.dry_run = false, .use_trash = true});
  ASSERT_FALSE(r);
  // The tool's exit code and its stderr are both carried into the message.
  EXPECT_EQ(r.error(), "Failed to move " + h + "/p/node_modules to Trash: Trash operation failed: Os error (exit code 1): "
                       "The AppleScript exited with error. stderr: Finder got an error: access denied");
  EXPECT_TRUE(fs::exists(home / "p/node_modules/x"));

  // Points PATH at a folder that does not exist, so osascript cannot be started. The message then
  // has no exit code, and its "No such file or directory" is about the tool, not the item.
  ScopedEnv no_tools("PATH", bin.path().string() + "/empty");
  r = remove_path((home / "p/node_modules").string(), {.dry_run = false, .use_trash = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to move " + h + "/p/node_modules to Trash: Trash operation failed: Os error: No such file or directory");

  // PATH is still empty of tools here, yet the errors are about the parent folder: parents are
  // resolved before the script is started.
  EXPECT_EQ(move_to_trash({"/"}).error(), "Trash operation failed: could not find the parent directory of /");
  EXPECT_TRUE(move_to_trash({h + "/no/such/dir/x"}).error().starts_with("Trash operation failed: could not resolve the parent directory of "));
}

class LinuxTrash : public Deletion {
 protected:
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "linux"};
  // Unset, so the Trash falls back to .local/share under HOME, where the trash member expects it.
  // A value inherited from the user's session would send the items elsewhere.
  ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
  fs::path trash = home / ".local/share/Trash";
};

TEST_F(LinuxTrash, ItemsGoToFilesWithARestorableInfoRecord) {
  // The folder name holds a two-byte letter, a space and a "#". In the record each of these bytes
  // is percent-encoded, as %C3%A9, %20 and %23, while the slashes stay.
  write_file(home / "p/caf\xC3\xA9 #1/node_modules/x.js", "hello");
  const std::string item = (home / "p/caf\xC3\xA9 #1/node_modules").string();
  auto r = remove_path(item, {.dry_run = false, .use_trash = true});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 5u);
  EXPECT_FALSE(fs::exists(item));
  EXPECT_EQ(read_file(trash / "files/node_modules/x.js"), "hello");

  const std::string info = read_file(trash / "info/node_modules.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + h + "/p/caf%C3%A9%20%231/node_modules\nDeletionDate=")) << info;
  // The date changes with each run, so its length is checked: 19 characters of date and time plus
  // the closing newline make 20.
  EXPECT_EQ(info.size(), std::string("[Trash Info]\nPath=" + h + "/p/caf%C3%A9%20%231/node_modules\nDeletionDate=").size() + 20);
  struct stat st {};
  ASSERT_EQ(stat(trash.c_str(), &st), 0);
  // The Trash folder is open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Restoring is moving it back to the recorded place.
  fs::rename(trash / "files/node_modules", item);
  EXPECT_EQ(read_file(fs::path(item) / "x.js"), "hello");
}

TEST_F(LinuxTrash, ATakenNameGetsAUniqueOne) {
  for (int i = 0; i < 3; ++i) {
    // The content grows with i, to "x", "xx" and "xxx", so each trashed copy can be traced to the
    // folder it came from.
    write_file(home / ("p" + std::to_string(i)) / "target/f", std::string(static_cast<size_t>(i + 1), 'x'));
    ASSERT_TRUE(move_to_trash({(home / ("p" + std::to_string(i)) / "target").string()}));
  }
  EXPECT_EQ(read_file(trash / "files/target/f"), "x");
  EXPECT_EQ(read_file(trash / "files/target.2/f"), "xx");
  EXPECT_EQ(read_file(trash / "files/target.3/f"), "xxx");
  // The record takes the new name, target.3, but its Path keeps the original one. Restoring
  // depends on that pair.
  EXPECT_NE(read_file(trash / "info/target.3.trashinfo").find("Path=" + h + "/p2/target\n"), std::string::npos);
}

TEST_F(LinuxTrash, XdgDataHomeMovesTheTrashAndFailuresDeleteNothing) {
  ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
  write_file(home / "p/build/out", "go");
  ASSERT_TRUE(move_to_trash({(home / "p/build").string()}));
  EXPECT_EQ(read_file(home / "data/Trash/files/build/out"), "go");

  // The home trash cannot be made (a file is in the way): the move fails, nothing is deleted,
  // and the item is not sent anywhere else on the same volume.
  ScopedEnv blocked("XDG_DATA_HOME", (home / "blocked").string());
  write_file(home / "blocked/Trash", "not a directory");
  write_file(home / "p/dist/out", "go");
  auto r = remove_path((home / "p/dist").string(), {.dry_run = false, .use_trash = true});
  ASSERT_FALSE(r);
  // The item's path is written in full, while the Trash folder inside the reason has the home
  // shortened to "~".
  EXPECT_EQ(r.error(), "Failed to move " + h + "/p/dist to Trash: the Trash folder ~/blocked/Trash could not be made: a file is in the way");
  EXPECT_EQ(read_file(home / "p/dist/out"), "go");

  // The Trash is still blocked here, but the missing item is what gets reported: the item is
  // looked at before the Trash folder is made.
  EXPECT_EQ(move_to_trash({(home / "p/none").string()}).error(),
            "Trash operation failed: Os error: cannot trash " + h + "/p/none: No such file or directory");
}

}  // namespace
}  // namespace brimlock
