// Archiving and restoring projects: ZIP and folder copies, the manifest, the progress events,
// and a hostile ZIP that must not write outside the restored folder.

#include "projects/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "config/config.h"
#include "fixture.h"
#include "projects/archive_settings.h"
#include "util/paths.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using Json = nlohmann::ordered_json;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class Archive : public ::testing::Test {
 protected:
  TempDir home;
  TempDir disk;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv platform{"BRIMLOCK_PLATFORM", "linux"};
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  fs::path store = disk / "archive";
  fs::path project = home / "code/app";

  std::vector<std::string> events;  // "name status copied/total [error]"
  EmitFn recorder() {
    return [this](std::string_view, const Json& p) {
      std::string line = p["project_name"].get<std::string>() + " " + p["status"].get<std::string>() + " " +
                         std::to_string(p["bytes_copied"].get<uint64_t>()) + "/" +
                         std::to_string(p["total_bytes"].get<uint64_t>());
      if (!p["error"].is_null()) line += " " + p["error"].get<std::string>();
      events.push_back(line);
    };
  }

  void configure(bool zip, bool clean_artifacts = true) {
    Config c;
    c.archive_dir = store.string();
    c.archive.compress_to_zip = zip;
    c.archive.clean_artifacts_before_archive = clean_artifacts;
    ASSERT_TRUE(c.save());
    test::make_dir(store);
  }

  // A Node project with a nested folder, an executable, an empty folder, a link and artifacts.
  void make_project() {
    write_file(project / "package.json", "{\"name\":\"app\"}");
    write_file(project / "src/index.js", std::string(3000, 'j'));
    write_file(project / "bin/run.sh", "#!/bin/sh\necho hi\n");
    fs::permissions(project / "bin/run.sh", fs::perms(0755));
    test::make_dir(project / "empty");
    fs::create_symlink("src/index.js", project / "main.js");
    write_file(project / "node_modules/dep/index.js", std::string(5000, 'n'));
    set_mtime(project / "src/index.js", kOldTime);
    set_mtime(project / "src", kOldTime + 60);
  }

  // A time well in the past, so that "kept" cannot be confused with "just written".
  static constexpr time_t kOldTime = 1000000000;  // 2001-09-09
  static void set_mtime(const fs::path& p, time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  }
  static time_t mtime_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mtime;
  }

  ArchiveManifest manifest() { return read_archive_manifest(store).value(); }
};

// The artifacts removed before archiving go the way every removal goes: to the Trash unless the
// user turned that off.
TEST_F(Archive, ArtifactsRemovedFirstFollowTheTrashSetting) {
  for (const bool use_trash : {true, false}) {
    SCOPED_TRACE(use_trash ? "Trash on" : "Trash off");
    fs::remove_all(home / ".local/share/Trash");
    fs::remove_all(store);
    configure(false);
    auto c = Config::load().value();
    c.cleanup.use_trash = use_trash;
    ASSERT_TRUE(c.save());
    make_project();
    ASSERT_TRUE(archive_projects({project.string()}, recorder()));
    EXPECT_FALSE(exists_here(store / "app/node_modules"));
    EXPECT_TRUE(exists_here(store / "app/src/index.js"));
    EXPECT_EQ(exists_here(home / ".local/share/Trash/files/node_modules/dep/index.js"), use_trash);
  }
}

TEST_F(Archive, ZipRoundTrip) {
  configure(true);
  make_project();
  write_file(store / "app.zip", "someone else's");
  write_file(store / "app_2.zip", "someone else's too");

  auto archived = archive_projects({project.string()}, recorder());
  ASSERT_TRUE(archived) << archived.error();
  EXPECT_EQ(*archived, std::vector<std::string>{project.string()});
  const fs::path zip = store / "app_3.zip";
  ASSERT_TRUE(exists_here(zip));
  const uint64_t size = fs::file_size(zip);
  const std::string sz = std::to_string(size);
  EXPECT_EQ(events, (std::vector<std::string>{"app cleaning_artifacts 0/0", "app compressing 0/0",
                                              "app deleting_source " + sz + "/" + sz, "app completed " + sz + "/" + sz}));
  EXPECT_FALSE(exists_here(project));
  EXPECT_TRUE(exists_here(home / ".local/share/Trash/files/app"));  // the source went to the Trash
  ASSERT_EQ(manifest().entries.size(), 1u);
  const ArchivedProjectEntry entry = manifest().entries[0];
  EXPECT_EQ(entry.original_path, project.string());
  EXPECT_EQ(entry.archived_path, zip.string());
  EXPECT_EQ(entry.size_bytes, size);
  EXPECT_EQ(entry.project_type, "Node");
  EXPECT_EQ(entry.archive_format, "zip");
  const std::string text = read_file(store / ".brimlock-archive.json");
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"name\": \"app\",")) << text;
  EXPECT_EQ(get_archive_status()->project_count, 1u);

  events.clear();
  auto restored = restore_projects({zip.string(), (store / "unknown.zip").string()}, recorder());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, std::vector<std::string>{zip.string()});  // the unknown one is passed over
  const uint64_t written = 14 + 3000 + 18;
  const std::string w = std::to_string(written);
  EXPECT_EQ(events, (std::vector<std::string>{"app extracting 0/" + sz, "app deleting_source " + w + "/" + w,
                                              "app completed " + w + "/" + w}));
  EXPECT_EQ(read_file(project / "src/index.js"), std::string(3000, 'j'));
  EXPECT_EQ(read_file(project / "bin/run.sh"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(mode_of(project / "bin/run.sh"), 0755u);  // the file's own mode, stored
  EXPECT_EQ(mode_of(project / "src/index.js"), 0644u);
  EXPECT_EQ(mtime_of(project / "src/index.js"), kOldTime);
  EXPECT_EQ(mtime_of(project / "src"), kOldTime + 60);
  EXPECT_TRUE(fs::is_directory(project / "empty"));
  EXPECT_EQ(fs::read_symlink(project / "main.js"), "src/index.js");
  EXPECT_FALSE(exists_here(project / "node_modules"));  // cleaned before archiving
  EXPECT_FALSE(exists_here(zip));
  EXPECT_TRUE(manifest().entries.empty());
  EXPECT_EQ(read_file(store / "app.zip"), "someone else's");
}

TEST_F(Archive, FolderCopyRoundTripKeepsPermissions) {
  configure(false, false);
  make_project();
  struct stat before {};
  ASSERT_EQ(::stat((project / "src/index.js").c_str(), &before), 0);
  auto archived = archive_projects({project.string()}, recorder());
  ASSERT_TRUE(archived) << archived.error();
  const uint64_t copied = 14 + 3000 + 18 + 5000;
  const std::string c = std::to_string(copied);
  EXPECT_EQ(events, (std::vector<std::string>{"app copying 0/0", "app deleting_source " + c + "/" + c,
                                              "app completed " + c + "/" + c}));
  EXPECT_FALSE(exists_here(project));
  EXPECT_EQ(manifest().entries.at(0).archive_format, "directory");
  EXPECT_EQ(mode_of(store / "app/bin/run.sh"), 0755u);
  // On one file system the folder is moved, not copied and deleted: the same file, unchanged.
  struct stat after {};
  ASSERT_EQ(::stat((store / "app/src/index.js").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(mtime_of(store / "app/src/index.js"), kOldTime);

  events.clear();
  ASSERT_TRUE(restore_projects({(store / "app").string()}, recorder()));
  EXPECT_EQ(events.front(), "app copying 0/" + c);
  EXPECT_EQ(mode_of(project / "bin/run.sh"), 0755u);
  EXPECT_EQ(read_file(project / "node_modules/dep/index.js").size(), 5000u);
  EXPECT_FALSE(exists_here(store / "app"));
}

TEST_F(Archive, FailuresLeaveEverythingWhereItWas) {
  // Not configured, or the disk is not there: nothing is touched.
  make_project();
  EXPECT_EQ(archive_projects({project.string()}, recorder()).error(), "Archive directory not configured. Set it in Settings.");
  EXPECT_EQ(restore_projects({"x"}, recorder()).error(), "Archive directory not configured");
  Config c;
  c.archive_dir = (disk / "unplugged").string();
  ASSERT_TRUE(c.save());
  EXPECT_EQ(archive_projects({project.string()}, recorder()).error(),
            "Archive directory does not exist: " + (disk / "unplugged").string());
  EXPECT_EQ(restore_projects({"x"}, recorder()).error(), "Archive directory not found");
  EXPECT_TRUE(events.empty());

  // An empty folder makes an empty ZIP, which verification refuses; the folder stays.
  configure(true);
  test::make_dir(home / "code/empty");
  auto empty = archive_projects({(home / "code/empty").string()}, recorder());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(events.back(), "empty error 0/0 archive verification failed: zip contains no entries");
  EXPECT_FALSE(exists_here(store / "empty.zip"));
  EXPECT_TRUE(exists_here(home / "code/empty"));

  // Restoring onto a recreated original: reported, archive and entry stay.
  ASSERT_TRUE(archive_projects({project.string()}, recorder()));
  make_project();
  events.clear();
  auto again = restore_projects({(store / "app.zip").string()}, recorder());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with("app error 0/")) << events[0];
  EXPECT_TRUE(events[0].ends_with("Original location already exists: " + project.string())) << events[0];
  EXPECT_TRUE(exists_here(store / "app.zip"));
  EXPECT_EQ(manifest().entries.size(), 1u);
}

TEST_F(Archive, ABrokenManifestIsMovedAsideNotOverwritten) {
  configure(true);
  make_project();
  write_file(store / ".brimlock-archive.json", "{broken");
  testing::internal::CaptureStderr();
  const bool archived = archive_projects({project.string()}, recorder()).has_value();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(archived);
  ASSERT_EQ(manifest().entries.size(), 1u);
  EXPECT_EQ(manifest().entries[0].name, "app");
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(store)) {
    if (e.path().filename().string().starts_with(".brimlock-archive.json.unreadable-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "{broken");
  EXPECT_NE(said.find("moved it aside to " + aside[0].string()), std::string::npos) << said;
}

// A ZIP made elsewhere: a climbing name, an absolute one, a link to outside followed by a file
// "through" it, a setuid file, and an ordinary file; the manifest entry has no format.
TEST_F(Archive, AHostileZipWritesNothingOutsideTheRestoredFolder) {
  configure(true);
  const fs::path outside = disk / "outside";
  test::make_dir(outside);
  const fs::path zip = store / "evil.zip";
  {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, zip.c_str()), ARCHIVE_OK);
    auto add = [&](const std::string& name, mode_t mode, const std::string& content, const std::string& link = "") {
      struct archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, name.c_str());
      archive_entry_set_mode(e, mode);
      if (!link.empty()) archive_entry_set_symlink(e, link.c_str());
      archive_entry_set_size(e, link.empty() ? static_cast<la_int64_t>(content.size()) : 0);
      ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << name;
      if (link.empty() && !content.empty()) archive_write_data(a, content.data(), content.size());
      archive_entry_free(e);
    };
    add("../evil.txt", AE_IFREG | 0644, "climb");
    add("sub/../../evil2.txt", AE_IFREG | 0644, "climb");
    add("/tmp/brimlock-absolute-evil.txt", AE_IFREG | 0644, "absolute");
    add("door", AE_IFLNK | 0777, "", outside.string());
    add("door/planted.txt", AE_IFREG | 0644, "through the link");
    add("tool", AE_IFREG | 06755, "setuid");
    add("ok.txt", AE_IFREG | 0644, "fine");
    archive_write_close(a);
    archive_write_free(a);
  }
  const fs::path original = home / "code/evil";
  ArchiveManifest m;
  m.entries.push_back({"evil", original.string(), zip.string(), 1, 100, "Unknown", std::nullopt});
  write_file(store / ".brimlock-archive.json", archive_manifest_text(m));

  auto restored = restore_projects({zip.string()}, recorder());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(restored->size(), 1u);
  // What was skipped exists only in the ZIP: the ZIP and its entry stay, and the user is told.
  EXPECT_TRUE(exists_here(zip));
  EXPECT_EQ(manifest().entries.size(), 1u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "evil completed 10/10 Restored, but skipped 4 unsafe entries ('../evil.txt', "
                           "'sub/../../evil2.txt', '/tmp/brimlock-absolute-evil.txt', 'door/planted.txt'); the ZIP "
                           "stays in the archive: " + zip.string());
  EXPECT_EQ(read_file(original / "ok.txt"), "fine");
  EXPECT_EQ(mode_of(original / "tool"), 0755u);  // no setuid or setgid from an archive
  EXPECT_FALSE(exists_here(home / "code/evil.txt"));
  EXPECT_FALSE(exists_here(home / "evil2.txt"));
  EXPECT_FALSE(exists_here("/tmp/brimlock-absolute-evil.txt"));
  EXPECT_FALSE(exists_here(outside / "planted.txt"));
  EXPECT_TRUE(fs::is_empty(outside));
}

// ---- a source or archive copy that cannot be removed whole ---------------------------------

// A folder on another file system than the fixture home (tmpfs), so that folder archives and
// restores copy and delete instead of renaming.
class OtherFileSystem {
 public:
  OtherFileSystem() {
    char tmpl[] = "/dev/shm/brimlock-test-XXXXXX";
    if (::mkdtemp(tmpl)) path_ = tmpl;
  }
  ~OtherFileSystem() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Empty when there is no such place here.
  fs::path usable_from(const fs::path& here) const {
    struct stat a {}, b {};
    if (path_.empty() || ::stat(path_.c_str(), &a) != 0 || ::stat(here.c_str(), &b) != 0 || a.st_dev == b.st_dev) return {};
    return path_;
  }

 private:
  fs::path path_;
};

bool set_immutable(const fs::path& p, bool on) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

void give_to_nobody(const fs::path& top) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(top.c_str(), 65534, 65534), 0);
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
  }
}

// Whatever cannot be removed from the source (or from an archive copy being restored), the one
// complete copy stays with its manifest entry, the run counts the project as done and says
// which path is left, so the user can finish by hand.
TEST_F(Archive, APartlyFailedRemovalNeverDeletesTheCompleteCopy) {
  OtherFileSystem other;
  const fs::path elsewhere = other.usable_from(home.path());
  if (elsewhere.empty()) GTEST_SKIP() << "no second file system here";
  store = elsewhere / "archive";

  enum class Blocker { ReadOnlyFolder, ImmutableFile };
  struct Case {
    const char* what;
    bool restore;
    Blocker blocker;
  };
  const Case cases[] = {
      {"archive, read-only folder in the source", false, Blocker::ReadOnlyFolder},
      {"archive, immutable file in the source", false, Blocker::ImmutableFile},
      {"restore, read-only folder in the archive copy", true, Blocker::ReadOnlyFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.blocker == Blocker::ImmutableFile && ::geteuid() != 0) continue;  // needs the capability
    fs::remove_all(store);
    fs::remove_all(home / "code");
    configure(false, false);
    write_file(project / "package.json", "{}");
    write_file(project / "a.txt", "first");
    write_file(project / "locked/b.txt", "kept");
    write_file(project / "z.txt", "last");
    if (c.restore) {
      ASSERT_TRUE(archive_projects({project.string()}, recorder()));
      ASSERT_FALSE(exists_here(project));
    }
    const fs::path blocked_in = c.restore ? store / "app" : project;
    const fs::path blocked = blocked_in / "locked/b.txt";
    for (const fs::path& top : {home.path(), elsewhere}) {
      fs::permissions(top, fs::perms(0777));
      give_to_nobody(top);
    }
    if (c.blocker == Blocker::ImmutableFile && !set_immutable(blocked, true)) {
      ADD_FAILURE() << "cannot make a file immutable here";
      continue;
    }
    if (c.blocker == Blocker::ReadOnlyFolder) fs::permissions(blocked_in / "locked", fs::perms(0555));

    const std::string given = c.restore ? (store / "app").string() : project.string();
    const std::string want = (c.restore ? "app completed 15/15 Restored, but could not remove everything from the archive copy: "
                                        : "app completed 15/15 Archived, but could not remove everything from the source: ") +
                             blocked.string() + ": " +
                             (c.blocker == Blocker::ImmutableFile ? "Operation not permitted (os error 1)"
                                                                  : "Permission denied (os error 13)");
    const int answer = c.blocker == Blocker::ImmutableFile ? [&] {
      // The immutable flag binds root too: no need to drop privileges.
      events.clear();
      auto r = archive_projects({given}, recorder());
      if (!r || *r != std::vector<std::string>{given}) return 1;
      if (events.empty() || events.back() != want) return 2;
      return 0;
    }()
                                                           : test::run_without_privileges([&] {
      events.clear();
      auto r = c.restore ? restore_projects({given}, recorder()) : archive_projects({given}, recorder());
      if (!r || *r != std::vector<std::string>{given}) return 1;
      if (events.empty() || events.back() != want) return 2;
      return 0;
    });
    if (c.blocker == Blocker::ImmutableFile) set_immutable(blocked, false);
    if (c.blocker == Blocker::ReadOnlyFolder) fs::permissions(blocked_in / "locked", fs::perms(0755));
    EXPECT_EQ(answer, 0);

    // The complete copy: every file, in the place the run put it.
    const fs::path complete = c.restore ? project : store / "app";
    EXPECT_EQ(read_file(complete / "a.txt"), "first");
    EXPECT_EQ(read_file(complete / "locked/b.txt"), "kept");
    EXPECT_EQ(read_file(complete / "z.txt"), "last");
    // What could not be removed is still where it was.
    EXPECT_EQ(read_file(blocked), "kept");
    // Archived: the entry names the copy. Restored: the project is back, its entry gone.
    EXPECT_EQ(manifest().entries.size(), c.restore ? 0u : 1u);
  }
}

// ---- inputs, names and leftovers -------------------------------------------------------------

TEST_F(Archive, APathIsTidiedAndMustBeAFolder) {
  configure(true, false);
  write_file(home / "code/notes.txt", "text");
  fs::create_symlink(home / "code/app", home / "code/link");
  struct Case {
    std::string given;
    std::string event;  // the last event
  };
  make_project();
  const Case cases[] = {
      {(home / "code/notes.txt").string(), "notes.txt error 0/0 Not a project folder: " + (home / "code/notes.txt").string()},
      {(home / "code/link").string(), "link error 0/0 Not a project folder: " + (home / "code/link").string()},
      {"", " error 0/0 Not a project folder: "},
      {project.string() + "//", "app completed"},  // "app", never a hidden ".zip"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    events.clear();
    auto r = archive_projects({c.given}, recorder());
    ASSERT_TRUE(r);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().starts_with(c.event)) << events.back();
  }
  EXPECT_TRUE(exists_here(store / "app.zip"));
  EXPECT_FALSE(exists_here(store / ".zip"));
  ASSERT_EQ(manifest().entries.size(), 1u);
  EXPECT_EQ(manifest().entries[0].name, "app");
  EXPECT_TRUE(exists_here(home / "code/notes.txt"));
}

// A killed run leaves its work under a temporary name of ours; the next run clears those whose
// process is gone and leaves alone one whose process is still working.
TEST_F(Archive, LeftoversOfKilledRunsAreClearedButNotThoseOfLiveOnes) {
  configure(true, false);
  make_project();
  const std::string live = "-" + std::to_string(::getpid()) + "-abcdef";
  const std::string gone = "-2147483646-abcdef";  // no such process
  write_file(store / (".app.zip.brimlock-tmp" + gone), "half a zip");
  write_file(store / (".app.zip.brimlock-tmp" + live), "another run's zip");
  write_file(store / ".app.zip.brimlock-tmp-12x-abcdef", "not our name");
  test::make_dir(home / "code" / (".app.brimlock-restore" + gone) / "src");
  test::make_dir(home / "code" / (".app.brimlock-restore" + live));

  ASSERT_TRUE(archive_projects({project.string()}, recorder()));
  EXPECT_FALSE(exists_here(store / (".app.zip.brimlock-tmp" + gone)));
  EXPECT_TRUE(exists_here(store / (".app.zip.brimlock-tmp" + live)));
  EXPECT_TRUE(exists_here(store / ".app.zip.brimlock-tmp-12x-abcdef"));
  ASSERT_TRUE(restore_projects({(store / "app.zip").string()}, recorder()));
  EXPECT_FALSE(exists_here(home / "code" / (".app.brimlock-restore" + gone)));
  EXPECT_TRUE(exists_here(home / "code" / (".app.brimlock-restore" + live)));
  EXPECT_EQ(read_file(project / "src/index.js"), std::string(3000, 'j'));
}

// ---- ZIPs that say less than they hold --------------------------------------------------------

// Overwrites the little-endian 32-bit field at `offset` of every record with `signature`.
void patch_records(std::string& zip, std::string_view signature, size_t offset, uint32_t value) {
  for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
    for (int i = 0; i < 4; ++i) zip[at + offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// A restore never starts when the entries would not fit on the target's disk, and never writes
// more of an entry than its header declared; the ZIP and its entry stay either way.
TEST_F(Archive, ARestoreStaysWithinTheSpaceTheZipDeclares) {
  configure(true, false);
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(home.path().c_str(), &vfs), 0);
  const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  constexpr uint32_t kClaimed = 0xFFFFFFF0u;  // the most a plain (not ZIP64) header can say
  const size_t entries_for_more_than_free = static_cast<size_t>(free_bytes / kClaimed) + 2;

  struct Case {
    const char* what;
    size_t entries;
    bool deflate;
    size_t content;
    uint32_t declared;
    std::string error_start;
  };
  const Case cases[] = {
      {"declares more than the disk has", entries_for_more_than_free, false, 16, kClaimed,
       "Not enough free space to restore big: it needs "},
      {"inflates to more than it declares", 1, true, 1 << 20, 1, "ZIP entry 'f0' holds more data than its header says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = store / "big.zip";
    {
      struct archive* a = archive_write_new();
      archive_write_set_format_zip(a);
      if (c.deflate) {
        archive_write_zip_set_compression_deflate(a);
      } else {
        archive_write_zip_set_compression_store(a);
      }
      ASSERT_EQ(archive_write_open_filename(a, zip.c_str()), ARCHIVE_OK);
      const std::string content(c.content, '\0');
      for (size_t i = 0; i < c.entries; ++i) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, ("f" + std::to_string(i)).c_str());
        archive_entry_set_mode(e, AE_IFREG | 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        archive_write_data(a, content.data(), content.size());
        archive_entry_free(e);
      }
      archive_write_close(a);
      archive_write_free(a);
    }
    std::string bytes = read_file(zip);
    patch_records(bytes, std::string_view("PK\x01\x02", 4), 24, c.declared);  // central directory
    patch_records(bytes, std::string_view("PK\x03\x04", 4), 22, c.declared);  // local headers
    patch_records(bytes, std::string_view("PK\x07\x08", 4), 12, c.declared);  // data descriptors
    write_file(zip, bytes);
    const fs::path original = home / "code/big";
    ArchiveManifest m;
    m.entries.push_back({"big", original.string(), zip.string(), 1, 1, "Unknown", "zip"});
    write_file(store / ".brimlock-archive.json", archive_manifest_text(m));

    events.clear();
    auto restored = restore_projects({zip.string()}, recorder());
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(restored->empty());
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().starts_with("big error 0/0 " + c.error_start)) << events.back();
    EXPECT_FALSE(exists_here(original));
    EXPECT_TRUE(exists_here(zip));
    EXPECT_EQ(manifest().entries.size(), 1u);
    for (const auto& e : fs::directory_iterator(home / "code")) ADD_FAILURE() << "left behind: " << e.path();
  }
}

// ---- the manifest file -------------------------------------------------------------------------

// One damaged entry costs nothing else: the others stay listed and restorable, and the damaged
// one stays in the file through later changes, for a person to mend.
TEST_F(Archive, ADamagedManifestEntryIsKeptAndSkipped) {
  configure(true, false);
  make_project();
  ASSERT_TRUE(archive_projects({project.string()}, recorder()));
  const std::string good = read_file(store / ".brimlock-archive.json");
  const std::string negative = R"({"name":"neg","original_path":"/x/neg","archived_path":"/x/neg.zip","archived_at":1,"size_bytes":-5,"project_type":"Node","archive_format":"zip"})";
  const std::string missing = R"({"name":"half","original_path":"/x/half"})";
  const size_t close = good.rfind(']');
  write_file(store / ".brimlock-archive.json", good.substr(0, good.rfind('}', close) + 1) + ",\n" + negative + ",\n" +
                                                   missing + "\n" + good.substr(close));
  auto listed = list_archived_projects();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).name, "app");
  EXPECT_EQ(get_archive_status()->project_count, 1u);

  // A later change writes the damaged entries back as they were.
  test::make_dir(home / "code/other/src");
  write_file(home / "code/other/src/x.c", "int x;");
  ASSERT_TRUE(archive_projects({(home / "code/other").string()}, recorder()));
  EXPECT_EQ(manifest().entries.size(), 2u);
  const std::string text = read_file(store / ".brimlock-archive.json");
  EXPECT_NE(text.find("\"size_bytes\": -5"), std::string::npos) << text;
  EXPECT_NE(text.find("\"original_path\": \"/x/half\""), std::string::npos) << text;
  ASSERT_TRUE(restore_projects({(store / "app.zip").string()}, recorder()));
  EXPECT_TRUE(exists_here(project / "package.json"));
  EXPECT_NE(read_file(store / ".brimlock-archive.json").find("\"size_bytes\": -5"), std::string::npos);
}

// Something that is not a plain file under the manifest's name is refused at once, never
// waited on (a pipe would block a reader forever), and a change moves it aside.
TEST_F(Archive, AManifestThatIsNotAPlainFileIsRefusedWithoutWaiting) {
  configure(true, false);
  const fs::path manifest_path = store / ".brimlock-archive.json";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string problem;
  };
  const Case cases[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(manifest_path.c_str(), 0644), 0); }, "not a regular file"},
      {"a folder", [&] { test::make_dir(manifest_path); }, "not a regular file"},
      {"a link", [&] { fs::create_symlink(disk / "elsewhere.json", manifest_path); }, "it is a symbolic link"},
      {"too big", [&] { fs::resize_file((write_file(manifest_path, "["), manifest_path), (64ull << 20) + 1); },
       "larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(manifest_path);
    for (const auto& e : fs::directory_iterator(store)) fs::remove_all(e.path());
    c.make();
    const std::string want = "Cannot read the archive manifest " + manifest_path.string() + ": " + c.problem;
    auto status = get_archive_status();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), want);
    EXPECT_EQ(list_archived_projects().error(), want);
    EXPECT_EQ(restore_projects({(store / "app.zip").string()}, recorder()).error(), want);

    make_project();
    testing::internal::CaptureStderr();
    auto archived = archive_projects({project.string()}, recorder());
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->size(), 1u);
    EXPECT_NE(said.find("could not be read (" + c.problem + "); moved it aside"), std::string::npos) << said;
    EXPECT_EQ(manifest().entries.size(), 1u);
  }
}

}  // namespace
}  // namespace brimlock
