// The archive settings and status: what the configuration and the manifest say, and what is
// still on disk.

#include "projects/archive_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// These tests check how the configured archive directory, the manifest inside it and the files on
// disk combine into the status and listing, and how archive settings are stored. The fixture
// points HOME at a temporary folder, saves a configuration there and writes the manifest as raw
// text, so a test can give it any shape, damaged ones included. Entries built by entry_json use
// the object form, and a null format leaves the archive_format key out altogether.
std::string entry_json(const std::string& name, const std::string& archived_path, uint64_t size, const char* format) {
  return R"({"name":")" + name + R"(","original_path":"/code/)" + name + R"(","archived_path":")" + archived_path +
         R"(","archived_at":1765000000,"size_bytes":)" + std::to_string(size) + R"(,"project_type":"Node")" +
         (format ? std::string(R"(,"archive_format":")") + format + "\"" : "") + "}";
}

class ArchiveSettings : public ::testing::Test {
 protected:
  TempDir home;
  TempDir disk;
  // Must stay below home: members are initialised in declaration order, and this one reads home's
  // path.
  ScopedEnv home_env{"HOME", home.path().string()};
  // Only a path at this point; the folder appears once a test writes a file beneath it, which is
  // what lets a test see the unplugged state.
  fs::path archive = disk / "archive";

  // Saves a fresh Config, so every other setting goes back to its default.
  void set_archive_dir(const std::string& dir) {
    Config c;
    c.archive_dir = dir;
    ASSERT_TRUE(c.save());
  }
  void manifest(const std::string& text) { write_file(archive / ".brimlock-archive.json", text); }
};

TEST_F(ArchiveSettings, StatusAndListingFollowWhatIsOnDisk) {
  auto unset = get_archive_status();
  ASSERT_TRUE(unset) << unset.error();
  EXPECT_EQ(unset->to_json().dump(),
            R"({"configured":false,"archive_path":null,"exists":false,"total_size":0,"project_count":0})");
  EXPECT_TRUE(list_archived_projects()->empty());

  // Set but unplugged.
  set_archive_dir(archive.string());
  EXPECT_EQ(get_archive_status()->to_json().dump(),
            R"({"configured":true,"archive_path":")" + archive.string() +
                R"(","exists":false,"total_size":0,"project_count":0})");
  EXPECT_TRUE(list_archived_projects()->empty());

  // Three entries (one in the array form, one without a format); one archive deleted by hand.
  write_file(archive / "web.zip", "zip");
  write_file(archive / "api/README", "copy");
  // The array form is positional, in the same field order as the object form. No file is written
  // for gone.zip, so its entry points at nothing.
  manifest(R"({"version":1,"entries":[)" + entry_json("web", (archive / "web.zip").string(), 1000, "zip") + "," +
           entry_json("gone", (archive / "gone.zip").string(), 500, nullptr) + R"(,["api","/code/api",")" +
           (archive / "api").string() + R"(",1765000001,250,"Rust","directory"]]})");
  set_archive_dir("~/../" + fs::relative(archive, home.path().parent_path()).string());  // through ~
  auto status = get_archive_status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exists);
  // 1000 + 500 + 250: sizes come from the manifest, not from the few bytes really on disk.
  EXPECT_EQ(status->total_size, 1750u);   // the deleted one's bytes too
  EXPECT_EQ(status->project_count, 2u);  // but not its count
  // Only the ~ is expanded; the ".." stays in the reported path, so a normalised path would fail
  // here.
  EXPECT_EQ(status->archive_path, (home / "..").string() + "/" + fs::relative(archive, home.path().parent_path()).string());
  auto listed = list_archived_projects();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  // Comparing the dumped text fixes the key order as well as the values.
  EXPECT_EQ((*listed)[0].to_json().dump(),
            R"({"name":"web","original_path":"/code/web","archived_path":")" + (archive / "web.zip").string() +
                R"(","archived_at":1765000000,"size_bytes":1000,"project_type":"Node","archive_format":"zip"})");
  EXPECT_EQ((*listed)[1].name, "api");
  EXPECT_EQ((*listed)[1].archive_format, "directory");
}

TEST_F(ArchiveSettings, ABrokenManifestCountsAsEmptyAndIsLeftAsItIs) {
  // A real archive is present throughout, so a count of zero shows that projects are counted from
  // the manifest, not by scanning the folder.
  write_file(archive / "web.zip", "zip");
  set_archive_dir(archive.string());
  const std::vector<std::string> broken = {
      "{not json",
      R"({"version":1})",
      R"({"version":-1,"entries":[]})",
      R"({"version":1,"entries":[{"name":"web"}]})",
      R"([1])",
      "",
  };
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    manifest(text);
    auto status = get_archive_status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exists);
    EXPECT_EQ(status->total_size, 0u);
    EXPECT_EQ(status->project_count, 0u);
    EXPECT_TRUE(list_archived_projects()->empty());
    // Asking for the status or the listing must not rewrite the damaged file.
    EXPECT_EQ(read_file(archive / ".brimlock-archive.json"), text);
  }
  // The whole manifest may also be an array, version first and then the entries, so "[1]" above
  // fails for its missing entries, not for being an array.
  manifest(R"([1,[)" + entry_json("web", (archive / "web.zip").string(), 9, nullptr) + "]]");
  EXPECT_EQ(get_archive_status()->project_count, 1u);
}

TEST_F(ArchiveSettings, SettingsAreStoredAsGivenAndABrokenConfigurationIsNotTouched) {
  auto defaults = get_archive_config();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(archive_config_json(*defaults).dump(),
            R"({"scan_batch_size":3,"clean_artifacts_before_archive":true,"compress_to_zip":true})");
  set_archive_dir("/mnt/archive");
  // Zero differs from the default of 3, so reading it back shows the value is neither clamped nor
  // replaced.
  ASSERT_TRUE(save_archive_config({.scan_batch_size = 0, .clean_artifacts_before_archive = false, .compress_to_zip = true}));
  auto stored = Config::load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->archive.scan_batch_size, 0u);
  EXPECT_FALSE(stored->archive.clean_artifacts_before_archive);
  EXPECT_EQ(stored->archive_dir, "/mnt/archive");  // the rest as it was

  // An array that is never closed, which the TOML parser must reject.
  const std::string broken = "archive = [\n";
  write_file(home / ".brimlock/config.toml", broken);
  // Saving has to fail too: writing defaults over an unparsable file would lose what the user had
  // in it.
  for (const std::string& error : {get_archive_config().error(), save_archive_config({}).error(),
                                   get_archive_status().error(), list_archived_projects().error()}) {
    EXPECT_TRUE(error.starts_with("Failed to parse config file: ")) << error;
  }
  EXPECT_EQ(read_file(home / ".brimlock/config.toml"), broken);
}

}  // namespace
}  // namespace brimlock
