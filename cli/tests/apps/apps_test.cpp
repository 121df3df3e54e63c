// Installed applications: the name rule for folder entries, the macOS bundle listing with a
// fake `defaults`, data and cache sizes, and the Linux kinds (Flatpak, Snap, AppImage) from
// fixture trees.

#include "apps/apps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/linux_apps.h"
#include "apps/linux_home.h"
#include "fixture.h"
#include "util/parallel.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;

// A `defaults` that answers from Info.plist files written as "Key=value" lines, and counts its
// runs.
class FakeDefaults {
 public:
  // The script expects `defaults read <plist> <key>` and prints the text after "key=" with two
  // spaces before it and one after, so a caller that forgets to trim shows up in the comparisons.
  // A key that is not in the plist gives exit status 1 and a message on stderr. With `hang` the
  // sleep comes first, before the run is logged. The inner tools are called by absolute path, so
  // they do not depend on PATH.
  explicit FakeDefaults(const TempDir& bin, bool hang = false) : log_(bin / "defaults.log") {
    write_script(bin / "defaults", std::string(hang ? "/bin/sleep 60\n" : "") + "printf 'x\\n' >> '" + log_.string() +
                                       "'\n[ \"$1\" = read ] || exit 2\n"
                                       "v=$(/bin/sed -n \"s/^$3=//p\" \"$2\")\n"
                                       "[ -n \"$v\" ] || { echo \"does not exist\" >&2; exit 1; }\n"
                                       "printf '  %s \\n' \"$v\"\n");
  }
  // A run appends "x" and a newline, two bytes, so a log of 8 bytes means 4 runs. The log does not
  // exist before the first run, which counts as zero. Runs that end in "does not exist" are
  // counted too, because the script logs before it looks up the key.
  size_t runs() const { return fs::exists(log_) ? read_file(log_).size() / 2 : 0; }

 private:
  fs::path log_;
};

// An empty `plist` writes no Info.plist, which gives a bundle without metadata. The bundle then
// holds exactly `bytes` bytes of content; otherwise the length of the plist text comes on top, and
// size expectations have to add it.
void make_bundle(const fs::path& bundle, const std::string& plist, size_t bytes) {
  if (!plist.empty()) write_file(bundle / "Contents/Info.plist", plist);
  write_file(bundle / "Contents/MacOS/bin", std::string(bytes, 'b'));
}

uint64_t plist_bytes(const std::string& plist) { return plist.size(); }

std::vector<std::string> names_of(const std::vector<AppInfo>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.name);
  return out;
}

TEST(AppEntryMatches, ByBundleIdentifierThenByName) {
  const std::optional<std::string> id = "com.example.editor";
  struct Case {
    std::string name;
    std::optional<std::string> id;
    std::string entry;
    bool matches;
  };
  // An entry matches when it equals the identifier or name, or goes on with a "." right after it:
  // "com.example.editor.helper" passes, while "com.example.editorial" has an "i" at that place and
  // fails. The identifier may also follow "group.". The name is compared without regard to case,
  // so the cases for the identifier's own rules use the name "Other", which cannot match by
  // itself.
  const Case cases[] = {
      {"Editor", id, "com.example.editor", true},
      {"Editor", id, "com.example.editor.helper", true},
      {"Editor", id, "com.example.editor.plist", true},
      {"Editor", id, "group.com.example.editor.shared", true},
      {"Other", id, "COM.EXAMPLE.EDITOR", false},  // the identifier rules keep letter case
      {"Other", id, "com.example.editorial", false},
      {"Editor", std::nullopt, "editor", true},
      {"Editor", std::nullopt, "EDITOR", true},
      {"Editor", std::nullopt, "Editor.savedState", true},
      {"Editor", std::nullopt, "Editor Helper", false},
      {"Editor", std::nullopt, "editor-data", false},
      {"Editor", std::nullopt, "Editors", false},
      {"Editor", id, "editor.plist", true},  // the name rule still applies with an identifier
      {"", std::nullopt, ".hidden", true},   // an empty name matches what starts with "."
      {"", std::nullopt, "visible", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_entry_matches(c.name, c.id, c.entry), c.matches) << c.name << " / " << c.entry;
  }
}

class MacApps : public ::testing::Test {
 protected:
  // The order of these members matters: the environment values below are built from `home` and
  // `bin`, which must exist by then. Destruction runs the other way, so the variables are dealt
  // with before the folders they point to are removed. `bin` stands first in PATH so that a fake
  // tool is found before a system one of the same name.
  TempDir root;
  TempDir home;
  TempDir bin;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv platform_env{"BRIMLOCK_PLATFORM", "macos"};
  ScopedEnv path_env{"PATH", bin.path().string() + ":/usr/bin:/bin"};
};

TEST_F(MacApps, ListsBundlesOfBothFoldersLargestFirstWithIdentifierAndVersion) {
  FakeDefaults defaults(bin);
  const std::string full = "CFBundleIdentifier=com.big.app\nCFBundleShortVersionString=2.1\n";
  const std::string id_only = "CFBundleIdentifier=com.noversion\n";
  make_bundle(root / "Applications/Big.app", full, 5000);
  make_bundle(root / "Applications/NoVersion.app", id_only, 3000);
  make_bundle(root / "Applications/NoPlist.app", "", 100);
  make_bundle(root / "Applications/Same1.app", "", 700);
  // The entries that must be skipped hold at least 9000 bytes, more than Big with its 5062. If one
  // were accepted by mistake it would move to the head of the list and the comparison of names
  // would fail at once.
  make_bundle(root / "Applications/Utilities/Inner.app", full, 9000);  // not a direct entry
  make_bundle(root / "Applications/Notes.APP", full, 9000);            // extension in other case
  make_bundle(root / "Applications/Big.app.zip", "", 9000);
  write_file(root / "Applications/Readme.txt", std::string(9000, 'r'));
  make_bundle(home / "Applications/Same2.app", "", 700);

  auto apps = list_applications(root.path());
  ASSERT_TRUE(apps) << apps.error();
  // Same1 and Same2 have one size: root order, then listing order, is kept.
  EXPECT_EQ(names_of(*apps), (std::vector<std::string>{"Big", "NoVersion", "Same1", "Same2", "NoPlist"}));
  const AppInfo& big = (*apps)[0];
  EXPECT_EQ(big.path, (root / "Applications/Big.app").string());
  EXPECT_EQ(big.bundle_id, "com.big.app");  // output trimmed
  EXPECT_EQ(big.version, "2.1");
  EXPECT_EQ(big.size_bytes, 5000 + plist_bytes(full));
  // The home folder has no Library here, so data and cache are zero and the total equals the
  // bundle's own size.
  EXPECT_EQ(big.total_size_bytes, big.size_bytes);
  EXPECT_EQ((*apps)[1].bundle_id, "com.noversion");
  // NoVersion has a plist without a version key: that lookup fails, yet the identifier from the
  // other lookup is kept. One missing key must not discard the rest.
  EXPECT_EQ((*apps)[1].version, std::nullopt);
  EXPECT_EQ((*apps)[4].bundle_id, std::nullopt);
  // Two keys for each of the two listed bundles with an Info.plist; none for those without.
  EXPECT_EQ(defaults.runs(), 4u);
  // The comparison is on the dumped text, so it fixes the order of the keys as well as their
  // values, and it requires absent values to be written as null instead of being left out. Adding
  // or moving a field in to_json() means changing this string.
  EXPECT_EQ(big.to_json().dump(),
            R"({"name":"Big","path":")" + big.path + R"(","bundle_id":"com.big.app","size_bytes":)" +
                std::to_string(big.size_bytes) + R"(,"data_size_bytes":0,"cache_size_bytes":0,"total_size_bytes":)" +
                std::to_string(big.size_bytes) + R"(,"version":"2.1","kind":null,"uninstall_command":null})");
}

TEST_F(MacApps, NoFoldersMeansNoApplicationsAndAnUnreadableOneFailsTheListing) {
  // Neither root nor home has an Applications folder yet. That counts as an empty listing and not
  // as an error, in contrast to the folder below, which exists but cannot be read.
  auto none = list_applications(root.path());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  make_bundle(root / "Applications/A.app", "", 10);
  ::chmod(root.path().c_str(), 0755);
  ::chmod((root / "Applications").c_str(), 0300);
  // Mode 0300 allows entering the folder but not listing it. Root would ignore those bits, so the
  // listing has to run without privileges, and the root folder is opened to 0755 first so that the
  // unprivileged run can reach Applications at all. The mode is put back before the result is
  // checked, so a failed expectation does not leave an unreadable folder for the cleanup.
  const int answer = test::run_without_privileges([&] {
    auto apps = list_applications(root.path());
    return !apps && apps.error() == "Permission denied (os error 13)" ? 0 : 1;
  });
  ::chmod((root / "Applications").c_str(), 0755);
  EXPECT_EQ(answer, 0);
}

TEST_F(MacApps, BundleInfoIsNullWhenTheToolIsMissingOrHangs) {
  make_bundle(root / "Applications/A.app", "CFBundleIdentifier=com.a\n", 10);
  {
    // The folder `bin / "empty"` is not created, so no `defaults` can be found through PATH. The
    // plist does hold an identifier; null can therefore only mean that the tool did not answer.
    ScopedEnv no_tools("PATH", (bin / "empty").string());
    const BundleInfo info = read_bundle_info(root / "Applications/A.app");
    EXPECT_EQ(info.bundle_id, std::nullopt);
    EXPECT_EQ(info.version, std::nullopt);
  }
  // After its 60 seconds of sleep this script would still print "com.a". A null identifier thus
  // shows that read_bundle_info gave up waiting before that, and not that the tool had nothing to
  // say.
  FakeDefaults hanging(bin, /*hang=*/true);
  const BundleInfo info = read_bundle_info(root / "Applications/A.app");
  EXPECT_EQ(info.bundle_id, std::nullopt);
  EXPECT_EQ(info.version, std::nullopt);
}

TEST_F(MacApps, SizesCountMatchingLibraryEntriesByAllocatedSize) {
  const std::string id = "com.example.editor";
  write_file(home / "Library/Application Support/Editor/db", std::string(8192, 'd'));
  write_file(home / "Library/Containers/com.example.editor/data", std::string(4096, 'c'));
  write_file(home / "Library/Preferences/com.example.editor.plist", std::string(100, 'p'));  // a file: its length
  write_file(home / "Library/Application Support/Editors/other", std::string(8192, 'x'));   // another app
  write_file(home / "Library/Caches/editor/small", std::string(10, 's'));                    // one block
  // A sparse file occupies next to nothing whatever its length says.
  make_dir(home / "Library/Logs/Editor");
  const int fd = ::open((home / "Library/Logs/Editor/sparse.log").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
  ::close(fd);

  struct stat st {};
  // st_blocks counts units of 512 bytes whatever the block size of the file system is. Expected
  // sizes are read back from the disk this way because the space given to a 10-byte file differs
  // between file systems.
  auto blocks = [&](const fs::path& p) {
    ::stat(p.c_str(), &st);
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  const AppSizes sizes = get_app_sizes("Editor", id);
  EXPECT_EQ(sizes.app_name, "Editor");
  // Files inside a matching folder count by allocated blocks, while an entry that is itself a
  // file, such as the preferences plist, counts by its length, hence the plain 100. The 8192 bytes
  // under "Editors" must not appear in the sum.
  EXPECT_EQ(sizes.data_size_bytes, blocks(home / "Library/Application Support/Editor/db") +
                                       blocks(home / "Library/Containers/com.example.editor/data") + 100);
  EXPECT_EQ(sizes.cache_size_bytes,
            blocks(home / "Library/Caches/editor/small") + blocks(home / "Library/Logs/Editor/sparse.log"));
  // The sparse log has a length of 64 MiB. Staying under 1 MiB proves that its length was not
  // used, even if the block count above were off.
  EXPECT_LT(sizes.cache_size_bytes, 1u << 20);

  ScopedEnv no_home("HOME", "");
  const AppSizes none = get_app_sizes("Editor", id);
  EXPECT_EQ(none.data_size_bytes + none.cache_size_bytes, 0u);
}

TEST(ConcurrentMap, KeepsOrderAndNeverRunsMoreThanItsLimitAtOnce) {
  std::vector<int> items(40);
  for (int i = 0; i < 40; ++i) items[i] = i;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  const auto out = concurrent_map(
      items,
      [&](int i) {
        const int now = ++running;
        // This raises `most` to `now` without a lock. A failed exchange reloads `seen` with the
        // current value, so the loop ends either when `now` is stored or when another thread has
        // already stored something as large.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        ::usleep(2000);
        --running;
        return i * 2;
      },
      4);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(out[i], i * 2);
  // The upper bound checks the limit passed above. The lower bound makes sure the jobs really
  // overlapped, since a version that ran them one by one would satisfy the limit as well; the 2 ms
  // sleep in the job gives them time to overlap.
  EXPECT_LE(most.load(), 4);
  EXPECT_GE(most.load(), 2);
}

// The waiting pool's jobs: an answer dropped unread still waits for its job (which may refer
// to the caller's locals), errors reach the reader, and a forked child gets a pool that runs.
TEST(WaitForTool, ADroppedAnswerWaitsForItsJobAndAForkedChildHasAPoolOfItsOwn) {
  std::atomic<bool> finished{false};
  {
    // The job writes to `finished` by reference and sleeps 50 ms, while `answer` is destroyed
    // right away without get(). The flag can be set after the block only if that destructor waited
    // for the job.
    auto answer = wait_for_tool([&] {
      ::usleep(50000);
      finished = true;
      return 1;
    });
  }
  EXPECT_TRUE(finished.load());
  auto failing = wait_for_tool([]() -> int { throw std::runtime_error("tool failed"); });
  EXPECT_THROW(failing.get(), std::runtime_error);

  // The parent's pool has threads now; the child must not wait for them.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // fork() copies only the calling thread, so worker threads of the parent do not exist here,
    // and work queued for them would never finish. The child leaves through _exit so that it does
    // not run the exit handlers and test reporting it inherited; the parent reads the result from
    // the exit status.
    const std::vector<int> items{1, 2, 3};
    const auto out = concurrent_map(items, [](int i) { return i * 10; });
    ::_exit(out == std::vector<int>{10, 20, 30} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---------------------------------------------------------------------------------------------
// Linux

class LinuxApps : public test::LinuxHome {
 protected:
  // The pointer leads into `apps`, so it is valid only while that vector lives unchanged. It is
  // null when no application has the name.
  const AppInfo* find(const std::vector<AppInfo>& apps, const std::string& name) {
    for (const auto& a : apps) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }
};

TEST_F(LinuxApps, ListsFlatpaksSnapsAndAppImagesWithTheirSizes) {
  const uint64_t gimp_files =
      flatpak(home / ".local/share/flatpak", "org.gimp.GIMP", "GNU Image Manipulation Program", "2.10.38", 9000);
  flatpak(root / "var/lib/flatpak", "com.example.Plain", "", "", 500);
  // An application folder without a deployment is what an interrupted removal leaves.
  make_dir(root / "var/lib/flatpak/app/org.removed.Half/x86_64/stable");
  // Two revisions of 4000 and 3000 bytes add up to the 7000 expected for spotify. The version is
  // quoted in the YAML text and has to come back without its quotes. core22 differs by its type
  // "base", which keeps it out of the list.
  snap("spotify", "name: spotify\nversion: '1.2.31'\ntype: app\n", {4000, 3000});
  snap("core22", "name: core22\nversion: 20240111\ntype: base\n", {7000});
  make_dir(root / "snap/bin");
  write_file(home / "Applications/Obsidian-1.5.3-x86_64.AppImage", std::string(6000, 'a'));
  write_file(home / ".local/bin/nvim.appimage", std::string(2000, 'n'));
  // An ordinary program in ~/.local/bin is not an application. At 99999 bytes it would lead the
  // list if the file extension were not checked.
  write_file(home / ".local/bin/tool", std::string(99999, 't'));
  fs::create_symlink(home / "Applications/Obsidian-1.5.3-x86_64.AppImage", home / ".local/bin/Obsidian.AppImage");

  auto apps = list_applications(root.path());
  ASSERT_TRUE(apps) << apps.error();
  EXPECT_EQ(names_of(*apps), (std::vector<std::string>{"GNU Image Manipulation Program", "spotify", "Obsidian",
                                                       "nvim", "com.example.Plain"}))
      << "sorted by size; the base snap, the half-removed Flatpak and the link are not listed";

  const AppInfo* gimp = find(*apps, "GNU Image Manipulation Program");
  EXPECT_EQ(gimp->bundle_id, "org.gimp.GIMP");
  EXPECT_EQ(gimp->version, "2.10.38");
  EXPECT_EQ(gimp->kind, AppKind::Flatpak);
  EXPECT_EQ(gimp->path, (home / ".local/share/flatpak/app/org.gimp.GIMP").string());
  EXPECT_EQ(gimp->size_bytes, gimp_files);  // the deployed files only

  // Named by its identifier when it exports no desktop file.
  const AppInfo* by_id = find(*apps, "com.example.Plain");
  ASSERT_NE(by_id, nullptr);
  EXPECT_EQ(by_id->size_bytes, 500u);
  EXPECT_EQ(by_id->version, std::nullopt);

  const AppInfo* spotify = find(*apps, "spotify");
  EXPECT_EQ(spotify->size_bytes, 7000u);  // every kept revision of the package
  EXPECT_EQ(spotify->version, "1.2.31");
  EXPECT_EQ(spotify->bundle_id, std::nullopt);
  EXPECT_EQ(spotify->to_json()["kind"], "snap");
  EXPECT_EQ(spotify->to_json()["uninstall_command"], "snap remove spotify");
  // The command names the Flatpak by its identifier and not by the display name, while a snap is
  // removed by its package name. An AppImage has no package manager, so its command is null.
  EXPECT_EQ(gimp->to_json()["uninstall_command"], "flatpak uninstall org.gimp.GIMP");

  const AppInfo* obsidian = find(*apps, "Obsidian");
  EXPECT_EQ(obsidian->version, "1.5.3");
  EXPECT_EQ(obsidian->size_bytes, 6000u);
  EXPECT_EQ(obsidian->to_json()["kind"], "appimage");
  EXPECT_TRUE(obsidian->to_json()["uninstall_command"].is_null());
}

TEST_F(LinuxApps, VariablesMoveTheFlatpakInstallations) {
  TempDir elsewhere;
  flatpak(elsewhere / "user", "org.a.A", "A", "", 100);
  flatpak(elsewhere / "system", "org.b.B", "B", "", 200);
  // This sits in the default user installation. With 300 bytes it would be listed first if the
  // variables added folders instead of replacing the default ones.
  flatpak(home / ".local/share/flatpak", "org.not.Used", "Unused", "", 300);
  ScopedEnv user("FLATPAK_USER_DIR", (elsewhere / "user").string());
  ScopedEnv system("FLATPAK_SYSTEM_DIR", (elsewhere / "system").string());
  auto apps = list_applications(root.path());
  ASSERT_TRUE(apps);
  EXPECT_EQ(names_of(*apps), (std::vector<std::string>{"B", "A"}));
}

TEST_F(LinuxApps, DataAndCacheOfEachKind) {
  struct stat st {};
  auto blocks = [&](const fs::path& p) {
    // lstat measures a link itself, not its target, and the check makes a mistyped path fail here
    // instead of reusing the numbers of the previous call.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  flatpak(root / "var/lib/flatpak", "org.gimp.GIMP", "GIMP", "", 10);
  write_file(home / ".var/app/org.gimp.GIMP/config/gimprc", std::string(5000, 'c'));
  write_file(home / ".var/app/org.gimp.GIMP/data/brushes", std::string(9000, 'd'));
  write_file(home / ".var/app/org.gimp.GIMP/cache/thumbs", std::string(20000, 't'));
  write_file(home / ".config/GIMP/gimprc", std::string(70000, 'n'));  // a native install's: not the Flatpak's
  const AppSizes fp = get_app_sizes("GIMP", std::string("org.gimp.GIMP"), root.path());
  EXPECT_EQ(fp.data_size_bytes,
            blocks(home / ".var/app/org.gimp.GIMP/config/gimprc") + blocks(home / ".var/app/org.gimp.GIMP/data/brushes"));
  EXPECT_EQ(fp.cache_size_bytes, blocks(home / ".var/app/org.gimp.GIMP/cache/thumbs"));

  snap("spotify", "name: spotify\n", {10});
  write_file(home / "snap/spotify/12/.config/prefs", std::string(5000, 'p'));
  write_file(home / "snap/spotify/12/.cache/data", std::string(40000, 'c'));
  write_file(home / "snap/spotify/common/.cache/more", std::string(8000, 'c'));
  // `current` leads to the folder 12 beside it. If the link were followed, the files of revision
  // 12 would be counted twice, in the data as well as in the cache.
  fs::create_directory_symlink("12", home / "snap/spotify/current");
  const AppSizes sn = get_app_sizes("spotify", std::nullopt, root.path());
  EXPECT_EQ(sn.cache_size_bytes, blocks(home / "snap/spotify/12/.cache/data") + blocks(home / "snap/spotify/common/.cache/more"));
  EXPECT_EQ(sn.data_size_bytes, blocks(home / "snap/spotify/12/.config/prefs"));

  write_file(home / "Applications/Obsidian-1.5.3.AppImage", "x");
  write_file(home / ".config/obsidian/settings.json", std::string(3000, 's'));
  write_file(home / ".local/share/Obsidian/vault-index", std::string(6000, 'v'));
  write_file(home / ".cache/obsidian.thumbs/t", std::string(12000, 'c'));
  // A hyphen does not end the name, so this folder belongs to something else, while
  // "obsidian.thumbs" above counts because a dot follows the name.
  write_file(home / ".config/obsidian-other/x", std::string(12000, 'o'));
  const AppSizes ai = get_app_sizes("Obsidian", std::nullopt, root.path());
  EXPECT_EQ(ai.data_size_bytes,
            blocks(home / ".config/obsidian/settings.json") + blocks(home / ".local/share/Obsidian/vault-index"));
  EXPECT_EQ(ai.cache_size_bytes, blocks(home / ".cache/obsidian.thumbs/t"));

  // An identifier from the outside never leads out of ~/.var/app.
  write_file(home / ".var/secret/x", std::string(5000, 'x'));
  // Joined to ~/.var/app, this identifier would resolve to ~/.var/secret, which exists. The zero
  // therefore comes from the identifier being turned down and not from a missing folder.
  const AppSizes escape = get_app_sizes("x", std::string("../../.var/secret"), root.path());
  EXPECT_EQ(escape.data_size_bytes + escape.cache_size_bytes, 0u);
}

TEST(AppImageName, NameAndVersionFromTheFileName) {
  struct Case {
    std::string file;
    std::string name;
    std::optional<std::string> version;
  };
  // The name ends at the first part that looks like a version, and what follows is dropped:
  // "LM-Studio-0.3.5-2-x64" gives "LM-Studio" and "0.3.5". Underscores separate parts too, and a
  // leading "v" is not part of the version. When the version would leave no name, as in
  // "1.0.AppImage", the whole stem is the name.
  const Case cases[] = {
      {"Obsidian-1.5.3.AppImage", "Obsidian", "1.5.3"},
      {"Obsidian-1.5.3-x86_64.AppImage", "Obsidian", "1.5.3"},
      {"balenaEtcher-1.18.11-x64.AppImage", "balenaEtcher", "1.18.11"},
      {"LM-Studio-0.3.5-2-x64.AppImage", "LM-Studio", "0.3.5"},
      {"nvim-linux-x86_64.appimage", "nvim", std::nullopt},
      {"nvim.appimage", "nvim", std::nullopt},
      {"Tool_v2.0_amd64.AppImage", "Tool", "2.0"},
      {"1.0.AppImage", "1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = linux_apps::parse_appimage_name(c.file);
    EXPECT_EQ(parsed.name, c.name) << c.file;
    EXPECT_EQ(parsed.version, c.version) << c.file;
  }
  // The extension is accepted in any letter case, but it must be the last one and something must
  // stand before it.
  EXPECT_TRUE(linux_apps::is_appimage_name("x.APPIMAGE"));
  EXPECT_FALSE(linux_apps::is_appimage_name(".AppImage"));
  EXPECT_FALSE(linux_apps::is_appimage_name("x.AppImage.zsync"));
}

}  // namespace
}  // namespace brimlock
