// Export files through what the Disk Usage screen asks for: a file read into the cache and
// drilled into like a scan, Trash and Reveal refused for a tree that is not this machine's
// own (even where its paths exist here), allowed for one that is, a bad file changing nothing,
// and the kept tree saved without replacing anything.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "usage/explorer.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

constexpr uint64_t MiB = 1024 * 1024;

class NcduExplorer : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path home = fs::canonical(tmp.path()) / "home";
  ScopedEnv home_env{"HOME", home.string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "linux"};
  ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
  UsageCache cache;

  void SetUp() override {
    write_file(home / "code/app/bundle.bin", std::string(3 * MiB, 'b'));
    write_file(home / "code/lib/part.bin", std::string(2 * MiB, 'p'));
    write_file(home / "notes.txt", "tiny");
  }

  // An export of the home folder as ncdu would write it, with the root's device as given.
  fs::path foreign_file(const std::string& root_dev_field) {
    const fs::path file = tmp / "server.json";
    write_file(file, "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000},\n[{\"name\":\"" +
                         home.string() + "\"" + root_dev_field +
                         "},\n[{\"name\":\"code\"},\n[{\"name\":\"app\"},\n{\"name\":\"bundle.bin\",\"asize\":7340032,"
                         "\"dsize\":7340032}]],\n{\"name\":\"notes.txt\",\"asize\":4,\"dsize\":4096}]]\n");
    return file;
  }
};

TEST_F(NcduExplorer, ATreeFromElsewhereIsShownButNothingIsDoneInItsName) {
  struct stat st {};
  ASSERT_EQ(::stat(home.c_str(), &st), 0);
  // The same paths as here, but another device: the file describes some other machine's disk.
  const fs::path file = foreign_file(",\"dev\":" + std::to_string(st.st_dev + 1));
  auto read = import_usage_file(cache, file.string(), true);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->root.path, home.string());
  EXPECT_EQ(read->root.size_bytes, 7340032u + 4096);
  EXPECT_FALSE(read->origin.local);
  EXPECT_EQ(read->to_json()["origin"].dump(),
            R"({"file":")" + file.string() + R"(","path":")" + home.string() +
                R"(","host":null,"timestamp":1700000000,"program":"ncdu 1.18","on_disk":true,"local":false})");
  auto app = get_usage_subtree(cache, (home / "code/app").string());
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(app->size_bytes, 7340032u);

  const std::string bundle = (home / "code/app/bundle.bin").string();
  const std::string refused = bundle + " is an entry of the scan read from " + file.string() +
                              ", which does not match a folder on this machine";
  EXPECT_EQ(trash_usage_item(cache, bundle).error(), "Cannot move to the Trash: " + refused);
  EXPECT_EQ(reveal_in_finder(cache, bundle).error(), "Cannot reveal: " + refused);
  for (const std::string& path : {home.string(), home.string() + "/", home.string() + "/code/../notes.txt"}) {
    EXPECT_EQ(trash_usage_item(cache, path).error().rfind("Cannot move to the Trash: " + path + " is an entry", 0), 0u);
  }
  EXPECT_TRUE(fs::exists(bundle));
  EXPECT_EQ(get_usage_subtree(cache, home.string())->size_bytes, 7340032u + 4096);

  // Outside the imported root the Trash works as ever.
  write_file(tmp / "elsewhere.txt", "x");
  auto outside = trash_usage_item(cache, (tmp / "elsewhere.txt").string());
  ASSERT_TRUE(outside) << outside.error();

  // No device in the file (as gdu writes it): nothing ties it to this disk either.
  ASSERT_TRUE(import_usage_file(cache, foreign_file("").string(), true));
  EXPECT_EQ(trash_usage_item(cache, bundle).error().rfind("Cannot move to the Trash: ", 0), 0u);

  // A scan of the folder makes it this machine's own again.
  ASSERT_TRUE(scan_usage(cache, home.string(), false, {}));
  EXPECT_TRUE(trash_usage_item(cache, (home / "notes.txt").string()));
}

TEST_F(NcduExplorer, AnExportOfThisMachineReadsBackAsItsOwnAndActsLikeAScan) {
  const fs::path file = tmp / "home.json";
  {
    auto target = ExportTarget::open(file.string(), false);
    ASSERT_TRUE(target) << target.error();
    auto written = export_usage_folder(home.string(), target->fd(), {});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->entries, 7u);
    ASSERT_TRUE(target->commit());
  }
  auto scanned = scan_usage(cache, home.string(), true, {});
  ASSERT_TRUE(scanned);
  auto read = import_usage_file(cache, file.string(), true);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->origin.local);
  EXPECT_EQ(read->origin.host, export_host_name());
  EXPECT_EQ(read->root.to_json().dump(), scanned->to_json().dump());

  auto freed = trash_usage_item(cache, (home / "code/lib").string());
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_FALSE(fs::exists(home / "code/lib"));
  EXPECT_EQ(get_usage_subtree(cache, home.string())->size_bytes, scanned->size_bytes - *freed);
}

TEST_F(NcduExplorer, ABadFileChangesNothing) {
  ASSERT_TRUE(scan_usage(cache, home.string(), false, {}));
  const std::string before = get_usage_subtree(cache, home.string())->to_json().dump();
  write_file(tmp / "bad.json", "[1,2,{},[{\"name\":\"" + home.string() + "\"},{\"name\":\"x\"");
  auto read = import_usage_file(cache, (tmp / "bad.json").string(), true);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "not a complete ncdu export: the file ends at 1:" + std::to_string(33 + home.string().size()) +
                              " where ',' or '}' was expected");
  EXPECT_EQ(get_usage_subtree(cache, home.string())->to_json().dump(), before);
  EXPECT_TRUE(trash_usage_item(cache, (home / "notes.txt").string()));
}

TEST_F(NcduExplorer, SavingTheKeptTreeNeverReplacesAFileAndReadsBackTheSameTree) {
  const fs::path file = tmp / "saved.json";
  EXPECT_EQ(export_usage_file(cache, file.string()).error(), "no usage scan cached; run scan_usage first");
  EXPECT_FALSE(fs::exists(file));

  auto scanned = scan_usage(cache, home.string(), true, {});
  ASSERT_TRUE(scanned);
  auto saved = export_usage_file(cache, file.string());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->entries, 7u);
  EXPECT_EQ(export_usage_file(cache, file.string()).error(), "cannot write " + file.string() + ": the file already exists");
  const std::string first = test::read_file(file);
  write_file(home / "code/new.bin", std::string(2 * MiB, 'n'));
  ASSERT_TRUE(scan_usage(cache, home.string(), true, {}));
  ASSERT_TRUE(export_usage_file(cache, file.string(), true));  // the user agreed to replace it
  EXPECT_NE(test::read_file(file), first);
  fs::remove(home / "code/new.bin");
  ASSERT_TRUE(scan_usage(cache, home.string(), true, {}));
  ASSERT_TRUE(export_usage_file(cache, file.string(), true));

  auto read = import_usage_file(cache, file.string(), true);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->origin.local);
  EXPECT_EQ(read->root.to_json().dump(), scanned->to_json().dump());

  // Saved again, an imported tree keeps its file's word on where it was made.
  const fs::path again = tmp / "again.json";
  ASSERT_TRUE(import_usage_file(cache, foreign_file(",\"dev\":1").string(), true));
  ASSERT_TRUE(export_usage_file(cache, again.string()));
  EXPECT_EQ(test::read_file(again).rfind("[1,2,{\"progname\":\"brimlock\",\"progver\":\"0.1.0\",\"timestamp\":1700000000},\n"
                                         "[{\"name\":\"" + home.string() + "\",\"dev\":1},\n",
                                         0),
            0u)
      << test::read_file(again);
}

}  // namespace
}  // namespace brimlock
