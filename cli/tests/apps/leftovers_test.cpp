// What applications leave behind and moving one to the Trash: the names refused, the entries
// found for one application, remnant groups on both systems, and the Trash refusals.

#include "apps/leftovers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/linux_home.h"
#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;

// Keeps the order of `r.files`, so callers can check which locations were searched first, and
// drops the folders, so equal names from two places look the same.
std::vector<std::string> found_names(const AppFilesResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.files) out.push_back(fs::path(f.path).filename().string());
  return out;
}

class MacLeftovers : public ::testing::Test {
 protected:
  // The folders come before the variables and before `trash_log`, because those initializers use
  // their paths and members are built in the order of declaration.
  TempDir root;
  TempDir home;
  TempDir bin;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "macos"};
  ScopedEnv path_env{"PATH", bin.path().string() + ":/usr/bin:/bin"};
  fs::path trash_log = bin / "osascript.log";

  void SetUp() override {
    // Info.plist files are "Key=value" lines for this `defaults`.
    write_script(bin / "defaults",
                 "v=$(/bin/sed -n \"s/^$3=//p\" \"$2\")\n[ -n \"$v\" ] || exit 1\nprintf '%s\\n' \"$v\"\n");
    write_script(bin / "osascript", "printf '%s\\n' \"$@\" >> '" + trash_log.string() + "'\n");
  }

  // The bundle contains nothing but its Info.plist, so its size is the length of that one line.
  // The size expectations below rely on this.
  void bundle(const fs::path& path, const std::string& id) {
    write_file(path / "Contents/Info.plist", "CFBundleIdentifier=" + id + "\n");
  }
};

TEST_F(MacLeftovers, ShortGenericOrPathLikeNamesAreRefused) {
  // Blanks at the ends and letter case do not help a name through: "  ab  " is too short once
  // trimmed, and " logs " is as generic as "logs". Names with a "/" are refused as well. The error
  // quotes the name exactly as it was given, blanks included.
  for (const std::string name : {"  ab  ", "", "Cache", "CACHE", " logs ", "Library", "../../../etc/x", "Foo/Bar"}) {
    auto r = find_app_files(name, root.path());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Application name '" + name +
                             "' is too short or generic to uninstall safely. Please use the application's full name.");
  }
  // An acceptable name with no files is a success with an empty list, which callers must keep
  // apart from the refusals above.
  auto notes = find_app_files("Notes", root.path());
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->files.empty());
  EXPECT_EQ(notes->total_size_human, "0 B");
}

TEST_F(MacLeftovers, FindsTheBundlesAndEveryEntryNamedAfterTheApplication) {
  bundle(root / "Applications/Foo.app", "com.foo.app");
  bundle(home / "Applications/Foo.app", "com.foo.other");
  // The rule is wider here than in app_entry_matches: after the name a space, "-" or "_" is
  // accepted as well as a ".", so "Foo Helper" and "foo-data" are found. The identifier comes from
  // the bundle's Info.plist and still needs a "." after it.
  const std::vector<std::string> found = {"Foo",         "foo.plist",        "Foo Helper",        "foo-data",
                                          "foo_cache",   "com.foo.app",      "com.foo.app.savedState",
                                          "group.com.foo.app", "group.com.foo.app.shared"};
  // In these names a letter or digit follows directly, which makes it a different word: "Foobar",
  // "foo2", and "com.foo.apple" after "com.foo.app".
  const std::vector<std::string> not_found = {"Foobar", "foo2", "com.foo.apple", "group.com.foo.apps"};
  for (const auto& n : found) write_file(home / "Library/Application Support" / n / "f", "12345");
  for (const auto& n : not_found) write_file(home / "Library/Caches" / n / "f", "12345");
  write_file(home / "Library/Logs/Foo.log", "123");

  auto r = find_app_files("Foo", root.path());
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> names = found_names(*r);
  ASSERT_GE(names.size(), 2u);
  // Both bundles, once per location, come first.
  EXPECT_EQ(r->files[0].path, (root / "Applications/Foo.app").string());
  EXPECT_EQ(r->files[1].path, (home / "Applications/Foo.app").string());
  EXPECT_TRUE(r->files[0].is_dir && r->files[0].exists);
  // Directory listings come in no fixed order, so what follows the two bundles is sorted on both
  // sides before comparing. The size check above keeps `begin() + 2` within the vector.
  std::vector<std::string> library(names.begin() + 2, names.end());
  std::sort(library.begin(), library.end());
  std::vector<std::string> expected = found;
  expected.push_back("Foo.log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(library, expected);
  // One plist line is 31 bytes, so the two bundles hold 2 * 31 + 2 = 64. With 9 folders of 5 bytes
  // and the log of 3 the total is 64 + 45 + 3 = 112. These are file lengths, not the allocated
  // blocks that get_app_sizes counts.
  const uint64_t bundles = 2 * std::string("CFBundleIdentifier=com.foo.app\n").size() + 2;  // "other" is 2 longer
  EXPECT_EQ(r->total_size, bundles + 5 * found.size() + 3);
  // The log is the last entry because Logs is searched after Application Support; its three bytes
  // also check the readable size.
  EXPECT_EQ(r->to_json()["files"].back()["size_human"], "3 B");
}

TEST_F(MacLeftovers, RemnantsAreGroupedByNameAndSkipInstalledAndSystemEntries) {
  bundle(root / "Applications/Editor.app", "com.example.editor");
  const std::string support = "Library/Application Support/";
  // Kept: installed by name (any case) or identifier, Apple's, system names in any case.
  for (const std::string n : {"EDITOR", "com.example.editor", "com.apple.Safari", "group.com.apple.notes", "webkit",
                              "WebKit", "iCloud"}) {
    write_file(home / support / n / "data", "123456");
  }
  // Reported: a further suffix on an installed identifier is not the identifier.
  write_file(home / "Library/Preferences/com.example.editor.plist", "1234");
  // One group from three places: two folders named Foo and a launch agent Foo.plist.
  write_file(home / support / "Foo/db", std::string(1000, 'a'));
  write_file(home / "Library/Caches/Foo/c", std::string(500, 'b'));
  write_file(root / "Library/LaunchAgents/Foo.plist", std::string(50, 'p'));
  write_file(root / "Library/LaunchDaemons/com.apple.thing.plist", "xxxx");
  // For launch agents ".plist" is removed before the name is compared, which leaves the installed
  // identifier. In Preferences it stays part of the name. So the group "com.example.editor.plist"
  // totals 4 bytes, from the Preferences file alone, and not 8.
  write_file(home / "Library/LaunchAgents/com.example.editor.plist", "xxxx");  // the installed app's agent
  write_file(home / "Library/LaunchAgents/Stray.txt", "xxxx");                 // not a property list
  // A remnant holding only empty files counts nothing and is left out.
  write_file(home / support / "Empty/nothing", "");
  // A remnant that is a link counts the link, not the folder it leads to.
  write_file(home / "Documents/big/file", std::string(100000, 'x'));
  make_dir(home / "Library/Containers");
  fs::create_directory_symlink(home / "Documents/big", home / "Library/Containers/Linked");

  auto groups = find_remnants(root.path());
  ASSERT_TRUE(groups) << groups.error();
  std::vector<std::string> keys;
  for (const auto& g : *groups) keys.push_back(g.app_name);
  // The size of a symbolic link is the length of its target's path. Following it would give 100000
  // instead and put "Linked" ahead of "Foo".
  const uint64_t link_length = (home / "Documents/big").string().size();
  // Groups are ordered by size, largest first: 1550 bytes, then the length of the link, then 4.
  ASSERT_EQ(keys, (std::vector<std::string>{"Foo", "Linked", "com.example.editor.plist"}));
  EXPECT_EQ((*groups)[0].paths, (std::vector<std::string>{(home / support / "Foo").string(),
                                                          (home / "Library/Caches/Foo").string(),
                                                          (root / "Library/LaunchAgents/Foo.plist").string()}));
  EXPECT_EQ((*groups)[0].total_size, 1550u);
  // `path_sizes` runs parallel to `paths`: the entry at an index is the size of the path at that
  // index, and together they make up the group's total of 1000 + 500 + 50.
  EXPECT_EQ((*groups)[0].path_sizes, (std::vector<uint64_t>{1000u, 500u, 50u}));
  EXPECT_EQ((*groups)[1].total_size, link_length);
  EXPECT_EQ((*groups)[2].total_size, 4u);
}

TEST_F(MacLeftovers, TrashAppRefusesAnythingButABundleInAnApplicationsFolder) {
  bundle(root / "Applications/Foo.app", "com.foo");
  write_file(root / "Applications/Foo.app.zip", "zip");
  write_file(root / "Applications/Plain.app", "a file with the extension");
  bundle(root / "tmp/Foo.app", "com.foo");
  bundle(home / "Documents/Thing.app", "com.thing");
  // The folder must exist for "Applications/../Documents" to resolve. Without it that case would
  // end as a path that does not exist, and the check of the real location would not be reached.
  make_dir(home / "Applications");
  // A folder named Applications that is a link to Documents: the bundle really lies in Documents.
  make_dir(root / "x");
  fs::create_directory_symlink(home / "Documents", root / "x/Applications");
  const std::string r = root.path().string();
  const std::string h = home.path().string();
  struct Case {
    std::string path;
    std::string error;
  };
  // Each path breaks one rule: it must exist, be a folder ending in .app, and really lie in a
  // folder named Applications once ".." and links are resolved. The error repeats the path as it
  // was passed in, not the resolved one.
  const Case cases[] = {
      {r + "/Applications/Missing.app", "Path does not exist: " + r + "/Applications/Missing.app"},
      {r + "/Applications/Foo.app.zip", "Refusing to trash non-.app path: " + r + "/Applications/Foo.app.zip"},
      {r + "/Applications/Plain.app", "Refusing to trash non-.app path: " + r + "/Applications/Plain.app"},
      {r + "/tmp/Foo.app", "Refusing to trash path outside Applications: " + r + "/tmp/Foo.app"},
      // The text holds "/Applications/" but the bundle is not in an Applications folder.
      {h + "/Applications/../Documents/Thing.app",
       "Refusing to trash path outside Applications: " + h + "/Applications/../Documents/Thing.app"},
      {r + "/x/Applications/Thing.app", "Refusing to trash path outside Applications: " + r + "/x/Applications/Thing.app"},
  };
  for (const auto& c : cases) {
    auto s = trash_app(c.path, root.path());
    ASSERT_FALSE(s) << c.path;
    EXPECT_EQ(s.error(), c.error);
  }
  // The fake `osascript` creates its log on its first run, so a missing file means it was not
  // started for any of the refused paths.
  EXPECT_FALSE(fs::exists(trash_log)) << "nothing reached the Finder";
  EXPECT_TRUE(fs::exists(home / "Documents/Thing.app/Contents/Info.plist"));

  // A bundle in any folder named Applications goes, with a trailing slash too.
  ASSERT_TRUE(trash_app(r + "/Applications/Foo.app/", root.path()));
  // The path handed to `osascript` has lost the trailing slash that the caller wrote.
  EXPECT_NE(read_file(trash_log).find("POSIX file \"" + r + "/Applications/Foo.app\""), std::string::npos);

  // This replaces the logging script with one that fails. Foo.app can be used again because the
  // earlier call moved nothing. Only the fixed beginning of the error is compared, which leaves
  // the text after it free to change.
  write_script(bin / "osascript", "echo 'Finder says no' >&2; exit 1\n");
  auto failed = trash_app(r + "/Applications/Foo.app", root.path());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to move to Trash: Trash operation failed: ")) << failed.error();
}

class LinuxLeftovers : public test::LinuxHome {
 protected:
  // Goes into the system installation below `root`, while the sandbox data the tests write lies
  // below `home`. Whether such data is a leftover depends on the presence of this installation.
  void installed_flatpak(const std::string& id) { flatpak(root / "var/lib/flatpak", id, "", "", 6); }
  // The snap is created with no revision contents; its entry below `root` is enough to count as
  // installed.
  void installed_snap(const std::string& name) { snap(name, "name: " + name + "\n", {}); }
};

TEST_F(LinuxLeftovers, SandboxHomesOfRemovedFlatpaksAndSnapsAreRemnants) {
  installed_flatpak("org.kept.App");
  installed_snap("kept");
  write_file(home / ".var/app/org.kept.App/data/x", std::string(300, 'k'));
  write_file(home / ".var/app/org.gone.App/data/x", std::string(3000, 'g'));
  write_file(home / ".var/app/org.gone.App/cache/y", std::string(2000, 'g'));
  write_file(home / "snap/kept/12/x", std::string(300, 'k'));
  write_file(home / "snap/gone/12/x", std::string(4000, 'g'));
  // A removed snap's folder without any file adds up to zero bytes and is left out, so two groups
  // remain and not three.
  make_dir(home / "snap/empty/12");
  auto groups = find_remnants(root.path());
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[0].app_name, "org.gone.App");
  EXPECT_EQ((*groups)[0].total_size, 5000u);
  // The data and cache folders are not reported one by one: the sandbox home is a single path
  // whose size, 3000 + 2000, covers both.
  EXPECT_EQ((*groups)[0].paths, std::vector<std::string>{(home / ".var/app/org.gone.App").string()});
  EXPECT_EQ((*groups)[0].path_sizes, std::vector<uint64_t>{5000u});
  EXPECT_EQ((*groups)[1].app_name, "gone");
  EXPECT_EQ((*groups)[1].total_size, 4000u);
}

TEST_F(LinuxLeftovers, TrashRemnantsTakesOnlyWhatIsReportedAndMovesItToTheTrash) {
  installed_flatpak("org.kept.App");
  write_file(home / ".var/app/org.kept.App/data/x", std::string(300, 'k'));
  write_file(home / ".var/app/org.gone.App/data/x", std::string(3000, 'g'));
  write_file(home / "snap/gone/12/x", std::string(4000, 'g'));
  write_file(home / "Documents/thesis.tex", "keep");
  const std::string gone_flatpak = (home / ".var/app/org.gone.App").string();
  const std::string gone_snap = (home / "snap/gone").string();

  // One path that is not a leftover refuses the whole request: nothing moves.
  const std::vector<std::vector<std::string>> refused = {
      {gone_flatpak, (home / ".var/app/org.kept.App").string()},
      {gone_snap, (home / "Documents").string()},
      {gone_flatpak + "/../org.kept.App"},
      {},
  };
  // The paths are checked before the first move, which is why a valid path listed ahead of a bad
  // one must still be in place afterwards. The third request begins with the text of a reported
  // path but leads to the kept application through "..", so comparing prefixes would not be
  // enough. An empty request is an error with its own text.
  for (const auto& paths : refused) {
    auto r = trash_remnants(paths, root.path());
    ASSERT_FALSE(r) << (paths.empty() ? "(none)" : paths.back());
    EXPECT_TRUE(r.error().starts_with(paths.empty() ? "No leftovers" : "Not a leftover of a removed application: "))
        << r.error();
  }
  EXPECT_TRUE(fs::exists(gone_flatpak));
  EXPECT_TRUE(fs::exists(home / ".var/app/org.kept.App/data/x"));
  // A refused request does not even create the Trash folders.
  EXPECT_FALSE(fs::exists(home / ".local/share/Trash/files"));

  // The snap is named twice but moved and counted once: 2 items and 3000 + 4000 = 7000 bytes.
  // Trying the second mention as a move of its own would fail on a path that is already gone and
  // add an entry to `errors`.
  auto moved = trash_remnants({gone_flatpak, gone_snap, gone_snap}, root.path());
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->items_trashed, 2u);
  EXPECT_EQ(moved->bytes_trashed, 7000u);
  EXPECT_TRUE(moved->errors.empty());
  EXPECT_FALSE(exists_here(gone_flatpak));
  EXPECT_FALSE(exists_here(gone_snap));
  // In the Trash an item lies directly under "files" by its last path component, with its inner
  // structure kept. The path it came from is not rebuilt there.
  EXPECT_EQ(read_file(home / ".local/share/Trash/files/org.gone.App/data/x"), std::string(3000, 'g'));
  EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/gone/12/x"));
  EXPECT_TRUE(fs::exists(home / ".var/app/org.kept.App/data/x"));

  // Gone now, so no longer reported: asking again is refused rather than counted twice.
  EXPECT_FALSE(trash_remnants({gone_flatpak}, root.path()));
}

TEST_F(LinuxLeftovers, FindsTheAppImageAndItsFoldersByName) {
  write_file(home / "Applications/Obsidian.AppImage", std::string(100, 'a'));
  write_file(home / ".config/obsidian/s.json", std::string(10, 's'));
  write_file(home / ".cache/Obsidian-updater/u", std::string(20, 'u'));
  write_file(home / ".config/obsidianx/other", "1");
  auto r = find_app_files("Obsidian", root.path());
  ASSERT_TRUE(r) << r.error();
  // The order can be compared without sorting because each searched folder has one match.
  // "Obsidian-updater" is included although its name goes on with a hyphen, whereas "obsidianx" is
  // not. The total is 100 + 10 + 20 = 130.
  EXPECT_EQ(found_names(*r), (std::vector<std::string>{"Obsidian.AppImage", "obsidian", "Obsidian-updater"}));
  EXPECT_EQ(r->total_size, 130u);
}

TEST_F(LinuxLeftovers, TrashAppMovesAnAppImageAndNamesThePackageManagerForTheRest) {
  installed_flatpak("org.gimp.GIMP");
  installed_snap("spotify");
  write_file(home / "Applications/Tool-1.0.AppImage", "image");
  write_file(home / ".local/bin/Other.AppImage", "image");
  write_file(home / "Applications/notes.txt", "text");
  write_file(home / "Downloads/Stray.AppImage", "image");
  const std::string h = home.path().string();
  const std::string r = root.path().string();
  struct Case {
    std::string path;
    std::string error;
  };
  // Packages are turned down with the command that removes them, built from the last part of the
  // path. Other paths must exist, carry the AppImage extension and really lie in one of the two
  // folders; with ".." the place it leads to decides, so a path through Applications into
  // Downloads is refused.
  const Case cases[] = {
      {r + "/var/lib/flatpak/app/org.gimp.GIMP",
       "Installed by Flatpak: remove it with `flatpak uninstall org.gimp.GIMP`"},
      {r + "/snap/spotify", "Installed by Snap: remove it with `snap remove spotify`"},
      {h + "/Applications/notes.txt", "Refusing to trash non-AppImage path: " + h + "/Applications/notes.txt"},
      {h + "/Downloads/Stray.AppImage",
       "Refusing to trash path outside ~/Applications and ~/.local/bin: " + h + "/Downloads/Stray.AppImage"},
      {h + "/Applications/../Downloads/Stray.AppImage",
       "Refusing to trash path outside ~/Applications and ~/.local/bin: " + h + "/Applications/../Downloads/Stray.AppImage"},
      {h + "/Applications/Gone.AppImage", "Path does not exist: " + h + "/Applications/Gone.AppImage"},
  };
  for (const auto& c : cases) {
    auto s = trash_app(c.path, root.path());
    ASSERT_FALSE(s) << c.path;
    EXPECT_EQ(s.error(), c.error);
  }
  // A refusal must leave things as they were: neither the deployed Flatpak nor the image outside
  // the two folders has been touched.
  EXPECT_TRUE(fs::exists(root / "var/lib/flatpak/app/org.gimp.GIMP/current/active/files/bin/app"));
  EXPECT_TRUE(fs::exists(home / "Downloads/Stray.AppImage"));

  for (const std::string name : {"Applications/Tool-1.0.AppImage", ".local/bin/Other.AppImage"}) {
    auto s = trash_app(h + "/" + name, root.path());
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(exists_here(home / name));
    const std::string file = fs::path(name).filename().string();
    EXPECT_EQ(read_file(home / ".local/share/Trash/files" / file), "image");
    // The Trash keeps a record for each item, named after the item with ".trashinfo" added:
    // "Tool-1.0.AppImage" has "Tool-1.0.AppImage.trashinfo". Desktop file managers need it to
    // restore the file to its old place, so moving the file alone would not be enough.
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/info" / (file + ".trashinfo")));
  }
}

}  // namespace
}  // namespace brimlock
