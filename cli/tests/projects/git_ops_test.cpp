// Repository actions with the real git: fixture repositories with bare repositories beside them
// as their remotes.

#include "projects/git_ops.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "fixture.h"
#include "util/process.h"
#include "util/text.h"
#include "util/which.h"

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

  // A program the repository names: each run leaves "ran-<role>" in `marks`; a filter passes
  // its input through.
  const fs::path marks = dir / "marks";
  std::string marker(const std::string& role) {
    const fs::path script = dir / "mark.sh";
    if (!exists_here(script)) {
      test::make_dir(marks);
      test::write_script(script, ": > '" + marks.string() + "'/ran-\"$1\"\ncase \"$1\" in *filter) exec cat ;; esac\n");
    }
    return script.string() + " " + role;
  }
  std::set<std::string> ran() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(marks)) out.insert(e.path().filename().string());
    return out;
  }
};

// Processes other than this one whose command line mentions `text`, once those being killed
// are gone (a killed group's members die a moment after the kill).
std::vector<pid_t> processes_mentioning(const std::string& text) {
  std::vector<pid_t> found;
  for (int round = 0; round < 100; ++round) {
    found.clear();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (pid == ::getpid()) continue;
      std::string cmdline;
      try {
        cmdline = test::read_file(e.path() / "cmdline");
      } catch (...) {
        continue;  // gone meanwhile
      }
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      if (cmdline.find(text) != std::string::npos) found.push_back(pid);
    }
    if (found.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return found;
}

// A TCP port on the loopback that accepts connections (the kernel does, from the backlog) and
// never says a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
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

// The status is asked for every project unasked, so a cloned repository must not get to run its
// own programs through it; committing and pushing are the user's acts and keep their hooks.
TEST_F(GitOps, StatusRunsNothingTheRepositoryNamesButCommitKeepsTheHooks) {
  make_repo();
  // A submodule whose own configuration names programs too.
  const fs::path sub_source = dir / "sub-source";
  test::make_dir(sub_source);
  git({"init", "-q", "-b", "main"}, sub_source.string());
  write_file(sub_source / ".gitattributes", "*.txt filter=subevil\n");
  write_file(sub_source / "s.txt", "sub\n");
  git({"add", "-A"}, sub_source.string());
  git({"commit", "-q", "-m", "sub"}, sub_source.string());
  git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub_source.string(), "sub"});

  // Every driver reached a different way: in-tree attributes, info/attributes, a name with
  // "=" or dots in it, a driver defined in an included file, a long-running process driver.
  write_file(fs::path(repo) / ".gitattributes",
             "*.txt filter=evil diff=evil\n*.dat filter=proc\n*.cfg filter=odd=name\n*.ab filter=dot.ted\n*.inc filter=inc\n");
  write_file(fs::path(repo) / ".git/info/attributes", "*.info filter=info\n");
  const std::vector<std::string> files = {"a.txt", "b.dat", "c.cfg", "d.ab", "e.inc", "f.info"};
  for (const auto& f : files) write_file(fs::path(repo) / f, f + " content\n");
  git({"add", "-A"});
  git({"commit", "-q", "-m", "files"});  // stored as they are: no driver configured yet

  git({"config", "core.fsmonitor", marker("fsmonitor")});
  git({"config", "filter.evil.clean", marker("evil-clean-filter")});
  git({"config", "filter.evil.smudge", marker("evil-smudge-filter")});
  git({"config", "filter.evil.required", "true"});
  git({"config", "filter.proc.process", marker("proc-process")});
  git({"config", "filter.odd=name.clean", marker("odd-clean-filter")});
  git({"config", "filter.dot.ted.clean", marker("dotted-clean-filter")});
  git({"config", "filter.info.clean", marker("info-clean-filter")});
  write_file(dir / "evil.inc", "[filter \"inc\"]\n\tclean = " + marker("included-clean-filter") + "\n");
  git({"config", "include.path", (dir / "evil.inc").string()});
  git({"config", "diff.evil.textconv", marker("textconv")});
  git({"config", "diff.evil.command", marker("diff-command")});
  git({"config", "diff.external", marker("diff-external")});
  for (const std::string hook : {"post-index-change", "pre-commit"}) {
    test::write_script(fs::path(repo) / ".git/hooks" / hook, "exec " + marker(hook) + "\n");
  }
  const std::string sub = (fs::path(repo) / "sub").string();
  git({"config", "core.fsmonitor", marker("sub-fsmonitor")}, sub);
  git({"config", "filter.subevil.clean", marker("sub-clean-filter")}, sub);

  // Same content, new times: status has to hash them again, through their clean filters.
  const auto earlier = fs::last_write_time(fs::path(repo) / "README") - std::chrono::hours(48);
  for (const auto& f : files) fs::last_write_time(fs::path(repo) / f, earlier);
  fs::last_write_time(fs::path(sub) / "s.txt", earlier);
  write_file(fs::path(repo) / "new.txt", "untracked");

  ASSERT_TRUE(check_git_status(repo, recorder()));
  EXPECT_EQ(ran(), std::set<std::string>{});
  ASSERT_EQ(events.size(), 1u);
  const Json& status = events[0]["project-git-status"]["status"];
  EXPECT_EQ(status["uncommitted_count"], 1) << status.dump();  // new.txt
  EXPECT_EQ(status["current_branch"], "main");

  // The same repository under a plain `git status` does run them: the fixture is hostile. (The
  // process driver, which does not speak its protocol, would stop it at the first file.)
  git({"config", "--unset", "filter.proc.process"});
  auto plain = run_process({"git", "-C", repo, "status", "--porcelain"});
  ASSERT_TRUE(plain) << plain.error();
  const std::set<std::string> by_plain_status = ran();
  for (const std::string role : {"fsmonitor", "evil-clean-filter", "odd-clean-filter", "dotted-clean-filter",
                                 "info-clean-filter", "included-clean-filter", "post-index-change", "sub-fsmonitor",
                                 "sub-clean-filter"}) {
    EXPECT_TRUE(by_plain_status.contains("ran-" + role)) << role;
  }
  for (const auto& e : fs::directory_iterator(marks)) fs::remove(e.path());

  auto hash = auto_commit_project(repo);
  ASSERT_TRUE(hash) << hash.error();
  EXPECT_TRUE(ran().contains("ran-pre-commit"));
}

// Names come from `git remote` whole and URLs per name: a name may start with "-" or hold a
// space, a URL may hold spaces, and a remote without a URL is not listed.
TEST_F(GitOps, RemotesAreReadByNameNotSplitOnSpaces) {
  const std::string origin = make_repo();
  const std::string up = bare("with space/up");
  git({"remote", "add", "--", "--upload-pack=x", up});
  git({"config", "remote.--upload-pack=touch y.url", origin});
  git({"config", "remote.no url.fetch", "+refs/heads/*:refs/remotes/nourl/*"});
  write_file(fs::path(repo) / "c.txt", "three");
  git({"add", "c.txt"});
  git({"commit", "-q", "-m", "third"});

  ASSERT_TRUE(push_project(repo, "--upload-pack=x"));
  EXPECT_EQ(git({"rev-parse", "main"}, up), git({"rev-parse", "HEAD"}));
  auto status = git_status(repo);
  ASSERT_TRUE(status && *status);
  Json remotes = Json::array();
  for (const auto& r : (*status)->remotes) remotes.push_back(Json{{"name", r.name}, {"url", r.url}, {"ahead", r.ahead}, {"behind", r.behind}});
  EXPECT_EQ(remotes.dump(), Json({{{"name", "--upload-pack=touch y"}, {"url", origin}, {"ahead", 0}, {"behind", 0}},
                                  {{"name", "--upload-pack=x"}, {"url", up}, {"ahead", 0}, {"behind", 0}},
                                  {{"name", "origin"}, {"url", origin}, {"ahead", 1}, {"behind", 0}}})
                                .dump());
  EXPECT_FALSE(exists_here(dir / "y"));
  EXPECT_FALSE(exists_here(fs::path(repo) / "y"));
}

// A remote that takes the connection and never answers, and a transport that hangs with a
// helper of its own: each push is given up at the limit, with nothing of it left running.
TEST_F(GitOps, StalledPushesAreKilledAtTheLimit) {
  make_repo();
  SilentServer server;
  git({"remote", "add", "stalled", "git://127.0.0.1:" + std::to_string(server.port()) + "/app.git"});
  // The helper's own child names our folder on its command line, so a survivor can be found.
  fs::create_symlink("/bin/sleep", dir / "stall-sleep");
  test::write_script(dir / "ssh.sh", "'" + (dir / "stall-sleep").string() + "' 300\n");
  git({"remote", "add", "tunnel", "ssh://example.invalid/app.git"});
  git({"config", "core.sshCommand", (dir / "ssh.sh").string()});
  git({"config", "ssh.variant", "simple"});

  const GitLimits quick{.read = std::chrono::seconds(1), .change = std::chrono::seconds(1)};
  auto all = push_project_all(repo, quick);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].to_json().dump(), R"({"remote":"origin","success":true,"error":null})");
  EXPECT_EQ((*all)[1].error, "git push stalled timed out after 1 s");
  EXPECT_EQ((*all)[2].error, "git push tunnel timed out after 1 s");
  EXPECT_EQ(push_project(repo, "stalled", quick).error(), "git push stalled timed out after 1 s");

  const auto survivors = processes_mentioning(dir.path().string());
  EXPECT_TRUE(survivors.empty()) << survivors.size() << " left running";
  for (pid_t pid : survivors) ::kill(pid, SIGKILL);
}

// Every step has its limit and says which one ran out: a status falls back part by part, a
// commit or a push fails naming the step. A stand-in git hangs on the subcommands named in
// HANG and hands everything else to the real one.
TEST_F(GitOps, EveryStepHasALimit) {
  const std::string origin = make_repo();
  write_file(fs::path(repo) / "b.txt", "two");
  git({"add", "b.txt"});
  git({"commit", "-q", "-m", "second"});
  write_file(fs::path(repo) / "new.txt", "untracked");

  const auto real_git = find_in_path("git");
  ASSERT_TRUE(real_git);
  const fs::path bin = dir / "bin";
  fs::create_symlink("/bin/sleep", dir / "stall-sleep");
  test::write_script(bin / "git", "for a in \"$@\"; do case \" $HANG \" in *\" $a \"*) '" + (dir / "stall-sleep").string() +
                                      "' 300; exit 1 ;; esac; done\nexec '" + real_git->string() + "' \"$@\"\n");
  ScopedEnv path{"PATH", bin.string() + ":" + std::string(std::getenv("PATH"))};
  const GitLimits quick{.read = std::chrono::seconds(1), .change = std::chrono::seconds(2)};

  auto status_with = [&](const std::string& hang) {
    ScopedEnv h{"HANG", hang};
    auto s = git_status(repo, quick);
    return s && *s ? (*s)->to_json().dump() : std::string("no status");
  };
  auto remotes = [&](int ahead) { return Json::array({{{"name", "origin"}, {"url", origin}, {"ahead", ahead}, {"behind", 0}}}); };
  auto status_json = [](uint32_t count, Json branch, Json remotes) {
    return Json{{"has_uncommitted", count > 0}, {"uncommitted_count", count}, {"current_branch", branch}, {"remotes", remotes}}.dump();
  };
  EXPECT_EQ(status_with(""), status_json(1, "main", remotes(1)));
  EXPECT_EQ(status_with("status"), status_json(0, "main", remotes(1)));
  EXPECT_EQ(status_with("branch"), status_json(1, nullptr, remotes(0)));
  EXPECT_EQ(status_with("remote"), status_json(1, "main", Json::array()));
  EXPECT_EQ(status_with("rev-list"), status_json(1, "main", remotes(0)));

  struct Case {
    std::string hang;
    std::function<std::string()> run;
    std::string error;
  };
  auto push_one = [&] { return push_project(repo, "origin", quick).error(); };
  const std::vector<Case> cases = {
      {"add", [&] { return auto_commit_project(repo, quick).error(); }, "git add timed out after 2 s"},
      {"commit", [&] { return auto_commit_project(repo, quick).error(); }, "git commit timed out after 2 s"},
      {"push", push_one, "git push origin timed out after 2 s"},
      {"push", [&] { return push_project_all(repo, quick).value().at(0).error.value_or("pushed"); },
       "git push origin timed out after 2 s"},
      {"remote", push_one, "git remote timed out after 1 s"},
      {"branch", push_one, "git branch timed out after 1 s"},
  };
  for (const auto& c : cases) {
    ScopedEnv h{"HANG", c.hang};
    EXPECT_EQ(c.run(), c.error) << c.hang;
  }

  const auto survivors = processes_mentioning(dir.path().string());
  EXPECT_TRUE(survivors.empty()) << survivors.size() << " left running";
  for (pid_t pid : survivors) ::kill(pid, SIGKILL);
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

TEST_F(GitOps, DeleteProjectFollowsTheTrashSettingAndRemovesNothingElse) {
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

  const fs::path trashed = dir / ".local/share/Trash/files/app";
  for (const bool use_trash : {true, false}) {
    SCOPED_TRACE(use_trash ? "Trash on" : "Trash off");
    fs::remove_all(dir / ".local/share/Trash");
    write_file(fs::path(repo) / "uncommitted.txt", "work in progress");
    Config c;
    c.cleanup.use_trash = use_trash;
    ASSERT_TRUE(c.save());
    ASSERT_TRUE(delete_project(repo));
    EXPECT_FALSE(exists_here(repo));
    EXPECT_EQ(exists_here(trashed / "uncommitted.txt"), use_trash);
    if (use_trash) {
      EXPECT_EQ(test::read_file(trashed / "uncommitted.txt"), "work in progress");
    }
  }
  // Settings that cannot be read mean the Trash: the side that can be undone.
  write_file(fs::path(repo) / "uncommitted.txt", "work in progress");
  fs::remove_all(dir / ".local/share/Trash");
  write_file(dir / ".brimlock/config.toml", "[cleanup\n");
  ASSERT_TRUE(delete_project(repo));
  EXPECT_TRUE(exists_here(trashed));
}

}  // namespace
}  // namespace brimlock
