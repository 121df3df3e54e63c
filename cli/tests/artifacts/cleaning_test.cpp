// Cleaning project artifacts: the estimate, the desktop clean run with its event stream,
// protected paths, the Trash, cancellation between items, and the terminal flow that scans,
// filters by kind and age, and removes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "artifacts/catalogue.h"
#include "deletion/clean_result.h"
#include "artifacts/terminal.h"
#include "artifacts/cleaning.h"
#include "config/config.h"
#include "fixture.h"
#include "util/size_text.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using test::save_use_trash;
using test::Capture;
using test::captured;
using test::exists_here;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// The tests compare whole event texts, so these constants must match the wording of the cleaning
// code letter for letter.
constexpr const char* kNoPath = "Path does not exist";
// The path stands twice because the message names both what was to be deleted and the protected
// path it runs into; for /usr the two are the same.
constexpr const char* kUsrRefusal = "refusing to delete /usr: it is or contains the protected path /usr";


// Used where the order of results is not part of what is tested, such as scan results, groups or
// directory listings. It works on its own copy.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Sets access and modification time together, on a link itself rather than its target. Seconds may
// be negative, for times before 1970. A failed ASSERT leaves only this helper, so the calling test
// carries on.
void set_mtime(const fs::path& p, int64_t seconds) {
  timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Every event as "name payload", in the order emitted.
struct Recorder {
  std::vector<std::string> events;
  // Optional hook, run after the event is stored and still inside the emit call. A test can use it
  // to act in the middle of a clean run, for instance to cancel it.
  std::function<void(std::string_view, const json&)> also;
  // The returned function keeps a pointer to this Recorder, so the Recorder must outlive the run
  // and must not be moved in the meantime.
  EmitFn fn() {
    return [this](std::string_view event, const json& payload) {
      events.push_back(std::string(event) + " " + payload.dump());
      if (also) also(event, payload);
    };
  }
};

// This builder and the two after it fill an ordered JSON object, whose dump keeps insertion order.
// The order of the assignments is therefore part of the expected text.
std::string started(const std::vector<std::string>& paths) {
  json p;
  p["total_items"] = paths.size();
  p["paths"] = paths;
  return "clean-started " + p.dump();
}

std::string progress(size_t index, size_t total, const std::string& path, const char* status, uint64_t bytes = 0,
                     const char* error = nullptr) {
  json p;
  p["current_index"] = index;
  p["total_items"] = total;
  p["current_path"] = path;
  p["status"] = status;
  p["bytes_freed"] = bytes;
  // The error key is present in every progress event and is null when there is none, so receivers
  // can read it without testing for it.
  p["error"] = error ? json(error) : json(nullptr);
  return "clean-progress " + p.dump();
}

// The cancelled flag is only in this event; the result returned by the run does not have it in its
// JSON.
std::string completed(uint64_t items, uint64_t bytes, const std::vector<std::string>& errors, bool cancelled) {
  json p;
  p["items_removed"] = items;
  p["bytes_freed"] = bytes;
  p["errors"] = errors;
  p["cancelled"] = cancelled;
  return "clean-completed " + p.dump();
}

// Points HOME at a temporary directory, so that settings and Trash are the test's own. The member
// order matters: env reads home's path when it is built, and on destruction the variable is
// restored before the directory object goes.
class CleaningTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};  // the Trash must be the one under $HOME
  fs::path trash_files() const { return home / ".local/share/Trash/files"; }
  fs::path trash_info() const { return home / ".local/share/Trash/info"; }

  // Leaves a string and an array open, which is not valid TOML, so that loading the configuration
  // fails.
  void corrupt_config() { write_file(home / ".brimlock/config.toml", "cleanup = [\"unterminated\n"); }
};

// ---------------------------------------------------------------------------------------------

using EstimateCleanup = CleaningTest;

// The total is 1536 + 2 + 5 = 1543 bytes. Two different node_modules folders fall into one group
// of 1538 because grouping goes by the last path component, while the item count stays at three;
// the missing path adds to neither.
TEST_F(EstimateCleanup, SizesExistingPathsAndGroupsThemByFinalName) {
  write_file(home / "p/a/node_modules/big.js", std::string(1536, 'x'));
  write_file(home / "p/b/node_modules/pkg/x.js", "go");
  write_file(home / "p/c/target/out", "hello");
  const auto e = estimate_cleanup({(home / "p/a/node_modules").string(), (home / "p/b/node_modules").string(),
                                   (home / "p/c/target").string(), (home / "p/missing/node_modules").string()});
  EXPECT_EQ(e.total_bytes, 1543u);
  EXPECT_EQ(e.item_count, 3u);
  ASSERT_EQ(e.by_type.size(), 2u);

  const auto j = e.to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The keys are collected by iterating, which shows their order in the output as well as their
  // presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"total_bytes", "total_human", "item_count", "by_type"}));
  EXPECT_EQ(j["total_bytes"], 1543);
  EXPECT_EQ(j["total_human"], "1.51 KB");
  EXPECT_EQ(j["total_human"], format_size(1543));
  EXPECT_EQ(j["item_count"], 3);

  std::vector<std::string> groups;
  for (const auto& g : j["by_type"]) groups.push_back(g.dump());
  // Both sides are sorted because the order of the groups is not fixed.
  EXPECT_EQ(sorted(groups), sorted({R"({"artifact_type":"node_modules","bytes":1538,"human":"1.50 KB"})",
                                    R"({"artifact_type":"target","bytes":5,"human":"5 B"})"}));
  // Estimating changes nothing.
  EXPECT_TRUE(fs::exists(home / "p/a/node_modules/big.js"));
}

TEST_F(EstimateCleanup, FilesCountTheirLengthAndNamesThatAreNotUtf8AreReplaced) {
  // A lone 0xE9 byte is not valid UTF-8. The JSON library refuses to dump such a string by
  // default, so the group name has to carry a replacement character before it gets that far.
  const fs::path latin1 = home / (std::string("caf") + '\xE9');
  write_file(latin1 / "menu.txt", "hi");
  write_file(home / "notes.txt", "abcd");
  const auto e = estimate_cleanup({latin1.string(), (home / "notes.txt").string()});
  EXPECT_EQ(e.total_bytes, 6u);
  EXPECT_EQ(e.item_count, 2u);
  std::vector<std::string> groups;
  for (const auto& g : e.by_type) groups.push_back(g.to_json().dump());
  // The replacement character's three bytes stand in an ordinary literal between two raw ones,
  // since a raw literal would keep the escapes as plain text.
  EXPECT_EQ(sorted(groups), sorted({std::string(R"({"artifact_type":"caf)") + "\xEF\xBF\xBD" + R"(","bytes":2,"human":"2 B"})",
                                    R"({"artifact_type":"notes.txt","bytes":4,"human":"4 B"})"}));
}

// A missing path and an empty one are both passed over without an error, and the group list is an
// empty array rather than null.
TEST_F(EstimateCleanup, NothingThatExistsGivesZeroes) {
  const auto e = estimate_cleanup({(home / "gone").string(), ""});
  EXPECT_EQ(e.to_json().dump(), R"({"total_bytes":0,"total_human":"0 B","item_count":0,"by_type":[]})");
}

// ---------------------------------------------------------------------------------------------

using CleanArtifacts = CleaningTest;

// Sends one list through a real run and a dry run. The list names the same folder twice, which is
// where they differ: the real run removes it once, 7 + 3 + 4 + 1 = 15 bytes in 4 items, while the
// dry run finds it there both times, 7 + 7 + 3 + 4 + 1 = 22 bytes in 5 items.
TEST_F(CleanArtifacts, MixedListReportsEachPathAndTheTotals) {
  struct Outcome {
    const char* status;
    uint64_t bytes;
    const char* error;
  };
  struct Case {
    const char* name;
    bool dry_run;
    std::vector<Outcome> outcomes;  // one per path of the list below
    uint64_t items, bytes;
    // Positions are used instead of paths because the same path stands in the list twice.
    std::vector<size_t> removed;  // indexes into the list
  };
  const std::vector<Case> cases = {
      {"permanent deletion",
       false,
       {{"deleted", 7, nullptr},
        {"skipped", 0, kNoPath},
        {"error", 0, kUsrRefusal},
        {"skipped", 0, kNoPath},  // the first occurrence already removed it
        {"deleted", 3, nullptr},
        {"deleted", 4, nullptr},
        {"deleted", 1, nullptr}},  // a link counts its own length
       4,
       15,
       {0, 4, 5, 6}},
      {"dry run",
       true,
       {{"deleted", 7, nullptr},
        {"skipped", 0, kNoPath},
        {"error", 0, kUsrRefusal},  // refused in a dry run too
        {"deleted", 7, nullptr},
        {"deleted", 3, nullptr},
        {"deleted", 4, nullptr},
        {"deleted", 1, nullptr}},
       5,
       22,
       {0, 3, 4, 5, 6}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = home / "p";
    // The previous case may have deleted part of the tree, so it is rebuilt and both cases start
    // from the same state.
    fs::remove_all(p);
    write_file(p / "a/node_modules/index.js", "hello");
    write_file(p / "a/node_modules/nested/x.js", "go");
    write_file(p / "a/keep.txt", "keep");
    write_file(p / "b/target/out", "abc");
    write_file(p / "b/src.rs", "fn");
    write_file(p / "notes.txt", "abcd");
    // The link's target is the relative text "b", one character long, which is where the single
    // byte counted for the link comes from.
    fs::create_directory_symlink("b", p / "link");
    // Turns the Trash off, so a successful run deletes for good and the last check can require
    // that no Trash folder was made.
    save_use_trash(false);

    const std::vector<std::string> paths = {(p / "a/node_modules").string(), (p / "missing").string(), "/usr",
                                            (p / "a/node_modules").string(), (p / "b/target").string(),
                                            (p / "notes.txt").string(),      (p / "link").string()};
    Recorder rec;
    const auto result = clean_artifacts(paths, {.dry_run = c.dry_run, .pause = 0ms}, rec.fn());

    std::vector<std::string> expected = {started(paths)};
    // Each path gives two events, "deleting" and then its outcome. The first comes even for a path
    // that turns out to be missing or refused.
    for (size_t i = 0; i < paths.size(); ++i) {
      expected.push_back(progress(i, paths.size(), paths[i], "deleting"));
      const auto& o = c.outcomes[i];
      expected.push_back(progress(i, paths.size(), paths[i], o.status, o.bytes, o.error));
    }
    // In the result and the final event the error carries the path in front; the progress event
    // holds only the reason, as its path is in a field of its own.
    const std::vector<std::string> errors = {std::string("/usr: ") + kUsrRefusal};
    expected.push_back(completed(c.items, c.bytes, errors, false));
    EXPECT_EQ(rec.events, expected);

    std::vector<std::string> removed;
    for (size_t i : c.removed) removed.push_back(paths[i]);
    EXPECT_EQ(result.items_removed, c.items);
    EXPECT_EQ(result.bytes_freed, c.bytes);
    EXPECT_EQ(result.errors, errors);
    // Holds the paths as they were passed in and in list order; in the dry run the repeated folder
    // is therefore listed twice.
    EXPECT_EQ(result.removed_paths, removed);

    // What was removed, and what was left around it (a link is removed, never its target).
    const bool gone = !c.dry_run;
    EXPECT_EQ(exists_here(p / "a/node_modules"), !gone);
    EXPECT_EQ(exists_here(p / "b/target"), !gone);
    EXPECT_EQ(exists_here(p / "notes.txt"), !gone);
    EXPECT_EQ(exists_here(p / "link"), !gone);
    EXPECT_EQ(read_file(p / "a/keep.txt"), "keep");
    EXPECT_EQ(read_file(p / "b/src.rs"), "fn");
    EXPECT_TRUE(fs::exists("/usr/bin"));
    // Neither mode may touch the Trash: one deletes outright, the other removes nothing.
    EXPECT_FALSE(fs::exists(trash_files()));
  }
}

// Even a run with nothing to do sends its started and completed events, so a listener waiting for
// the end is not left hanging. An empty path is one item, reported as skipped and not as an error.
TEST_F(CleanArtifacts, EmptyListAndEmptyPath) {
  Recorder rec;
  auto result = clean_artifacts({}, {.pause = 0ms}, rec.fn());
  EXPECT_EQ(rec.events, (std::vector<std::string>{started({}), completed(0, 0, {}, false)}));
  EXPECT_EQ(result.to_json().dump(), R"({"items_removed":0,"bytes_freed":0,"errors":[],"removed_paths":[]})");

  Recorder rec2;
  result = clean_artifacts({""}, {.pause = 0ms}, rec2.fn());
  EXPECT_EQ(rec2.events, (std::vector<std::string>{started({""}), progress(0, 1, "", "deleting"),
                                                   progress(0, 1, "", "skipped", 0, kNoPath),
                                                   completed(0, 0, {}, false)}));
  EXPECT_EQ(result.to_json().dump(), R"({"items_removed":0,"bytes_freed":0,"errors":[],"removed_paths":[]})");
}

// A scan reports a name that is not valid UTF-8 with U+FFFD in its place; that text names
// nothing on disk. Cleaning it must say so, in both modes, and leave the real folder alone.
TEST_F(CleanArtifacts, ANameThatWasNotUtf8IsAnErrorNotASilentSkip) {
  const fs::path real = home / (std::string("caf") + '\xE9') / "node_modules";
  write_file(real / "x.js", "hello");
  const std::string shown = (home / "caf").string() + "\xEF\xBF\xBD/node_modules";
  // This message already names the path, so unlike the /usr refusal it goes into the error list
  // without a path in front.
  const std::string why = "cannot clean " + shown + ": the name is not valid UTF-8 and cannot be addressed";
  for (bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "real run");
    Recorder rec;
    const auto result = clean_artifacts({shown}, {.dry_run = dry, .pause = 0ms}, rec.fn());
    EXPECT_EQ(result.errors, std::vector<std::string>{why});
    EXPECT_EQ(result.items_removed, 0u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{started({shown}), progress(0, 1, shown, "deleting"),
                                                    progress(0, 1, shown, "error", 0, why.c_str()),
                                                    completed(0, 0, std::vector<std::string>{why}, false)}));
    EXPECT_EQ(read_file(real / "x.js"), "hello");
  }
}

// With the setting on, a run sends the same events and totals as a permanent one; only where the
// items end up differs.
TEST_F(CleanArtifacts, TrashSettingMovesItemsIntoTheHomeTrash) {
  write_file(home / "a/node_modules/index.js", "hello");
  write_file(home / "b/node_modules/index.js", "go");
  save_use_trash(true);
  const std::vector<std::string> paths = {(home / "a/node_modules").string(), (home / "b/node_modules").string()};
  Recorder rec;
  const auto result = clean_artifacts(paths, {.pause = 0ms}, rec.fn());

  EXPECT_EQ(rec.events, (std::vector<std::string>{
                            started(paths), progress(0, 2, paths[0], "deleting"),
                            progress(0, 2, paths[0], "deleted", 5), progress(1, 2, paths[1], "deleting"),
                            progress(1, 2, paths[1], "deleted", 2), completed(2, 7, {}, false)}));
  EXPECT_EQ(result.removed_paths, paths);
  EXPECT_FALSE(exists_here(home / "a/node_modules"));
  EXPECT_FALSE(exists_here(home / "b/node_modules"));
  // Only the listed folder moves; the project folder around it stays.
  EXPECT_TRUE(fs::is_directory(home / "a"));

  // Both folders share a name, so the Trash must keep them apart; each keeps its contents and
  // an info file naming where it came from.
  std::vector<std::string> contents, origins;
  for (const auto& item : fs::directory_iterator(trash_files())) contents.push_back(read_file(item.path() / "index.js"));
  for (const auto& info : fs::directory_iterator(trash_info())) {
    const auto text = read_file(info.path());
    for (const auto& p : paths) {
      // The newlines on both sides make this a match of one whole line, so a path that merely
      // begins with another one is not taken for it.
      if (text.find("\nPath=" + p + "\n") != std::string::npos) origins.push_back(p);
    }
  }
  EXPECT_EQ(sorted(contents), sorted({"hello", "go"}));
  EXPECT_EQ(sorted(origins), sorted(paths));
}

// When the settings cannot be read, the run picks the choice that can be undone. Falling back to
// permanent deletion would destroy files that the unreadable setting may have meant to keep
// recoverable.
TEST_F(CleanArtifacts, UnloadableConfigurationFallsBackToTheTrash) {
  write_file(home / "a/node_modules/index.js", "hello");
  corrupt_config();
  // Confirms the precondition. If the broken file loaded after all, the test would show only an
  // ordinary setting and not the fallback.
  ASSERT_FALSE(Config::load());
  Recorder rec;
  const auto result = clean_artifacts({(home / "a/node_modules").string()}, {.pause = 0ms}, rec.fn());
  EXPECT_EQ(result.items_removed, 1u);
  EXPECT_EQ(result.bytes_freed, 5u);
  EXPECT_FALSE(exists_here(home / "a/node_modules"));
  EXPECT_EQ(read_file(trash_files() / "node_modules/index.js"), "hello");
}

// Cancels from inside a run, right after the second item is done. That item stays counted, the
// third is not even announced, and the final event has its cancelled flag set with 5 + 2 = 7 bytes
// freed.
TEST_F(CleanArtifacts, CancellingStopsBeforeTheNextItemAndOnlyThatRun) {
  save_use_trash(false);
  const std::vector<std::string> contents = {"hello", "go", "abc", "abcd", "x"};
  std::vector<std::string> paths;
  for (size_t i = 0; i < contents.size(); ++i) {
    const fs::path d = home / ("p" + std::to_string(i)) / "node_modules";
    write_file(d / "f", contents[i]);
    paths.push_back(d.string());
  }

  Recorder rec;
  std::vector<bool> seen;  // is_cleanup_cancelled just before and just after the cancel
  rec.also = [&](std::string_view event, const json& p) {
    // Waits for the outcome event of index 1 rather than its "deleting" event, so the cancel falls
    // between two items.
    if (event == "clean-progress" && p["current_index"] == 1 && p["status"] == "deleted") {
      seen.push_back(is_cleanup_cancelled());
      cancel_cleanup();
      seen.push_back(is_cleanup_cancelled());
    }
  };
  const auto result = clean_artifacts(paths, {.pause = 0ms}, rec.fn());
  EXPECT_EQ(rec.events, (std::vector<std::string>{
                            started(paths), progress(0, 5, paths[0], "deleting"),
                            progress(0, 5, paths[0], "deleted", 5), progress(1, 5, paths[1], "deleting"),
                            progress(1, 5, paths[1], "deleted", 2), completed(2, 7, {}, true)}));
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(result.items_removed, 2u);
  EXPECT_EQ(result.bytes_freed, 7u);
  EXPECT_EQ(result.removed_paths, (std::vector<std::string>{paths[0], paths[1]}));
  EXPECT_FALSE(exists_here(paths[0]));
  EXPECT_FALSE(exists_here(paths[1]));
  for (size_t i = 2; i < paths.size(); ++i) EXPECT_EQ(read_file(fs::path(paths[i]) / "f"), contents[i]);
  // The state outlives the cancelled run and clears only when another run begins, as the end of
  // this test shows.
  EXPECT_TRUE(is_cleanup_cancelled());

  // The next run takes a new number, so the earlier cancellation does not touch it.
  Recorder next;
  std::vector<bool> during;
  next.also = [&](std::string_view, const json&) { during.push_back(is_cleanup_cancelled()); };
  const auto again = clean_artifacts({paths[2]}, {.pause = 0ms}, next.fn());
  EXPECT_EQ(next.events.back(), completed(1, 3, {}, false));
  // A run over one path emits four events: started, deleting, deleted and completed. Each of them
  // must already see the cancelled state as cleared.
  EXPECT_EQ(during, std::vector<bool>(4, false));
  EXPECT_EQ(again.removed_paths, std::vector<std::string>{paths[2]});
  EXPECT_FALSE(exists_here(paths[2]));
  EXPECT_FALSE(is_cleanup_cancelled());
}

// A cancel that arrives while nothing is running must not be saved up. Otherwise a late click
// after one run had finished would stop the next one before its first item.
TEST_F(CleanArtifacts, CancelWithNoRunGoingDoesNotCancelTheNextRun) {
  save_use_trash(false);
  write_file(home / "a/node_modules/f", "hello");
  write_file(home / "b/target/f", "go");
  const std::vector<std::string> paths = {(home / "a/node_modules").string(), (home / "b/target").string()};

  cancel_cleanup();
  Recorder rec;
  std::vector<bool> during;
  rec.also = [&](std::string_view, const json&) { during.push_back(is_cleanup_cancelled()); };
  const auto result = clean_artifacts(paths, {.pause = 0ms}, rec.fn());
  EXPECT_EQ(rec.events, (std::vector<std::string>{
                            started(paths), progress(0, 2, paths[0], "deleting"),
                            progress(0, 2, paths[0], "deleted", 5), progress(1, 2, paths[1], "deleting"),
                            progress(1, 2, paths[1], "deleted", 2), completed(2, 7, {}, false)}));
  // Two paths give 1 + 2 * 2 + 1 = 6 events, so the state is checked from the started event to the
  // completed one.
  EXPECT_EQ(during, std::vector<bool>(6, false));
  EXPECT_EQ(result.items_removed, 2u);
  EXPECT_FALSE(exists_here(paths[0]));
  EXPECT_FALSE(exists_here(paths[1]));
  EXPECT_TRUE(fs::is_directory(home / "a"));
}

// ---------------------------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Splits at newlines without counting a final newline as an extra empty line: "a\nb\n" gives two
  // entries. Empty lines in the middle are kept, and a last line without a newline is still
  // returned.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Adds a project folder to scan and captured output. The folder lies inside the temporary home, so
// settings can refer to it as ~/dev.
class CleanDevArtifacts : public CleaningTest {
 protected:
  fs::path root = home / "dev";
  // These collect everything written during a test, across several runs. A test that compares the
  // output of single cases makes its own pair.
  Capture out, err;
  TerminalStreams streams() const { return {out.get(), err.get()}; }

  // Permanent deletion with all other options at their defaults, so the tests set only what they
  // are about.
  static CacheCleanOptions permanent() {
    CacheCleanOptions o;
    o.use_trash = false;
    return o;
  }
};

// Builds one of each kind and checks that a filter takes its own and leaves the rest. The two
// target folders matter most: the rust filter must take the one beside Cargo.toml and leave the
// one beside pom.xml.
TEST_F(CleanDevArtifacts, FilterSelectsTheKindsToRemove) {
  struct Artifact {
    const char* dir;
    const char* content;
  };
  const std::vector<Artifact> artifacts = {
      {"web/node_modules", "hello"},  // NodeModules
      {"py/.venv", "go"},             // PythonVenv
      {"py/__pycache__", "abc"},      // PythonCache
      {"rs/target", "abcd"},          // RustTarget (Cargo.toml)
      {"mvn/target", "123456"},       // MavenTarget (pom.xml)
      {"gr/build", "1234567"},        // GradleBuild
  };
  struct Case {
    const char* name;
    DevArtifactFilter filter;
    std::vector<size_t> removed;
    // Not enough to tell the filters apart by itself, since node_modules gives 5 and python gives
    // 2 + 3 = 5. The list of removed folders separates them.
    uint64_t bytes;
  };
  const std::vector<Case> cases = {
      {"node_modules", DevArtifactFilter::NodeModules, {0}, 5},
      {"python", DevArtifactFilter::Python, {1, 2}, 5},
      {"rust", DevArtifactFilter::Rust, {3}, 4},
      {"all", DevArtifactFilter::All, {0, 1, 2, 3, 4, 5}, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each filter starts from the full set again, since the case before it has removed some of the
    // folders.
    fs::remove_all(root);
    write_file(root / "rs/Cargo.toml", "[package]");
    // Files that mark the project stay empty or lie outside the removed folders, so they do not
    // change the byte counts.
    write_file(root / "gr/build.gradle", "");
    write_file(root / "mvn/pom.xml", "<project/>");
    write_file(root / ".cache/node_modules/f", "hidden");  // hidden folders are never entered
    for (const auto& a : artifacts) write_file(root / a.dir / "f", a.content);
    // Empty, so the virtual environment still counts as the 2 bytes of its other file.
    write_file(root / "py/.venv/pyvenv.cfg", "");

    const auto result = clean_dev_artifacts(root.string(), c.filter, permanent(), streams());
    std::vector<std::string> expected;
    for (size_t i : c.removed) expected.push_back((root / artifacts[i].dir).string());
    EXPECT_EQ(sorted(result.removed_paths), sorted(expected));
    EXPECT_EQ(result.items_removed, c.removed.size());
    EXPECT_EQ(result.bytes_freed, c.bytes);
    EXPECT_TRUE(result.errors.empty());
    for (size_t i = 0; i < artifacts.size(); ++i) {
      const bool removed = std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end();
      EXPECT_EQ(exists_here(root / artifacts[i].dir), !removed) << artifacts[i].dir;
    }
    EXPECT_EQ(read_file(root / "rs/Cargo.toml"), "[package]");
    EXPECT_EQ(read_file(root / ".cache/node_modules/f"), "hidden");
  }
}

// The ages of 31 and 29 days lie on either side of the 30-day limit with a day to spare, so the
// time the test takes cannot tip the result. A folder without a usable time is kept when a minimum
// is set, as its age is unknown, but is removed when there is none.
TEST_F(CleanDevArtifacts, MinimumAgeKeepsRecentAndUndatedArtifacts) {
  const int64_t now = std::time(nullptr);
  const int64_t day = 86400;
  struct Case {
    const char* name;
    std::optional<uint32_t> min_age_days;
    std::vector<std::string> removed;
  };
  const std::vector<Case> cases = {
      {"30 days", 30, {"old"}},
      {"no minimum", std::nullopt, {"old", "new", "undated"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    write_file(root / "old/node_modules/f", "hello");
    write_file(root / "new/node_modules/f", "go");
    write_file(root / "undated/node_modules/f", "abc");
    // The times are set after the files are written, because creating a file in a folder updates
    // that folder's modification time.
    set_mtime(root / "old/node_modules", now - 31 * day);
    set_mtime(root / "new/node_modules", now - 29 * day);
    set_mtime(root / "undated/node_modules", -100);  // before the epoch: no usable time

    auto opts = permanent();
    opts.min_age_days = c.min_age_days;
    const auto result = clean_dev_artifacts(root.string(), DevArtifactFilter::All, opts, streams());
    std::vector<std::string> expected;
    uint64_t bytes = 0;
    for (const auto& name : c.removed) {
      expected.push_back((root / name / "node_modules").string());
      // The same sizes as the contents written above: 5 for "hello", 2 for "go" and 3 for "abc",
      // so with no minimum the sum is 10.
      bytes += name == "old" ? 5 : name == "new" ? 2 : 3;
    }
    EXPECT_EQ(sorted(result.removed_paths), sorted(expected));
    EXPECT_EQ(result.bytes_freed, bytes);
    for (const char* name : {"old", "new", "undated"}) {
      const bool removed = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
      EXPECT_EQ(exists_here(root / name / "node_modules"), !removed) << name;
    }
  }
}

// A dry run must report the same paths, count and 1536 + 2 = 1538 bytes as a removal, while both
// folders stay. The lines depend on the verbose option, and their label on the dry run.
TEST_F(CleanDevArtifacts, VerboseLinesDryRunAndRemoval) {
  struct Case {
    const char* name;
    bool dry_run;
    bool verbose;
    const char* label;  // nullptr: no lines
  };
  const std::vector<Case> cases = {
      {"dry run, verbose", true, true, "[DRY RUN]"},
      {"removal, verbose", false, true, "Removing"},
      {"removal, quiet", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    write_file(root / "web/node_modules/big.js", std::string(1536, 'x'));
    write_file(root / "rs/Cargo.toml", "");
    write_file(root / "rs/target/out", "go");
    const auto nm = (root / "web/node_modules").string();
    const auto target = (root / "rs/target").string();

    // Fresh for each case, as the shared pair would still hold the lines of the case before.
    Capture o, e;
    auto opts = permanent();
    opts.dry_run = c.dry_run;
    opts.verbose = c.verbose;
    const auto result = clean_dev_artifacts(root.string(), DevArtifactFilter::All, opts, {o.get(), e.get()});

    EXPECT_EQ(sorted(result.removed_paths), sorted({nm, target}));
    EXPECT_EQ(result.items_removed, 2u);
    EXPECT_EQ(result.bytes_freed, 1538u);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(exists_here(nm), c.dry_run);
    EXPECT_EQ(exists_here(target), c.dry_run);
    EXPECT_TRUE(fs::exists(root / "rs/Cargo.toml"));

    // Not a terminal, so no colour codes around the label.
    std::vector<std::string> expected;
    if (c.label) {
      // The sizes use the terminal format, so 1536 bytes reads "1.5 kiB" here where the desktop
      // estimate would write "1.50 KB".
      expected = {std::string(c.label) + " " + nm + " (1.5 kiB)", std::string(c.label) + " " + target + " (2 B)"};
    }
    EXPECT_EQ(sorted(lines_of(o.text())), sorted(expected));
    // The closing message goes to the error stream in all three cases, the quiet one included,
    // which leaves the output stream to the item lines.
    EXPECT_NE(e.text().find("Done"), std::string::npos) << e.text();
  }
}

// Once because no artifact is of the chosen kind, once because the only one is too young. Both
// runs return empty results and, even with verbose on, leave out the closing message that a run
// with items writes.
TEST_F(CleanDevArtifacts, NothingChosenWritesNothing) {
  write_file(root / "web/node_modules/f", "hello");
  auto opts = permanent();
  opts.verbose = true;
  auto result = clean_dev_artifacts(root.string(), DevArtifactFilter::Rust, opts, streams());
  EXPECT_EQ(result.to_json().dump(), R"({"items_removed":0,"bytes_freed":0,"errors":[],"removed_paths":[]})");

  opts.min_age_days = 30;  // the folder was just made
  result = clean_dev_artifacts(root.string(), DevArtifactFilter::All, opts, streams());
  EXPECT_EQ(result.items_removed, 0u);
  EXPECT_TRUE(result.removed_paths.empty());

  // The two runs share these captures, so one check at the end covers both.
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(read_file(root / "web/node_modules/f"), "hello");
}

// An excluded folder protects what lies beneath it: keep is named in the settings and its
// node_modules survives. If the settings cannot be loaded the run goes ahead without them, so both
// folders are removed, 5 + 2 = 7 bytes.
TEST_F(CleanDevArtifacts, ConfiguredExclusionsAreLeftAlone) {
  struct Case {
    const char* name;
    bool corrupt;  // an unloadable configuration means no exclusions
    bool kept_survives;
  };
  for (const auto& c : {Case{"excluded by the settings", false, true}, Case{"unloadable settings", true, false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    write_file(root / "keep/node_modules/f", "hello");
    write_file(root / "go/node_modules/f", "go");
    if (c.corrupt) {
      corrupt_config();
    } else {
      Config cfg;
      // Written with a tilde, so this also shows that the entry is expanded to the home directory
      // before it is compared with the scanned paths.
      cfg.excluded_dirs = {"~/dev/keep"};
      ASSERT_TRUE(cfg.save());
    }
    const auto result = clean_dev_artifacts(root.string(), DevArtifactFilter::All, permanent(), streams());
    EXPECT_FALSE(exists_here(root / "go/node_modules"));
    EXPECT_EQ(exists_here(root / "keep/node_modules"), c.kept_survives);
    EXPECT_EQ(result.items_removed, c.kept_survives ? 1u : 2u);
    EXPECT_EQ(result.bytes_freed, c.kept_survives ? 2u : 7u);
  }
}

// The option alone decides here: it is set on the call and no settings file is written. The freed
// bytes are counted as for a permanent removal, although the content still exists in the Trash.
TEST_F(CleanDevArtifacts, TrashOptionMovesIntoTheHomeTrash) {
  write_file(root / "web/node_modules/f", "hello");
  CacheCleanOptions opts;
  opts.use_trash = true;
  const auto result = clean_dev_artifacts(root.string(), DevArtifactFilter::NodeModules, opts, streams());
  EXPECT_EQ(result.removed_paths, std::vector<std::string>{(root / "web/node_modules").string()});
  EXPECT_EQ(result.bytes_freed, 5u);
  EXPECT_FALSE(exists_here(root / "web/node_modules"));
  EXPECT_EQ(read_file(trash_files() / "node_modules/f"), "hello");
}

TEST_F(CleanDevArtifacts, RefusedRemovalIsListedAndTheRunGoesOn) {
  // The home folder itself is protected; here it is named like an artifact, so the scan finds it.
  TempDir base;
  const fs::path user_home = base / "u/node_modules";
  write_file(user_home / "pkg/index.js", "hello");
  write_file(base / "p/target/out", "go");
  write_file(base / "p/Cargo.toml", "");
  // Replaces the HOME set by the fixture for the rest of this test. It is destroyed before base,
  // so the variable is back to the fixture's value before the temporary folder object goes.
  ScopedEnv as_home{"HOME", user_home.string()};
  // The refusal speaks of the path with its links resolved, so the expected text needs that form
  // too; the two differ when the temporary directory is reached through a link.
  const std::string real = fs::canonical(user_home).string();

  // A dry run checks nothing: both count as removed and both stay.
  auto dry = permanent();
  // Unlike the desktop dry run, which reports the /usr refusal, this one counts the protected
  // folder as removable: 5 + 2 = 7 bytes. It runs before the real removal because that takes the
  // target folder away.
  dry.dry_run = true;
  const auto counted = clean_dev_artifacts(base.path().string(), DevArtifactFilter::All, dry, streams());
  EXPECT_TRUE(counted.errors.empty());
  EXPECT_EQ(sorted(counted.removed_paths), sorted({user_home.string(), (base / "p/target").string()}));
  EXPECT_EQ(counted.bytes_freed, 7u);
  EXPECT_TRUE(exists_here(base / "p/target"));

  const auto result = clean_dev_artifacts(base.path().string(), DevArtifactFilter::All, permanent(), streams());
  // The prefix uses the path as the scan found it, and the reason after it uses the resolved path
  // twice.
  EXPECT_EQ(result.errors, std::vector<std::string>{"Failed to remove " + user_home.string() + ": refusing to delete " +
                                                    real + ": it is or contains the protected path " + real});
  // The refusal is recorded and the remaining artifact is still removed; only that one enters the
  // list and the totals.
  EXPECT_EQ(result.removed_paths, std::vector<std::string>{(base / "p/target").string()});
  EXPECT_EQ(result.items_removed, 1u);
  EXPECT_EQ(result.bytes_freed, 2u);
  EXPECT_EQ(read_file(user_home / "pkg/index.js"), "hello");
  EXPECT_FALSE(exists_here(base / "p/target"));
}

}  // namespace
}  // namespace brimlock
