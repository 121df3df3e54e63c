// Archive and restore as separate processes do them: runs killed at random moments, and two
// runs at once. Whatever happens, every project must exist whole in at least one place and the
// manifest must name every archive that was finished.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "config/config.h"
#include "fixture.h"
#include "projects/archive_manifest.h"

extern char** environ;

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Relative path -> content: what "the project, whole" means.
using Tree = std::map<std::string, std::string>;

Tree make_tree(const fs::path& top, unsigned seed, int files) {
  std::mt19937 random(seed);
  Tree tree;
  for (int i = 0; i < files; ++i) {
    std::string content(4096 + random() % 8192, '\0');
    for (auto& ch : content) ch = static_cast<char>('a' + random() % 26);
    const std::string rel = "d" + std::to_string(i % 12) + "/f" + std::to_string(i) + ".txt";
    write_file(top / rel, content);
    tree[rel] = std::move(content);
  }
  write_file(top / "package.json", "{}");
  tree["package.json"] = "{}";
  return tree;
}

bool folder_holds(const fs::path& top, const Tree& tree) {
  for (const auto& [rel, content] : tree) {
    std::error_code ec;
    if (!fs::is_regular_file(top / rel, ec)) return false;
    if (read_file(top / rel) != content) return false;
  }
  return true;
}

bool zip_holds(const fs::path& zip, const Tree& tree) {
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  Tree found;
  bool ok = archive_read_open_filename(a, zip.c_str(), 1 << 16) == ARCHIVE_OK;
  struct archive_entry* e = nullptr;
  while (ok) {
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      ok = false;
      break;
    }
    std::string content;
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(n));
    if (n < 0) ok = false;
    if (archive_entry_filetype(e) == AE_IFREG) found[archive_entry_pathname(e)] = std::move(content);
  }
  archive_read_free(a);
  return ok && found == tree;
}

// The project, whole, in any of the places a run may have left it.
bool whole_somewhere(const fs::path& project, const fs::path& store, const Tree& tree) {
  if (folder_holds(project, tree)) return true;
  for (const auto& e : fs::directory_iterator(store)) {
    const std::string leaf = e.path().filename().string();
    if (leaf.starts_with(".")) continue;  // our temporaries are never a finished archive
    if (e.is_directory() ? folder_holds(e.path(), tree) : zip_holds(e.path(), tree)) return true;
  }
  return false;
}

class ArchiveProcesses : public ::testing::Test {
 protected:
  TempDir home;
  std::string h = fs::canonical(home.path()).string();
  ScopedEnv home_env{"HOME", h};
  fs::path store = fs::path(h) / "archive";

  void configure(const fs::path& archive_dir, bool zip) {
    Config c;
    c.archive_dir = archive_dir.string();
    c.archive.compress_to_zip = zip;
    c.archive.clean_artifacts_before_archive = false;
    ASSERT_TRUE(c.save());
    test::make_dir(archive_dir);
  }

  pid_t start(const std::string& command, const std::string& args) {
    std::vector<std::string> words{BRIMLOCK_BIN, "invoke", command, args};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words{"HOME=" + h, "BRIMLOCK_PLATFORM=linux", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, BRIMLOCK_BIN, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
};

std::string paths_json(std::string_view key, const std::vector<std::string>& paths) {
  nlohmann::json j;
  j[std::string(key)] = paths;
  return j.dump();
}

// kill -9 at random moments of archive and restore, in every form: afterwards the project is
// whole in at least one place, every time.
TEST_F(ArchiveProcesses, AKillAtAnyMomentLosesNothing) {
  // A second file system, where there is one, for the copy-then-delete form.
  char tmpl[] = "/dev/shm/brimlock-kill-XXXXXX";
  const bool shm = ::mkdtemp(tmpl) != nullptr;
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      if (!p.empty()) fs::remove_all(p, ec);
    }
  } remove_shm{shm ? fs::path(tmpl) : fs::path()};

  struct Case {
    const char* what;
    bool zip;
    bool other_disk;
  };
  std::vector<Case> cases = {{"zip", true, false}, {"folder, same disk", false, false}};
  if (shm) cases.push_back({"folder, other disk", false, true});
  constexpr int kRounds = 12;
  std::mt19937 random(20261215);
  const fs::path project = fs::path(h) / "code/app";
  for (const Case& c : cases) {
    for (const bool restoring : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (restoring ? ", restore" : ", archive"));
      int whole = 0;
      for (int round = 0; round < kRounds; ++round) {
        const fs::path dir = c.other_disk ? fs::path(tmpl) / "archive" : store;
        fs::remove_all(dir);
        fs::remove_all(project.parent_path());
        configure(dir, c.zip);
        const Tree tree = make_tree(project, static_cast<unsigned>(round), 300);
        std::string archived;
        if (restoring) {
          const pid_t pid = start("archive_projects", paths_json("paths", {project.string()}));
          ASSERT_EQ(wait_for(pid), 0);
          auto m = read_archive_manifest(dir);
          ASSERT_TRUE(m && m->entries.size() == 1u);
          archived = m->entries[0].archived_path;
        }
        const pid_t pid = restoring ? start("restore_projects", paths_json("archivedPaths", {archived}))
                                    : start("archive_projects", paths_json("paths", {project.string()}));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 250000));
        ::kill(pid, SIGKILL);
        wait_for(pid);
        if (whole_somewhere(project, dir, tree)) {
          ++whole;
        } else {
          ADD_FAILURE() << "round " << round << ": the project is whole nowhere";
        }
        // Nothing half-made under a real name: an archive appears only once complete, and a
        // restored project only once whole. (A source being deleted, or an archive copy being
        // deleted after a restore, is partial by nature; the other place is whole then.)
        if (restoring) {
          if (exists_here(project)) {
            EXPECT_TRUE(folder_holds(project, tree)) << "round " << round;
          }
        } else {
          for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().starts_with(".")) continue;
            EXPECT_TRUE(e.is_directory() ? folder_holds(e.path(), tree) : zip_holds(e.path(), tree))
                << "round " << round << ": " << e.path();
          }
        }
      }
      std::printf("[ kill loop ] %s, %s: %d of %d runs whole, %d lost\n", c.what, restoring ? "restore" : "archive",
                  whole, kRounds, kRounds - whole);
    }
  }
}

// Two processes archiving projects of the same name at once: two archives under two names, both
// in the manifest, each holding its own project.
TEST_F(ArchiveProcesses, TwoRunsAtOnceNeverShareANameOrLoseAnEntry) {
  constexpr int kRounds = 8;
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "zip" : "folder");
    fs::remove_all(store);
    configure(store, zip);
    for (int round = 0; round < kRounds; ++round) {
      const fs::path a = fs::path(h) / "a/app";
      const fs::path b = fs::path(h) / "b/app";
      const Tree tree_a = make_tree(a, 100 + round, 40);
      const Tree tree_b = make_tree(b, 200 + round, 40);
      const pid_t pa = start("archive_projects", paths_json("paths", {a.string()}));
      const pid_t pb = start("archive_projects", paths_json("paths", {b.string()}));
      EXPECT_EQ(wait_for(pa), 0);
      EXPECT_EQ(wait_for(pb), 0);
      auto m = read_archive_manifest(store);
      ASSERT_TRUE(m);
      ASSERT_EQ(m->entries.size(), static_cast<size_t>(2 * (round + 1)));
      for (const auto& [given, tree] : {std::pair{a, &tree_a}, std::pair{b, &tree_b}}) {
        const auto& entry = *std::find_if(m->entries.rbegin(), m->entries.rend(),
                                          [&](const ArchivedProjectEntry& e) { return e.original_path == given.string(); });
        EXPECT_TRUE(zip ? zip_holds(entry.archived_path, *tree) : folder_holds(entry.archived_path, *tree))
            << entry.archived_path;
      }
      const auto& last = m->entries;
      EXPECT_NE(last[last.size() - 1].archived_path, last[last.size() - 2].archived_path);
    }
  }
}

// Settings, status, listing and the two single-folder actions never wait behind the main
// executor's queue.
TEST(ProjectCommandKinds, ArchiveSettingsAndFolderActionsRunAsTasks) {
  const auto table = command_table();
  for (const char* name : {"list_archived_projects", "get_archive_status", "get_archive_config", "save_archive_config",
                           "delete_project", "open_project_in_finder"}) {
    SCOPED_TRACE(name);
    auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->kind, CommandKind::Task);
  }
}

}  // namespace
}  // namespace brimlock
