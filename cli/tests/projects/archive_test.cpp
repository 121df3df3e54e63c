// Archiving and restoring projects: ZIP and folder copies, the manifest, the progress events,
// and a hostile ZIP that must not write outside the restored folder.

#include "projects/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "fixture.h"
#include "projects/archive_settings.h"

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
  }

  ArchiveManifest manifest() { return read_archive_manifest(store); }
};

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
  EXPECT_EQ(mode_of(project / "bin/run.sh"), 0644u);  // the stored mode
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
  auto archived = archive_projects({project.string()}, recorder());
  ASSERT_TRUE(archived) << archived.error();
  const uint64_t copied = 14 + 3000 + 18 + 5000;
  const std::string c = std::to_string(copied);
  EXPECT_EQ(events, (std::vector<std::string>{"app copying 0/0", "app deleting_source " + c + "/" + c,
                                              "app completed " + c + "/" + c}));
  EXPECT_FALSE(exists_here(project));
  EXPECT_EQ(manifest().entries.at(0).archive_format, "directory");
  EXPECT_EQ(mode_of(store / "app/bin/run.sh"), 0755u);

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

TEST_F(Archive, ABrokenManifestIsReplacedByTheNextArchive) {
  configure(true);
  make_project();
  write_file(store / ".brimlock-archive.json", "{broken");
  ASSERT_TRUE(archive_projects({project.string()}, recorder()));
  ASSERT_EQ(manifest().entries.size(), 1u);
  EXPECT_EQ(manifest().entries[0].name, "app");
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
  EXPECT_EQ(read_file(original / "ok.txt"), "fine");
  EXPECT_EQ(mode_of(original / "tool"), 0755u);  // no setuid or setgid from an archive
  EXPECT_FALSE(exists_here(home / "code/evil.txt"));
  EXPECT_FALSE(exists_here(home / "evil2.txt"));
  EXPECT_FALSE(exists_here("/tmp/brimlock-absolute-evil.txt"));
  EXPECT_FALSE(exists_here(outside / "planted.txt"));
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace brimlock
