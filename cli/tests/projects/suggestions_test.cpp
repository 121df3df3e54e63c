// The first run's suggested project folders: where a home keeps its git repositories.

#include "projects/suggestions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::make_dir;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

std::vector<std::string> listed(const std::vector<ProjectDirSuggestion>& s) {
  std::vector<std::string> out;
  for (const auto& x : s) out.push_back(x.path + " " + std::to_string(x.repositories));
  return out;
}

TEST(SuggestProjectDirs, FolderWithRepositoriesWithinThreeLevels) {
  TempDir home;
  TempDir elsewhere;
  ScopedEnv home_env("HOME", home.path().string());
  const std::string h = home.path().string();
  make_dir(home / "code/web/.git");
  make_dir(home / "code/org/api/.git");
  make_dir(home / "code/org/api/vendor/lib/.git");    // inside a repository: its own business
  write_file(home / "code/org/worktree/.git", "gitdir: /x\n");  // a worktree's .git file
  make_dir(home / "src/tool/.git");
  make_dir(home / "dotfiles/.git");                    // the folder itself is a repository
  make_dir(home / "deep/a/b/c/.git");                  // four levels down: too deep
  make_dir(home / ".config/nvim/.git");                // hidden
  make_dir(home / "code/.hidden/x/.git");              // hidden below
  make_dir(home / "Music/albums");                     // no repository
  make_dir(home / "private/secret/.git");              // excluded in the settings
  make_dir(elsewhere / "repos/r1/.git");
  make_dir(elsewhere / "repos/r2/.git");
  fs::create_directory_symlink(elsewhere / "repos", home / "work");  // a linked code folder counts
  make_dir(elsewhere / "far/x/.git");
  fs::create_directory_symlink(elsewhere / "far", home / "src/linked");  // a link further down does not
  Config c;
  c.excluded_dirs = {"~/private"};
  ASSERT_TRUE(c.save());

  EXPECT_EQ(listed(suggest_project_dirs(home.path())),
            (std::vector<std::string>{h + "/code 3", h + "/work 2", h + "/dotfiles 1", h + "/src 1"}));
  EXPECT_EQ(suggest_project_dirs(home.path())[0].to_json().dump(), R"({"path":")" + h + R"(/code","repositories":3})");
}

TEST(SuggestProjectDirs, NothingToSuggest) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  EXPECT_TRUE(suggest_project_dirs(home.path()).empty());
  make_dir(home / "Documents/notes");
  EXPECT_TRUE(suggest_project_dirs(home.path()).empty());
  EXPECT_TRUE(suggest_project_dirs(home / "missing").empty());
}

}  // namespace
}  // namespace brimlock
