// Through the built executable: project deletion follows the Trash setting, project folders
// never overlap, and the User Cache leaves the folders other screens list to them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/invoke_fixture.h"
#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::make_dir;
using test::read_file;
using test::write_file;

using OwnersInvoke = test::InvokeTest;

// Both rounds delete the same project, written anew each time, and differ only in use_trash. The
// project must be gone from its place either way.
TEST_F(OwnersInvoke, DeleteProjectGoesWhereTheTrashSettingSays) {
  for (const bool use_trash : {true, false}) {
    SCOPED_TRACE(use_trash ? "Trash on" : "Trash off");
    // Without this the copy trashed in the first round would still be there in the second, where
    // the last check expects none.
    fs::remove_all(home / ".local/share/Trash");
    write_file(home / ".brimlock/config.toml", std::string("[cleanup]\nuse_trash = ") + (use_trash ? "true" : "false") + "\n");
    write_file(home / "code/app/work.txt", "unsaved");
    const auto r = run({"delete_project", Json{{"path", h + "/code/app"}}.dump()});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "null\n");
    EXPECT_FALSE(fs::exists(home / "code/app"));
    EXPECT_EQ(fs::exists(home / ".local/share/Trash/files/app/work.txt"), use_trash);
  }
}

// The steps share one home and build on each other, so their order matters. Each dirs is the whole
// list expected after its step, and a refused step repeats the list before it.
TEST_F(OwnersInvoke, AddProjectDirRefusesFilesAndNestedFoldersAndAParentReplaces) {
  make_dir(home / "code/api");
  make_dir(home / "code/web");
  write_file(home / "code/package.json", "{}");
  struct Step {
    std::string path;
    int exit_code;
    std::string error;  // the first line on stderr
    std::vector<std::string> dirs;
  };
  const std::vector<Step> steps = {
      {"~/code/package.json", 1, "Path is not a directory", {}},
      {"~/code/api", 0, "", {"~/code/api"}},
      {"~/code/web", 0, "", {"~/code/api", "~/code/web"}},
      {"~/code", 0, "", {"~/code"}},
      {"~/code/web", 1, "~/code already includes ~/code/web", {"~/code"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.path);
    const auto r = run({"add_project_dir", Json{{"path", s.path}}.dump()});
    EXPECT_EQ(r.exit_code, s.exit_code) << r.stderr_text;
    if (!s.error.empty()) {
      // With no newline in the text, find gives npos and substr keeps all of it.
      EXPECT_EQ(r.stderr_text.substr(0, r.stderr_text.find('\n')), s.error);
    }
    if (s.path == "~/code" && r.exit_code == 0) {
      // Two plain strings in braces become a JSON array; nlohmann builds an object only if every
      // element is itself a pair starting with a string.
      EXPECT_EQ(Json::parse(r.stdout_text)["replaced_dirs"], Json({"~/code/api", "~/code/web"}));
    }
    // A separate process reads the list back, so it must have been stored and not just answered.
    const auto view = Json::parse(run({"get_config"}).stdout_text);
    std::vector<std::string> dirs;
    for (const auto& d : view["project_dirs"]) dirs.push_back(d["path"]);
    EXPECT_EQ(dirs, s.dirs);
  }
}

// All four folders get 2 MiB, so size cannot explain why three of them are missing from the
// result.
TEST_F(OwnersInvoke, UserCacheListsNoFolderAnotherScreenLists) {
  const uint64_t mib = 1024 * 1024;
  write_file(home / ".cache/pip/http/a", std::string(2 * mib, 'p'));
  write_file(home / ".cache/huggingface/hub/models--org--m/blobs/b", std::string(2 * mib, 'h'));
  write_file(home / ".cache/google-chrome/Default/Cache/c", std::string(2 * mib, 'c'));
  write_file(home / ".cache/thumbnails/large/t", std::string(2 * mib, 't'));
  const auto scan = run({"scan_system"});
  ASSERT_EQ(scan.exit_code, 0) << scan.stderr_text;
  const Json answer = Json::parse(scan.stdout_text);
  std::vector<std::string> user_cache;
  for (const auto& c : answer["categories"]) {
    if (c["category"] != "user_cache") continue;
    for (const auto& p : c["paths"]) user_cache.push_back(p["path"]);
  }
  // The comparison is with the full list, so it fails on an extra folder and also when there is no
  // user_cache category at all, which leaves the vector empty.
  EXPECT_EQ(user_cache, std::vector<std::string>{h + "/.cache/thumbnails"});
}

}  // namespace
}  // namespace brimlock
