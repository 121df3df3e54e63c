// What the disk-usage screen asks for, on a fixture home: scan into the cache, drill in, move
// items to the Trash keeping the cached tree in step, the error texts the screen matches on,
// a poisoned cache, and showing an item in the file manager on both systems.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "deletion/deletion.h"
#include "fixture.h"
#include "usage/explorer.h"
#include "usage/usage_scan.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

constexpr uint64_t MiB = 1024 * 1024;

class UsageExplorer : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path home = fs::canonical(tmp.path()) / "home";
  ScopedEnv home_env{"HOME", home.string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "linux"};
  ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
  UsageCache cache;

  void SetUp() override {
    write_file(home / "code/app/bundle.bin", std::string(3 * MiB, 'b'));
    write_file(home / "code/app/small.txt", std::string(100 * 1024, 's'));
    write_file(home / "code/lib/part.bin", std::string(2 * MiB, 'p'));
    write_file(home / "notes.txt", "tiny");
  }

  static const UsageNode* child(const UsageNode& n, std::string_view name) {
    for (const auto& c : n.children) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
};

TEST_F(UsageExplorer, ScanDrillInAndTrashKeepTheTreeInStep) {
  EXPECT_EQ(get_usage_subtree(cache, home.string()).error(), "no usage scan cached; run scan_usage first");

  auto scanned = scan_usage(cache, home.string(), false, {});
  ASSERT_TRUE(scanned) << scanned.error();
  EXPECT_EQ(scanned->path, home.string());
  const uint64_t total = 5 * MiB + 100 * 1024 + 4;
  EXPECT_EQ(scanned->size_bytes, total);
  const UsageNode* app = child(*child(*scanned, "code"), "app");
  ASSERT_NE(app, nullptr);
  // After a scan, children under 1 MiB are folded; drilling in shows those from 64 KiB up.
  EXPECT_EQ(child(*app, "small.txt"), nullptr);
  auto app_again = get_usage_subtree(cache, home.string() + "/code/app/");
  ASSERT_TRUE(app_again) << app_again.error();
  EXPECT_NE(child(*app_again, "small.txt"), nullptr);
  EXPECT_EQ(get_usage_subtree(cache, home.string() + "/nowhere").error(),
            "path not found in cached tree: " + home.string() + "/nowhere");

  auto freed = trash_usage_item(cache, (home / "code/app/bundle.bin").string());
  ASSERT_TRUE(freed) << freed.error();
  EXPECT_EQ(*freed, 3 * MiB);
  EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/bundle.bin"));
  auto root = get_usage_subtree(cache, home.string());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->size_bytes, total - 3 * MiB);
  EXPECT_EQ(root->file_count, 3u);
  EXPECT_EQ(child(*root, "code")->size_bytes, 2 * MiB + 100 * 1024);
  EXPECT_EQ(get_usage_subtree(cache, (home / "code/app/bundle.bin").string()).error(),
            "path not found in cached tree: " + (home / "code/app/bundle.bin").string());
}

// A clean elsewhere (any removal through the guarded removal) leaves the kept tree at once, as
// the app wires it: the folder opened next never shows what is gone.
TEST_F(UsageExplorer, AnyRemovalLeavesTheKeptTree) {
  ASSERT_TRUE(scan_usage(cache, home.string(), false, {}));
  on_removed([this](std::string_view path) { cache.remove(path); });
  ASSERT_TRUE(remove_path((home / "code/lib").string(), {.dry_run = false, .use_trash = false}));
  ASSERT_TRUE(remove_path((home / "code/app/small.txt").string(), {.dry_run = true, .use_trash = false}));
  on_removed(nullptr);
  auto code = get_usage_subtree(cache, (home / "code").string());
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(child(*code, "lib"), nullptr);
  EXPECT_EQ(code->size_bytes, 3 * MiB + 100 * 1024);  // the dry run took nothing away
}

TEST_F(UsageExplorer, TrashOutsideTheTreeOrRefusedLeavesTheCacheAsItWas) {
  ASSERT_TRUE(scan_usage(cache, (home / "code").string(), false, {}));
  const std::string before = get_usage_subtree(cache, (home / "code").string())->to_json().dump();

  auto outside = trash_usage_item(cache, (home / "notes.txt").string());
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_EQ(*outside, 4u);
  EXPECT_EQ(get_usage_subtree(cache, (home / "code").string())->to_json().dump(), before);

  // The home folder itself is protected: the guarded removal's refusal, nothing moved.
  auto refused = trash_usage_item(cache, home.string());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("protected"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::exists(home / "code/app/bundle.bin"));
  EXPECT_EQ(get_usage_subtree(cache, (home / "code").string())->to_json().dump(), before);
}

// Failures the system answers with a bare errno ("Invalid argument") read as a sentence naming
// the item with "~" and the reason in words; the item stays and so does the cached tree.
TEST_F(UsageExplorer, AFailedMoveToTheTrashSaysWhyInWords) {
  write_file(home / ".local/state/app.log", std::string(2000, 'l'));
  write_file(home / "build/out.bin", "out");
  ASSERT_TRUE(scan_usage(cache, home.string(), false, {}));
  const std::string before = get_usage_subtree(cache, home.string())->to_json().dump();

  // The Trash lives in ~/.local/share/Trash: moving ~/.local into it would move it into itself.
  auto inside = trash_usage_item(cache, (home / ".local").string());
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error(), "Could not move ~/.local to the Trash: the Trash is inside it");
  EXPECT_TRUE(fs::exists(home / ".local/state/app.log"));

  // The Trash folder cannot be made: a file stands where it would go.
  ScopedEnv data{"XDG_DATA_HOME", (home / "blocked").string()};
  write_file(home / "blocked/Trash", "not a folder");
  auto blocked = trash_usage_item(cache, (home / "build").string());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(),
            "Could not move ~/build to the Trash: the Trash folder ~/blocked/Trash could not be made: a file is in the way");
  EXPECT_TRUE(fs::exists(home / "build/out.bin"));
  EXPECT_EQ(get_usage_subtree(cache, home.string())->to_json().dump(), before);
}

TEST_F(UsageExplorer, MissingPathsAndAPoisonedCache) {
  const std::string gone = (home / "gone").string();
  EXPECT_EQ(scan_usage(cache, gone, false, {}).error(), "Path does not exist: " + gone);
  EXPECT_EQ(trash_usage_item(cache, gone).error(), "Path does not exist: " + gone);
  EXPECT_EQ(reveal_in_finder(gone).error(), "Path does not exist: " + gone);

  ASSERT_TRUE(scan_usage(cache, home.string(), false, {}));
  cache.poison_for_test();
  EXPECT_EQ(get_usage_subtree(cache, home.string()).error(), "usage cache is poisoned");
  // A scan still answers and a trash still happens; neither touches the cache any more.
  auto again = scan_usage(cache, (home / "code").string(), false, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, (home / "code").string());
  auto freed = trash_usage_item(cache, (home / "code/lib/part.bin").string());
  ASSERT_TRUE(freed);
  EXPECT_EQ(*freed, 2 * MiB);
}

TEST_F(UsageExplorer, ScansAtOnceLeaveOneWholeTreeAndAnEarlierCancelHasNoEffect) {
  for (int i = 0; i < 3000; ++i) write_file(home / "many" / ("d" + std::to_string(i % 30)) / ("f" + std::to_string(i)), "x");
  const std::string a = (home / "many").string();
  const std::string b = (home / "code").string();
  {
    std::thread first([&] { EXPECT_TRUE(scan_usage(cache, a, false, {})); });
    std::thread second([&] { EXPECT_TRUE(scan_usage(cache, b, false, {})); });
    first.join();
    second.join();
  }
  // The cache holds whichever finished last, complete.
  const auto from_a = get_usage_subtree(cache, a);
  const auto from_b = get_usage_subtree(cache, b);
  ASSERT_NE(from_a.has_value(), from_b.has_value());
  if (from_a) {
    EXPECT_EQ(from_a->file_count, 3000u);
  } else {
    EXPECT_EQ(from_b->file_count, 3u);
  }

  // A cancel with nothing running is forgotten by the next scan.
  cancel_usage_scans();
  const auto full = scan_usage(cache, a, false, {});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->file_count, 3000u);
}

TEST_F(UsageExplorer, ANewScanGivesTheOldTreesMemoryBack) {
  for (int i = 0; i < 20000; ++i) write_file(home / "many" / ("d" + std::to_string(i % 100)) / ("file-" + std::to_string(i)), "x");
  test::make_dir(home / "empty");
  const size_t before = UsageTree::reserved_in_process();
  ASSERT_TRUE(scan_usage(cache, home.string(), false, {}));
  const size_t one_tree = UsageTree::reserved_in_process() - before;
  EXPECT_GE(one_tree, 20000u * 40);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(scan_usage(cache, home.string(), false, {}));
  EXPECT_LE(UsageTree::reserved_in_process() - before, one_tree + 2 * 256 * 1024);  // a block or two more, at most
  ASSERT_TRUE(scan_usage(cache, (home / "empty").string(), false, {}));
  EXPECT_LE(UsageTree::reserved_in_process() - before, 256u * 1024);  // a single block of each kind
}

// Waits for a fake tool started without waiting to write what it was given.
std::string recorded(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return fs::exists(file) ? test::read_file(file) : "";
}

TEST_F(UsageExplorer, RevealAsksTheFileManagerOrOpensTheFolder) {
  const fs::path bin = tmp / "bin";
  const fs::path log = tmp / "log";
  ScopedEnv path_env{"PATH", bin.string()};
  ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
  const fs::path item = home / "code/it's here.txt";
  write_file(item, "x");

  // A server without a desktop session (the browser door on a remote box): no file manager
  // could show it, even with the tools installed, and the page is told so rather than a success.
  test::write_script(bin / "xdg-open", "printf '%s\\n' \"$@\" > '" + log.string() + "'\n");
  {
    ScopedEnv no_display{"DISPLAY", std::nullopt};
    EXPECT_EQ(reveal_in_finder(item.string()).error(),
              "Failed to reveal in Finder: no file manager can show it: this machine has no desktop session");
  }
  ScopedEnv display{"DISPLAY", ":99"};

  // A desktop without a file manager on the bus and without xdg-open: said in words, not the
  // system's "No such file or directory".
  fs::remove(bin / "xdg-open");
  EXPECT_EQ(reveal_in_finder(item.string()).error(),
            "Failed to reveal in Finder: no file manager can show it: xdg-open is not installed");
  EXPECT_FALSE(fs::exists(log));

  // A file manager on the session bus selects the item; the name is escaped inside the call.
  test::write_script(bin / "gdbus", "printf '%s\\n' \"$@\" > '" + log.string() + "'\n");
  ASSERT_TRUE(reveal_in_finder(item.string()));
  const std::string call = test::read_file(log);
  EXPECT_NE(call.find("org.freedesktop.FileManager1.ShowItems"), std::string::npos);
  EXPECT_NE(call.find("['file://" + home.string() + "/code/it%27s%20here.txt']"), std::string::npos) << call;

  // None on the bus: the folder holding the item is opened.
  fs::remove(log);
  test::write_script(bin / "gdbus", "exit 1\n");
  test::write_script(bin / "xdg-open", "printf '%s\\n' \"$@\" > '" + log.string() + "'\n");
  ASSERT_TRUE(reveal_in_finder(item.string()));
  EXPECT_EQ(recorded(log), (home / "code").string() + "\n");

  // On macOS, Finder selects it.
  ScopedEnv mac{"BRIMLOCK_PLATFORM", "macos"};
  fs::remove(log);
  test::write_script(bin / "open", "printf '%s\\n' \"$@\" > '" + log.string() + "'\n");
  ASSERT_TRUE(reveal_in_finder(item.string()));
  EXPECT_EQ(recorded(log), "-R\n" + item.string() + "\n");
}

}  // namespace
}  // namespace brimlock
