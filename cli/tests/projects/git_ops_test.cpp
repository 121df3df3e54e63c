// Repository actions with the real git: fixture repositories with bare repositories beside them
// as their remotes.

#include "projects/git_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "util/process.h"
#include "util/text.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::exists_here;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using Json = nlohmann::ordered_json;

class GitOps : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  // Who commits, for the fixture's commits and for the ones the code under test makes.
  ScopedEnv names[4] = {{"GIT_AUTHOR_NAME", "Dev"},
                        {"GIT_AUTHOR_EMAIL", "dev@example.org"},
                        {"GIT_COMMITTER_NAME", "Dev"},
                        {"GIT_COMMITTER_EMAIL", "dev@example.org"}};
  ScopedEnv no_system_config{"GIT_CONFIG_NOSYSTEM", "1"};
  const std::string repo = (dir / "app").string();

  std::string git(std::vector<std::string> args, const std::string& where = "") {
    std::vector<std::string> argv = {"git", "-C", where.empty() ? repo : where};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run_process(argv);
    EXPECT_TRUE(r && r->success()) << (r ? r->stderr_text : r.error());
    return r ? std::string(r->stdout_text) : std::string();
  }

  std::string bare(const std::string& name) {
    const std::string path = (dir / (name + ".git")).string();
    test::make_dir(path);
    git({"init", "-q", "--bare"}, path);
    return path;
  }

  // A repository on branch main with one commit, pushed to a bare "origin".
  std::string make_repo() {
    test::make_dir(repo);
    git({"init", "-q", "-b", "main"});
    write_file(fs::path(repo) / "README", "hello\n");
    git({"add", "."});
    git({"commit", "-q", "-m", "first"});
    const std::string origin = bare("origin");
    git({"remote", "add", "origin", origin});
    git({"push", "-q", "origin", "main"});
    return origin;
  }

  std::vector<Json> events;
  EmitFn recorder() {
    return [this](std::string_view name, const Json& payload) { events.push_back(Json{{std::string(name), payload}}); };
  }
};

TEST_F(GitOps, StatusCountsChangesAndHowFarEachRemoteIs) {
  const std::string origin = make_repo();
  write_file(fs::path(repo) / "a.txt", "one");
  git({"add", "a.txt"});
  git({"commit", "-q", "-m", "local"});  // one commit origin has not got
  write_file(fs::path(repo) / "README", "changed\n");
  write_file(fs::path(repo) / "new.txt", "untracked");
  // A second remote with its own push URL, whose branch does not exist: listed once, with
  // the fetch URL, nothing ahead or behind.
  const std::string mirror = bare("mirror");
  git({"remote", "add", "mirror", mirror});
  git({"remote", "set-url", "--push", "mirror", "/nowhere/push.git"});

  ASSERT_TRUE(check_git_status(repo, recorder()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dump(), Json({{"project-git-status",
                                     {{"path", repo},
                                      {"status",
                                       {{"has_uncommitted", true},
                                        {"uncommitted_count", 2},
                                        {"current_branch", "main"},
                                        {"remotes",
                                         {{{"name", "mirror"}, {"url", mirror}, {"ahead", 0}, {"behind", 0}},
                                          {{"name", "origin"}, {"url", origin}, {"ahead", 1}, {"behind", 0}}}}}}}}})
                                  .dump());

  // Detached: no branch, nothing ahead or behind, and no push.
  git({"stash", "-q", "-u"});
  git({"checkout", "-q", "--detach"});
  auto detached = git_status(repo);
  ASSERT_TRUE(detached && *detached);
  EXPECT_EQ((*detached)->current_branch, std::nullopt);
  for (const auto& r : (*detached)->remotes) EXPECT_EQ(r.ahead + r.behind, 0u) << r.name;
  EXPECT_EQ(push_project(repo, "origin").error(), "Not on a branch (detached HEAD?)");
}

TEST_F(GitOps, NoRepositoryOrNoFolder) {
  test::make_dir(repo);
  EXPECT_TRUE(check_git_status(repo, recorder()));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(check_git_status((dir / "gone").string(), recorder()).error(), "Path does not exist");
  EXPECT_TRUE(events.empty());
}

TEST_F(GitOps, AutoCommitTakesEverythingAndAnswersTheNewHash) {
  make_repo();
  write_file(fs::path(repo) / "src/new.rs", "fn main() {}");
  write_file(fs::path(repo) / "README", "edited\n");
  auto hash = auto_commit_project(repo);
  ASSERT_TRUE(hash) << hash.error();
  EXPECT_EQ(*hash, std::string(trim(git({"rev-parse", "--short", "HEAD"}))));
  EXPECT_EQ(git({"log", "-1", "--format=%s"}), "brimlock auto commit\n");
  EXPECT_EQ(git({"status", "--porcelain"}), "");

  auto nothing = auto_commit_project(repo);
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().starts_with("git commit failed: ")) << nothing.error();
}

TEST_F(GitOps, PushToEveryRemoteWithoutStoppingAtAFailure) {
  make_repo();
  const std::string good = bare("zz-good");
  git({"remote", "add", "zz-good", good});
  git({"remote", "add", "aa-broken", (dir / "missing.git").string()});
  write_file(fs::path(repo) / "b.txt", "two");
  git({"add", "b.txt"});
  git({"commit", "-q", "-m", "second"});

  auto all = push_project_all(repo);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].remote, "aa-broken");
  ASSERT_TRUE((*all)[0].error);
  EXPECT_TRUE((*all)[0].error->starts_with("git push aa-broken failed: ")) << *(*all)[0].error;
  EXPECT_EQ((*all)[1].to_json().dump(), R"({"remote":"origin","success":true,"error":null})");
  EXPECT_EQ((*all)[2].remote, "zz-good");
  EXPECT_FALSE((*all)[2].error);
  EXPECT_EQ(git({"rev-parse", "main"}, good), git({"rev-parse", "HEAD"}));

  EXPECT_TRUE(push_project(repo, "origin"));
  // Only the repository's own remotes: anything else could be an option or a URL to git.
  for (const std::string& odd : std::vector<std::string>{"--receive-pack=touch /tmp/brimlock-pwned", "file:///tmp/x.git", "nope", ""}) {
    EXPECT_EQ(push_project(repo, odd).error(), "Unknown remote: " + odd);
  }
  EXPECT_FALSE(exists_here("/tmp/brimlock-pwned"));

  git({"remote", "remove", "aa-broken"});
  git({"remote", "remove", "zz-good"});
  git({"remote", "remove", "origin"});
  EXPECT_EQ(push_project_all(repo).error(), "No remotes configured");
}

TEST_F(GitOps, DeleteProjectRemovesAFolderForGoodAndNothingElse) {
  make_repo();
  write_file(dir / "notes.txt", "a file");
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> refused = {
      {(dir / "gone").string(), "Path does not exist"},
      {(dir / "notes.txt").string(), "Path is not a directory"},
  };
  for (const auto& c : refused) EXPECT_EQ(delete_project(c.path).error(), c.error) << c.path;
  auto root = delete_project("/");
  ASSERT_FALSE(root);
  EXPECT_TRUE(exists_here(dir / "notes.txt"));

  ASSERT_TRUE(delete_project(repo));
  EXPECT_FALSE(exists_here(repo));
  EXPECT_FALSE(exists_here(dir / ".local/share/Trash/files/app"));  // not to the Trash
}

}  // namespace
}  // namespace brimlock
