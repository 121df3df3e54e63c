// The terminal subcommands through the executable on a fixture home: what each command line
// answers, scan and clean end to end, Ctrl-C in the middle of a clean, JSON equal to the
// command's answer, and no colour for pipes or NO_COLOR.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "util/process.h"

namespace brimlock::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Runs the executable's subcommands as a user would, against a small project tree in a temporary
// home, and checks exit status, output text and what is left on disk. SetUp builds the tree anew
// for each test; options() fixes the environment, run() starts the child and hands back its
// output, and the tests compare that with paths built from h. Output goes to a pipe unless a test
// arranges a terminal, so a clean without --yes counts as not interactive. Within a test the runs
// share one home, so their order matters: dry runs and refusals come before the clean that removes
// what they looked at.
class Terminal : public ::testing::Test {
 protected:
  TempDir home;
  // Canonical, because expected texts are compared with printed paths: if the temporary directory
  // is reached through a link, the two could differ. It reads home and so must be declared after
  // it.
  std::string h = fs::canonical(home.path()).string();

  // Leaves two artifacts for the tests to tell apart: web/node_modules with 3000 bytes, just
  // written, and rs/target with 9000 bytes, 60 days old. The sources beside them must survive
  // every clean.
  void SetUp() override {
    write_file(home / "code/web/package.json", "{}");
    write_file(home / "code/web/node_modules/left-pad/index.js", std::string(3000, 'n'));
    write_file(home / "code/rs/Cargo.toml", "[package]\n");
    write_file(home / "code/rs/target/debug/app", std::string(9000, 'r'));
    write_file(home / "code/rs/src/main.rs", "fn main() {}\n");
    const auto old = std::chrono::file_clock::now() - std::chrono::days(60);
    // Has to come after the files are written, since creating an entry in target would renew its
    // time. Only the folder is aged; target/debug/app keeps today's time, and --older-than 30d is
    // still expected to select the folder.
    fs::last_write_time(home / "code/rs/target", old);
  }

  // Builds the child's environment: the fixture home, the linux platform, and nullopt for
  // variables of the developer's own session that would move the data folders or switch colours
  // off.
  ProcessOptions options(std::vector<std::pair<std::string, std::optional<std::string>>> extra = {}) {
    ProcessOptions o;
    o.env = {{"HOME", h}, {"BRIMLOCK_PLATFORM", "linux"}, {"XDG_DATA_HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt},
             {"XDG_CONFIG_HOME", std::nullopt}, {"NO_COLOR", std::nullopt}};
    // Extra entries go to the end, after the defaults. A test that sets a name already in the list
    // counts on the later entry taking effect.
    o.env.insert(o.env.end(), extra.begin(), extra.end());
    o.timeout = std::chrono::seconds(60);
    return o;
  }

  // Puts the executable in front of args. If the child cannot be run, the test is marked failed
  // but goes on with an empty output, so a caller that parses the output should assert on the exit
  // code first.
  ProcessOutput run(std::vector<std::string> args, ProcessOptions o) {
    args.insert(args.begin(), BRIMLOCK_BIN);
    auto r = run_process(args, o);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ProcessOutput{});
  }
  ProcessOutput run(std::vector<std::string> args) { return run(std::move(args), options()); }

  // Without a newline find gives npos and substr returns the whole text, so one unfinished line
  // and an empty string both work.
  static std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }
};

TEST_F(Terminal, EachCommandLineAnswersItsStatusAndFirstLine) {
  const std::string code = h + "/code";
  // An empty first_stdout demands that nothing, or an empty line, came first on stdout. An empty
  // first_stderr means that stderr is not looked at, as in the serve row, where only the status
  // counts.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_stdout;
    std::string first_stderr;
  };
  // The header's spacing follows the rows listed. With --min-size 4K the limit is 4096 bytes, so
  // the 3000 bytes of node_modules drop out, the 9000 of target stay, and the AGE column is as
  // narrow as with --type rust. Node and python with --older-than 30d find nothing, as
  // node_modules is new, and that is still status 0. A missing folder beside a good one gives the
  // table and status 1; a command line that cannot be accepted gives 2.
  const Case cases[] = {
      {{"scan", code}, 0, "KIND                     SIZE    AGE  PATH", ""},
      {{"scan", code, "--type", "rust"}, 0, "KIND                     SIZE  AGE  PATH", ""},
      {{"scan", code, "--type", "node,python", "--older-than", "30d"}, 0, "No artifacts found in 1 folder.", ""},
      {{"scan", code, "--min-size", "4K"}, 0, "KIND                     SIZE  AGE  PATH", ""},
      {{"scan", code, "/no/such/dir"}, 1, "KIND                     SIZE    AGE  PATH", "brimlock: /no/such/dir: no such folder"},
      {{"scan", code + "/rs/Cargo.toml"}, 1, "", "brimlock: " + code + "/rs/Cargo.toml: not a folder"},
      {{"scan", code, "--older-than", "month"}, 2, "",
       "brimlock: --older-than: expected a number of days like 30d, not \"month\" (see brimlock --help)"},
      {{"scan", code, "--min-size", "12Q"}, 2, "",
       "brimlock: --min-size: expected a size like 100M, 2G or 512KiB, not \"12Q\" (see brimlock --help)"},
      {{"scan", code, "--type", "cobol"}, 2, "",
       "brimlock: --type: unknown kind \"cobol\"; expected one of cmake, cocoapods, custom, dart, dotnet, elixir, "
       "elm, erlang, go, godot, haskell, java, jupyter, kotlin, meson, node, ocaml, other, php, pixi, python, ruby, "
       "rust, scala, serverless, swift, terraform, unity, unreal, web, xcode, zig (see brimlock --help)"},
      {{"scan"}, 1, "", "brimlock: no project folders configured: name folders to scan, e.g. brimlock scan ~/code"},
      {{"scan", "--frobnicate"}, 2, "", "brimlock: The following argument was not expected: --frobnicate (see brimlock --help)"},
      {{"frobnicate"}, 2, "", "brimlock: The following argument was not expected: frobnicate (see brimlock --help)"},
      {{"clean", "/no/such/dir", "--yes"}, 1, "", "brimlock: /no/such/dir: no such folder"},
      {{"scna", code}, 2, "",
       "brimlock: The following arguments were not expected: " + code + " scna (did you mean scan?) (see brimlock --help)"},
      {{"cahces"}, 2, "",
       "brimlock: The following argument was not expected: cahces (did you mean caches?) (see brimlock --help)"},
      {{"serve", "--port", "99999"}, 2, "", ""},
      {{"clean", code}, 2, "KIND                     SIZE    AGE  PATH",
       "brimlock: refusing to delete without --yes when not interactive"},
      {{"invoke"}, 2, "", "brimlock: invoke needs a command name, or --list (see brimlock invoke --help)"},
      {{"invoke", "scan_pth"}, 2, "",
       "Unknown command: scan_pth (did you mean scan_path?); brimlock invoke --list shows every command"},
      {{"invoke", "get_config", "{\"a\":"}, 2, "", "Invalid JSON arguments: unexpected end of input at position 6"},
      {{"invoke", "--list"}, 0, "add_excluded_dir                main  path", ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.stderr_text;
    EXPECT_EQ(first_line(r.stdout_text), c.first_stdout);
    if (!c.first_stderr.empty()) {
      EXPECT_EQ(first_line(r.stderr_text), c.first_stderr);
    }
  }
  // The nothing-found case and the refusals touched nothing.
  EXPECT_TRUE(fs::exists(home / "code/rs/target/debug/app"));
  // The bare clean row, without --yes, had this folder in its table, so its refusal is what kept
  // the file here.
  EXPECT_TRUE(fs::exists(home / "code/web/node_modules/left-pad/index.js"));

  // Help texts show words, not the parser's notation for defaults, ranges and choices.
  for (const std::string sub : {"serve", "invoke", "schedule", "scan", "clean", "caches", "usage", "completions"}) {
    // Each of these marks would show that the parser's own description of an option had leaked
    // into the text, for instance a range printed as " in [".
    const auto help = run({sub, "--help"});
    EXPECT_EQ(help.exit_code, 0) << sub;
    for (const std::string notation : {"{", ":INT", ":TEXT", " in ["}) {
      EXPECT_EQ(help.stdout_text.find(notation), std::string::npos) << sub << ": " << help.stdout_text;
    }
  }
  const auto list = run({"invoke", "--list"});
  // The newline in front and the space behind pin the match to a whole name at the start of a row.
  const size_t row = list.stdout_text.find("\nget_app_sizes ");
  // Must be fatal: npos + 1 wraps round to 0, and the line below would then quietly take the first
  // row of the list.
  ASSERT_NE(row, std::string::npos) << list.stdout_text;
  const std::string line = first_line(list.stdout_text.substr(row + 1));
  EXPECT_TRUE(line.ends_with(" pool  appName, bundleId")) << line;
}

// Compares two routes to the same scan: the subcommand prints an array with one result per folder,
// the invoke door a single object, hence printed[0].
TEST_F(Terminal, ScanJsonIsTheCommandsAnswer) {
  const auto scan = run({"scan", h + "/code", "--json"});
  ASSERT_EQ(scan.exit_code, 0) << scan.stderr_text;
  const json printed = json::parse(scan.stdout_text);
  const auto invoked = run({"invoke", "scan_path", json{{"path", h + "/code"}}.dump()});
  ASSERT_EQ(invoked.exit_code, 0) << invoked.stderr_text;
  json answer = json::parse(invoked.stdout_text);
  ASSERT_EQ(printed.size(), 1u);
  json mine = printed[0];
  // The time taken differs from run to run, so it is removed from both sides before they are
  // compared.
  mine.erase("scan_duration_ms");
  answer.erase("scan_duration_ms");
  EXPECT_EQ(mine, answer);

  // Filters leave out entries and recount the totals.
  const json rust = json::parse(run({"scan", h + "/code", "--type", "rust", "--json"}).stdout_text)[0];
  ASSERT_EQ(rust["entries"].size(), 1u);
  EXPECT_EQ(rust["entries"][0]["path"], h + "/code/rs/target");
  // Unfiltered, the tree holds 12000 bytes in two artifacts. A total of 9000 shows that the sum
  // was made again from the entries that passed the filter.
  EXPECT_EQ(rust["total_size"], 9000);
  EXPECT_EQ(rust["total_files"], 1);
}

// A port another program holds: serve says why it cannot listen, in the system's words.
TEST_F(Terminal, ServeSaysWhyItCannotListen) {
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  // Zero-initialised, so the port stays 0 and bind lets the system pick a free one; a fixed number
  // could already be in use on the machine.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  // Goes in as the size of the buffer and comes back as the length written, so it has to be set
  // before getsockname. That call fills in the port that was chosen, in network byte order, hence
  // ntohs.
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  // The socket is held open until this run has returned; closed any earlier, the port would be
  // free and serve could start listening.
  const auto r = run({"serve", "--port", port, "--no-open"});
  ::close(held);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.stderr_text, "Could not listen on 127.0.0.1:" + port + ": Address already in use\n");
}

// A folder named twice, one inside another or a link to one: every artifact is listed once.
TEST_F(Terminal, OverlappingFoldersListEachArtifactOnce) {
  fs::create_directory_symlink(home / "code", home / "code-link");
  // Four names for one tree: the folder, the same again, a folder inside it, and a link to it.
  const auto r = run({"scan", h + "/code", h + "/code", h + "/code/rs", h + "/code-link", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const json printed = json::parse(r.stdout_text);
  std::vector<std::string> paths;
  // Summed over every result, because the test does not care which of the named folders an
  // artifact is listed under, just that it is counted once: 9000 + 3000 bytes, not a multiple.
  uint64_t total = 0;
  for (const auto& result : printed) {
    total += result["total_size"].get<uint64_t>();
    for (const auto& e : result["entries"]) paths.push_back(e["path"].get<std::string>());
  }
  // Sorted, so that the order in which folders are scanned plays no part in the comparison.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{h + "/code/rs/target", h + "/code/web/node_modules"}));
  EXPECT_EQ(total, 9000u + 3000u);
  const auto table = run({"scan", h + "/code", h + "/code/rs"});
  // The inner folder counts as a folder although it adds no artifact: target lies in both and is
  // still one of the two.
  EXPECT_NE(table.stdout_text.find("2 artifacts in 2 folders"), std::string::npos) << table.stdout_text;
}

// --type names the project families beyond the basic ones, and "custom" the user's own kinds.
TEST_F(Terminal, TypeSelectsTheNewFamiliesAndTheUsersOwnKinds) {
  // Builds a Unity project and a site next to the fixture's own projects. The site's _site folder
  // is no built-in kind here: the config written below makes it one, by its name and the
  // _config.yml beside it.
  write_file(home / "code/game/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.1f1\n");
  write_file(home / "code/game/Library/ArtifactDB", std::string(700, 'u'));
  write_file(home / "code/game/Temp/lock", "t");
  write_file(home / "code/site/_config.yml", "");
  write_file(home / "code/site/_site/index.html", "<p>");
  write_file(home / ".brimlock/config.toml",
             "[[scan.custom_kinds]]\nname = \"Jekyll site\"\ndirs = [\"_site\"]\nmarkers = [\"_config.yml\"]\n");
  // Scans with one --type value and returns "file_type path" strings, sorted, with the home cut
  // off the path. For target this gives "RustTarget /code/rs/target".
  auto kinds_of = [&](const std::string& types) {
    const auto r = run({"scan", h + "/code", "--type", types, "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    const json printed = json::parse(r.stdout_text);
    std::vector<std::string> out;
    for (const auto& e : printed[0]["entries"]) {
      out.push_back(e["file_type"].get<std::string>() + " " + e["path"].get<std::string>().substr(h.size()));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(kinds_of("unity"), (std::vector<std::string>{"UnityLibrary /code/game/Library", "UnityTemp /code/game/Temp"}));
  // The capital C is deliberate input: kind names are accepted in any case here, and a list takes
  // the union of its kinds. node_modules belongs to neither and stays out.
  EXPECT_EQ(kinds_of("Custom,rust"), (std::vector<std::string>{"Custom /code/site/_site", "RustTarget /code/rs/target"}));
  const auto table = run({"scan", h + "/code", "--type", "unity,custom"});
  EXPECT_NE(table.stdout_text.find("Unity library cache"), std::string::npos) << table.stdout_text;
  // The table shows the name from the config, where the JSON has just the type Custom.
  EXPECT_NE(table.stdout_text.find("Jekyll site"), std::string::npos) << table.stdout_text;
}

TEST_F(Terminal, CleanDryRunTouchesNothingAndYesMovesTheSelectionToTheTrash) {
  // With the 30-day limit only target, aged 60 days, is selected: 9000 / 1024 is 8.79, written as
  // 8.8 KiB.
  const auto dry = run({"clean", h + "/code", "--older-than", "30d", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.stderr_text;
  EXPECT_NE(dry.stdout_text.find("Dry run: 1 folder (8.8 KiB) would be moved to the Trash. Nothing was touched."),
            std::string::npos)
      << dry.stdout_text;
  EXPECT_TRUE(fs::exists(home / "code/rs/target/debug/app"));
  // The Trash folder is made on first use, so its absence shows that the dry run did not even
  // prepare a move.
  EXPECT_FALSE(fs::exists(home / ".local/share/Trash"));

  const auto clean = run({"clean", h + "/code", "--older-than", "30d", "--yes"});
  EXPECT_EQ(clean.exit_code, 0) << clean.stderr_text;
  EXPECT_NE(clean.stdout_text.find("Moved 1 folder (8.8 KiB) to the Trash. Empty the Trash to free the space."),
            std::string::npos)
      << clean.stdout_text;
  EXPECT_FALSE(fs::exists(home / "code/rs/target"));
  // The folder arrives in the Trash under its own name with its contents whole, so it can be put
  // back.
  EXPECT_EQ(read_file(home / ".local/share/Trash/files/target/debug/app"), std::string(9000, 'r'));
  EXPECT_TRUE(fs::exists(home / "code/web/node_modules")) << "younger than 30 days: kept";
  EXPECT_TRUE(fs::exists(home / "code/rs/src/main.rs"));

  // Not interactive without --yes: refused, and nothing goes.
  const auto refused = run({"clean", h + "/code"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(fs::exists(home / "code/web/node_modules/left-pad/index.js"));
}

TEST_F(Terminal, CleanPermanentDeletesWithoutTheTrash) {
  // The same selection as in the Trash test, but --permanent changes the wording and the outcome:
  // space is reported as freed at once, and no Trash folder may appear.
  const auto dry = run({"clean", h + "/code", "--older-than", "30d", "--permanent", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.stderr_text;
  EXPECT_NE(dry.stdout_text.find("Dry run: 1 folder (8.8 KiB) would be deleted permanently. Nothing was touched."),
            std::string::npos)
      << dry.stdout_text;
  EXPECT_TRUE(fs::exists(home / "code/rs/target/debug/app"));

  // Uses the short form -y, which has to count as the same consent as --yes.
  const auto gone = run({"clean", h + "/code", "--older-than", "30d", "--permanent", "-y"});
  EXPECT_EQ(gone.exit_code, 0) << gone.stderr_text;
  EXPECT_NE(gone.stdout_text.find("Deleted 1 folder: 8.8 KiB freed."), std::string::npos) << gone.stdout_text;
  EXPECT_FALSE(fs::exists(home / "code/rs/target"));
  EXPECT_FALSE(fs::exists(home / ".local/share/Trash"));
  EXPECT_TRUE(fs::exists(home / "code/web/node_modules")) << "younger than 30 days: kept";
}

TEST_F(Terminal, NoColourForAPipeOrWithNoColor) {
  // A pipe never gets colour codes; with a terminal it would, unless NO_COLOR is set, which
  // `script` lets the test check on a real pseudo-terminal.
  const auto piped = run({"scan", h + "/code"});
  EXPECT_EQ(piped.stdout_text.find('\x1b'), std::string::npos);
  // Placed after the pipe check, so that part has run even where the terminal part has to be
  // skipped.
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
  // Passed to script as one string for a shell to split, so the paths in it must not hold spaces
  // or shell characters.
  const std::string command = std::string(BRIMLOCK_BIN) + " scan " + h + "/code";
  // Runs the scan under script(1), which gives it a pseudo-terminal: -q drops script's own
  // messages, -e passes on the child's status, -c names the command, and /dev/null takes the
  // recording.
  const auto on_terminal = [&](bool no_colour) {
    auto o = options({{"TERM", "xterm"}});
    // options() already lists NO_COLOR as unset; this later entry has to win over it for the
    // second run to be plain.
    if (no_colour) o.env.emplace_back("NO_COLOR", "1");
    auto r = run_process({"/usr/bin/script", "-qec", command, "/dev/null"}, o);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ProcessOutput{});
  };
  const auto coloured = on_terminal(false);
  const auto plain = on_terminal(true);
  // Colour codes, that is; redrawing the progress line is still what a terminal gets.
  const std::regex colour("\x1b\\[[0-9;]*m");
  EXPECT_TRUE(std::regex_search(coloured.stdout_text, colour)) << coloured.stdout_text;
  EXPECT_FALSE(std::regex_search(plain.stdout_text, colour)) << plain.stdout_text;
  // Guards against an empty success: a scan that printed nothing would have no colour codes
  // either.
  EXPECT_NE(plain.stdout_text.find("Rust build artifacts"), std::string::npos);
}

TEST_F(Terminal, CachesListsRowsAndCleansThemById) {
  // One npm cache of 5000 bytes, 4.88 KiB, shown as 4.9. It becomes row 1, the id that the later
  // commands use.
  write_file(home / ".npm/_cacache/index", std::string(5000, 'i'));
  const auto listed = run({"caches", "packages"});
  ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
  EXPECT_NE(listed.stdout_text.find("1   npm   4.9 KiB  safe    " + h + "/.npm\n"), std::string::npos) << listed.stdout_text;
  EXPECT_NE(listed.stdout_text.find("4.9 KiB in 1 row\n"), std::string::npos);

  // The JSON is the scan command's answer.
  json printed = json::parse(run({"caches", "packages", "--json"}).stdout_text);
  json answer = json::parse(run({"invoke", "scan_packages"}).stdout_text);
  printed.erase("scan_duration_ms");
  answer.erase("scan_duration_ms");
  EXPECT_EQ(printed, answer);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_stderr;
  };
  // All four must leave the cache in place, as the dry run and the real clean below still need row
  // 1. An id with no row, a missing group, an unknown group and a missing --yes all end with
  // status 2.
  const Case refusals[] = {
      {{"caches", "packages", "--clean", "7"}, 2,
       "brimlock: caches --clean: no row or name \"7\" in the packages table; name a row by its id or path, or one of: npm, "
       "yarn, pnpm, pip, cargo, rustup, go, gem, brew, composer, maven, gradle, poetry, uv, conda, bun, nuget, ccache (see "
       "brimlock --help)"},
      {{"caches", "--clean", "1"}, 2, "brimlock: caches --clean needs one group: system, packages, devtools or ai (see brimlock --help)"},
      {{"caches", "browsers"}, 2, "brimlock: caches: unknown group \"browsers\"; expected system, packages, devtools or ai (see brimlock --help)"},
      {{"caches", "packages", "--clean", "1"}, 2, "brimlock: refusing to delete without --yes when not interactive"},
  };
  for (const auto& c : refusals) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(first_line(r.stderr_text), c.first_stderr);
  }
  const auto dry = run({"caches", "packages", "--clean", "1", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.stderr_text;
  // Compares the whole output, so spacing counts: SIZE is right-aligned to the seven characters of
  // "4.9 KiB".
  EXPECT_EQ(dry.stdout_text, "Would remove:\n   SIZE  PATH\n4.9 KiB  " + h +
                                 "/.npm\n\nDry run, would clean 1 location (4.9 KiB): nothing was touched.\n");
  EXPECT_TRUE(fs::exists(home / ".npm/_cacache/index"));

  // Names the row by its path this time; the runs above used its id.
  const auto cleaned = run({"caches", "packages", "--clean", h + "/.npm", "--yes"});
  EXPECT_EQ(cleaned.exit_code, 0) << cleaned.stderr_text;
  EXPECT_FALSE(fs::exists(home / ".npm/_cacache/index"));
}

TEST_F(Terminal, UsageListsTheLargestEntriesToTheDepthAsked) {
  // Under the home, big holds 3 + 2 = 5 MiB, media 3 << 19 bytes or 1.5 MiB, and docs 5 << 18
  // bytes or 1.25 MiB. With small.txt and the fixture's code folder that makes three entries above
  // the 1 MiB line and two below it.
  write_file(home / "big/a.bin", std::string(3 << 20, 'a'));
  write_file(home / "big/inner/b.bin", std::string(2 << 20, 'b'));
  write_file(home / "media/c.bin", std::string(3 << 19, 'c'));
  write_file(home / "docs/d.bin", std::string(5 << 18, 'd'));
  write_file(home / "small.txt", std::string(100, 's'));
  // --apparent-size makes the figures come from file lengths; space taken on disk depends on the
  // file system and would not give fixed texts.
  const auto r = run({"usage", h, "--depth", "1", "--top", "2", "--apparent-size"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::string> lines;
  std::istringstream in(r.stdout_text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Fatal, because the checks below index up to lines[4].
  ASSERT_GE(lines.size(), 5u) << r.stdout_text;
  EXPECT_TRUE(lines[0].ends_with("  " + h)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("    big/")) << lines[1];
  EXPECT_TRUE(lines[1].starts_with("   5.0 MiB   ")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("    media/")) << lines[2];
  // Past --top: the folders of 1 MiB and up; under 1 MiB: the code folder and small.txt.
  EXPECT_TRUE(lines[3].ends_with("    … 1 more")) << lines[3];
  // The line for what --top cut off carries its size: only docs is left over, 1.25 MiB written as
  // 1.2.
  EXPECT_TRUE(lines[3].starts_with("   1.2 MiB   ")) << lines[3];
  EXPECT_TRUE(lines[4].ends_with("    <2 smaller items>")) << lines[4];
  EXPECT_EQ(r.stdout_text.find("inner/"), std::string::npos) << "deeper than asked";

  json tree = json::parse(run({"usage", h, "--json"}).stdout_text);
  EXPECT_EQ(tree["path"], h);
  // A list of no entries is refused as a wrong command line, not answered with an empty table.
  EXPECT_EQ(run({"usage", h, "--top", "0"}).exit_code, 2);
  // rfind with position 0 can match only at the start, so a result of 0 means that the line begins
  // with the prefix.
  EXPECT_EQ(first_line(run({"usage", h + "/nothing-here"}).stderr_text).rfind("brimlock: ", 0), 0u);
}

// The faults the terminal had in its cache cleaning and usage list, one command line a row:
// a cache clean names a manager by its identifier in any letter case (and an unknown one is
// refused with the names it could be, cleaning nothing), a dry run lists what it would
// remove with sizes, binary sizes read KiB and MiB, and `usage` folds exactly the entries
// under 1 MiB, as its help says, however many there are and however deep.
TEST_F(Terminal, CacheCleansAndUsageSayWhatTheHelpSays) {
  write_file(home / ".npm/_cacache/index", std::string(5000, 'i'));
  write_file(home / "node_modules/global/index.js", std::string(1000, 'g'));  // npm's row marked caution
  write_file(home / ".cache/pip/http/x", std::string(3000, 'p'));
  write_file(home / ".cache/pip/wheels/y", std::string(2000, 'w'));
  // A folder of entries on both sides of 1 MiB, one of them between 64 KiB and 1 MiB.
  write_file(home / "u/a.bin", std::string(3 << 20, 'a'));
  // With a.bin at 3 MiB, this file and a.bin are the two entries of u that are listed by name; the
  // other three are under 1 MiB.
  write_file(home / "u/b.bin", std::string(2 << 20, 'b'));
  write_file(home / "u/c.bin", std::string(900 << 10, 'c'));
  write_file(home / "u/d.bin", std::string(500 << 10, 'd'));
  write_file(home / "u/sub/e.bin", std::string(100 << 10, 'e'));
  // Forty files of 1 MiB plus 0 to 39 bytes: all on the listed side of the limit, no two of equal
  // size, f39 the largest and f0 exactly 1 MiB.
  for (int i = 0; i < 40; ++i) write_file(home / "w" / ("f" + std::to_string(i)), std::string((1 << 20) + i, 'f'));
  // The user cache: a category whose clean removes several places.
  write_file(home / ".cache/tool-a/blob", std::string(3 << 20, 'x'));
  // With tool-a this makes the 5.0 MiB that the user cache rows expect, as one location with two
  // places in it.
  write_file(home / ".cache/tool-b/deep/blob", std::string(2 << 20, 'y'));

  const std::string npm = h + "/.npm";
  const std::string pip = h + "/.cache/pip";
  const std::string global = h + "/node_modules";
  // Each text in shown must appear on stdout and none of those in absent. Paths end in a newline
  // where the text has to be the end of a row, so a longer path that starts the same does not
  // count.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> shown;   // each on stdout
    std::vector<std::string> absent;  // none on stdout
    std::string first_stderr;
  };
  // The sums behind the texts: pip is 3000 + 2000 bytes, 4.9 KiB; npm's two rows are 5000 and 1000
  // bytes, together 5.9 KiB; with pip the table holds 11000 bytes, 10.7 KiB. In u, the folded
  // entries are 900 + 500 + 100 = 1500 KiB, shown as 1.5 MiB; with --top 1, b.bin becomes the "1
  // more", and with --top 5 that line goes away.
  const Case cases[] = {
      // e: by the manager's identifier, in any letter case.
      {{"caches", "packages", "--clean", "pip", "--dry-run"}, 0,
       {"Would remove:\n", "4.9 KiB  " + pip + "\n", "Dry run, would clean 1 location (4.9 KiB): nothing was touched.\n"},
       {npm + "\n"}, ""},
      {{"caches", "packages", "--clean", "PiP", "--dry-run"}, 0, {"4.9 KiB  " + pip + "\n"}, {npm + "\n"}, ""},
      // A name takes the rows marked safe; a row marked caution goes only when named itself.
      {{"caches", "packages", "--clean", "NPM", "--dry-run"}, 0,
       {"npm: left out 1 row marked caution; name it by id to clean it.\n", "4.9 KiB  " + npm + "\n"},
       {global + "\n"}, ""},
      {{"caches", "packages", "--clean", "2", "--clean", "npm", "--dry-run"}, 0,
       {"1000 B  " + global + "\n", "4.9 KiB  " + npm + "\n", "2 locations (5.9 KiB)"}, {}, ""},
      {{"caches", "packages", "--clean", "conda", "--dry-run"}, 0, {"conda: nothing found to clean.\n", "Nothing to clean.\n"},
       {"Would remove"}, ""},
      // An unknown name (beside a known one) is refused before anything is cleaned.
      {{"caches", "packages", "--clean", "pip", "--clean", "pipx", "--yes"}, 2, {}, {"Cleaned"},
       "brimlock: caches --clean: no row or name \"pipx\" in the packages table; name a row by its id or path, or one of: "
       "npm, yarn, pnpm, pip, cargo, rustup, go, gem, brew, composer, maven, gradle, poetry, uv, conda, bun, nuget, ccache "
       "(see brimlock --help)"},
      // f: a category's dry run lists each place it would remove, with its size; a category
      // is named by its id or its name.
      {{"caches", "system", "--clean", "User Cache", "--dry-run"}, 0,
       {"Would remove:\n", "3.0 MiB  " + h + "/.cache/tool-a\n", "2.0 MiB  " + h + "/.cache/tool-b\n",
        "Dry run, would clean 1 location (5.0 MiB): nothing was touched.\n"},
       {h + "/.cache/pip"}, ""},
      {{"caches", "system", "--clean", "USER_CACHE", "--dry-run"}, 0, {"3.0 MiB  " + h + "/.cache/tool-a\n"}, {}, ""},
      // g: the listing's sizes.
      {{"caches", "packages"}, 0, {"4.9 KiB  safe     " + npm + "\n", "1000 B  caution  " + global + "\n", "10.7 KiB in 3 rows\n"},
       {}, ""},
      // h: under 1 MiB is folded, whatever it is (c.bin was listed by itself before), and one
      // line says how many; the rest of 1 MiB and up past --top is counted apart.
      {{"usage", h + "/u", "--depth", "1", "--top", "1", "--apparent-size"}, 0,
       {"  a.bin\n", "  … 1 more\n", "   1.5 MiB   ", "  <3 smaller items>\n"}, {"c.bin", "b.bin", "sub/"}, ""},
      {{"usage", h + "/u", "--depth", "1", "--top", "5", "--apparent-size"}, 0,
       {"  a.bin\n", "  b.bin\n", "  <3 smaller items>\n"}, {"c.bin", "d.bin", "more"}, ""},
      // More entries of 1 MiB and up than the screens show (30): none is folded.
      {{"usage", h + "/w", "--depth", "1", "--top", "50", "--apparent-size"}, 0, {"  f39\n", "  f0\n"}, {"smaller"}, ""},
  };
  // The rows share one home and one set of caches, which works because each row is a listing, a
  // dry run or a refusal.
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.stderr_text;
    for (const auto& text : c.shown) EXPECT_NE(r.stdout_text.find(text), std::string::npos) << text << "\n" << r.stdout_text;
    for (const auto& text : c.absent) EXPECT_EQ(r.stdout_text.find(text), std::string::npos) << text << "\n" << r.stdout_text;
    // Catches the unit spelled with a small k, in whatever row it might turn up.
    EXPECT_EQ(r.stdout_text.find("kiB"), std::string::npos) << r.stdout_text;
    if (!c.first_stderr.empty()) EXPECT_EQ(first_line(r.stderr_text), c.first_stderr);
    // Dry runs and refusals touched nothing.
    EXPECT_TRUE(fs::exists(home / ".cache/pip/http/x"));
    // Checked after every row and not once at the end, so that a failure names the command line
    // that removed something.
    EXPECT_TRUE(fs::exists(home / ".npm/_cacache/index"));
    EXPECT_TRUE(fs::exists(home / "node_modules/global/index.js"));
    EXPECT_TRUE(fs::exists(home / ".cache/tool-a/blob"));
  }
  EXPECT_FALSE(fs::exists(home / ".local/share/Trash"));

  // A real clean by name takes the manager's rows.
  const auto cleaned = run({"caches", "packages", "--clean", "Pip", "--yes"});
  EXPECT_EQ(cleaned.exit_code, 0) << cleaned.stderr_text;
  // Without --permanent a cache clean goes to the Trash, which is why no Trash folder was allowed
  // to exist up to this point.
  EXPECT_NE(cleaned.stdout_text.find("Cleaned 1 location (4.9 KiB): Moved 4.9 KiB to the Trash"), std::string::npos)
      << cleaned.stdout_text;
  EXPECT_FALSE(fs::exists(home / ".cache/pip"));
  // Cleaning one manager by name leaves the others' caches alone.
  EXPECT_TRUE(fs::exists(home / ".npm/_cacache/index"));
}

TEST_F(Terminal, CompletionScriptsNameEverySubcommandAndOption) {
  const auto bash = run({"completions", "bash"});
  ASSERT_EQ(bash.exit_code, 0);
  // A sample of subcommands and options, long options with their dashes, as the bash script offers
  // them.
  for (const std::string word : {"scan", "clean", "caches", "usage", "invoke", "--older-than", "--dry-run", "--list"}) {
    EXPECT_NE(bash.stdout_text.find(word), std::string::npos) << word;
  }
  // The script is valid bash and completes a subcommand's options.
  write_file(home / "complete.sh", bash.stdout_text +
                                       "COMP_WORDS=(brimlock clean --ol); COMP_CWORD=2; _brimlock; echo \"${COMPREPLY[*]}\"\n");
  // The lines added to the script do what bash does on Tab: they set the words typed, point
  // COMP_CWORD at index 2, the unfinished --ol, call the completion function and print COMPREPLY.
  // The one candidate for --ol under clean is --older-than.
  auto completed = run_process({"/bin/bash", (home / "complete.sh").string()});
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->stdout_text, "--older-than\n") << completed->stderr_text;
  for (const std::string shell : {"zsh", "fish"}) {
    const auto r = run({"completions", shell});
    EXPECT_EQ(r.exit_code, 0);
    // Searched without the dashes, because fish scripts declare a long option by its bare name.
    EXPECT_NE(r.stdout_text.find("older-than"), std::string::npos) << shell;
  }
  EXPECT_EQ(run({"completions", "tcsh"}).exit_code, 2);
}

// Ctrl-C while a clean runs: the run stops before its next folder, reports what was done and
// leaves every other folder whole.
TEST_F(Terminal, InterruptStopsBetweenFolders) {
  // Thirty folders of 800 files each, so that the clean is still at work when the signal reaches
  // it. Fewer or smaller folders could let it finish first, and the checks at the end would fail.
  constexpr int kFolders = 30;
  constexpr int kFiles = 800;
  for (int p = 0; p < kFolders; ++p) {
    const fs::path project = home / "many" / ("p" + std::to_string(p));
    write_file(project / "package.json", "{}");
    for (int f = 0; f < kFiles; ++f) write_file(project / "node_modules" / ("f" + std::to_string(f)), "x");
  }
  // Two pipes, as the streams have different uses: progress on stderr tells when to interrupt, and
  // the summary is read from stdout.
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  // Forks by hand because the test needs the pid and the progress text while the clean is still
  // running.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child sends its output into the pipes, sets up the same home and platform as options(),
  // and becomes the executable. If execl returns, _exit ends the child at once, so the copied test
  // process does not go on to run tests of its own.
  if (pid == 0) {
    ::dup2(err_pipe[1], 2);
    ::dup2(out_pipe[1], 1);
    ::setenv("HOME", h.c_str(), 1);
    ::setenv("BRIMLOCK_PLATFORM", "linux", 1);
    ::unsetenv("XDG_DATA_HOME");
    const std::string dir = h + "/many";
    ::execl(BRIMLOCK_BIN, BRIMLOCK_BIN, "clean", dir.c_str(), "--yes", "--permanent", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  ::close(out_pipe[1]);
  // Interrupt once the second folder is being removed.
  std::string err;
  char buffer[4096];
  int removing = 0;
  // Reads until "Removing" has been seen twice, that is until a second folder has been started.
  // The parent closed its write ends above; with them open, read would not report the end of the
  // stream when the child exits.
  while (removing < 2) {
    const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
    // The child ended or the read failed before two folders were announced; the checks below then
    // decide the outcome.
    if (n <= 0) break;
    err.append(buffer, static_cast<size_t>(n));
    // Counts afresh over everything read so far, since one read may end in the middle of the word
    // and the next complete it.
    removing = 0;
    for (size_t at = err.find("Removing"); at != std::string::npos; at = err.find("Removing", at + 1)) ++removing;
  }
  ::kill(pid, SIGINT);
  std::string out;
  // Reads to the end before waitpid: a child blocked on a full stdout pipe would not exit, and the
  // wait would not return.
  for (ssize_t n; (n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  for (ssize_t n; (n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(err_pipe[0]);
  ::close(out_pipe[0]);

  // Fatal unless the process exited by itself. Being killed by SIGINT would mean that the signal
  // was not handled, and there would be no exit status to read.
  ASSERT_TRUE(WIFEXITED(status)) << err;
  // 130 is the shell's convention for an interrupt, 128 + 2, the number of SIGINT.
  EXPECT_EQ(WEXITSTATUS(status), 130) << out << err;
  int gone = 0;
  for (int p = 0; p < kFolders; ++p) {
    const fs::path modules = home / "many" / ("p" + std::to_string(p)) / "node_modules";
    if (!fs::exists(modules)) {
      ++gone;
      continue;
    }
    // A folder that is still there must hold all 800 files; a smaller count would mean that the
    // run stopped halfway through it.
    EXPECT_EQ(std::distance(fs::directory_iterator(modules), fs::directory_iterator{}), kFiles) << modules;
  }
  EXPECT_GE(gone, 1);
  // At least one folder gone and at least one left: together the two checks show that the
  // interrupt took effect during the work.
  EXPECT_LT(gone, kFolders);
  // The summary has to agree with the disk: the number it reports is the number of folders found
  // missing.
  EXPECT_NE(out.find("Stopped after " + std::to_string(gone) + " of " + std::to_string(kFolders) + ": Deleted " +
                     std::to_string(gone) + " folder"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace brimlock::test

namespace brimlock::test {
namespace {

// A committed vendor/ and a kept node_modules: `scan` marks both, `clean` leaves both and says
// why, and --include-tracked takes the tracked one in.
TEST_F(Terminal, CleanLeavesKeptAndTrackedFoldersAndSaysSo) {
  const std::string code = h + "/code";
  write_file(home / "code/go/go.mod", "module go\n");
  write_file(home / "code/go/vendor/m/a.go", std::string(500, 'g'));
  // Runs git in the Go project. The identity is given by -c because the fixture home has no git
  // settings and a commit needs one, and GIT_CONFIG_NOSYSTEM keeps the machine's own settings out.
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", h + "/code/go", "-c", "user.name=Dev", "-c", "user.email=d@e.org"});
    auto r = run_process(args, options({{"GIT_CONFIG_NOSYSTEM", "1"}}));
    // A fatal assertion returns from the function it stands in, here just the lambda: the test is
    // marked failed but goes on with the next git call.
    ASSERT_TRUE(r && r->success()) << (r ? r->stderr_text : r.error());
  };
  git({"init", "-q"});
  git({"add", "."});
  git({"commit", "-qm", "init"});
  // Saved in the fixture home's settings, so the scan and both cleans below find the folder on the
  // keep list.
  ASSERT_EQ(run({"invoke", "keep_path", json{{"path", "~/code/web/node_modules"}}.dump()}).exit_code, 0);

  const auto scan = run({"scan", code});
  EXPECT_EQ(scan.exit_code, 0);
  // The " +" takes up the padding between columns, whose width depends on the other rows.
  EXPECT_TRUE(std::regex_search(scan.stdout_text, std::regex("tracked by git: 1 file +" + h + "/code/go/vendor")))
      << scan.stdout_text;
  EXPECT_TRUE(std::regex_search(scan.stdout_text, std::regex("kept +" + h + "/code/web/node_modules"))) << scan.stdout_text;

  // No age or type filter, so target, node_modules and vendor are all candidates and each one left
  // has its own reason. Leaving folders out is not a failure: the status is 0.
  const auto clean = run({"clean", code, "--yes", "--permanent"});
  EXPECT_EQ(clean.exit_code, 0) << clean.stderr_text;
  EXPECT_NE(clean.stdout_text.find("Kept: " + h + "/code/web/node_modules is on the keep list, left alone."),
            std::string::npos)
      << clean.stdout_text;
  EXPECT_NE(clean.stdout_text.find("Left out " + h + "/code/go/vendor: git tracks 1 file in it (--include-tracked takes it in)."),
            std::string::npos)
      << clean.stdout_text;
  EXPECT_TRUE(exists_here(home / "code/web/node_modules/left-pad/index.js"));
  EXPECT_TRUE(exists_here(home / "code/go/vendor/m/a.go"));
  EXPECT_FALSE(exists_here(home / "code/rs/target"));

  // target is already gone and node_modules is kept, which leaves vendor as the one folder for
  // this run to take.
  const auto tracked = run({"clean", code, "--yes", "--permanent", "--include-tracked"});
  EXPECT_EQ(tracked.exit_code, 0) << tracked.stderr_text;
  EXPECT_NE(tracked.stdout_text.find("Including " + h + "/code/go/vendor, which holds 1 file git tracks"), std::string::npos)
      << tracked.stdout_text;
  EXPECT_FALSE(exists_here(home / "code/go/vendor"));
  // --include-tracked lifts the git rule alone; the keep list still holds.
  EXPECT_TRUE(exists_here(home / "code/web/node_modules/left-pad/index.js"));
}

}  // namespace
}  // namespace brimlock::test

namespace brimlock::test {
namespace {

// A folder name that would set the title and clear the screen above the question is shown
// escaped by every command that prints names; the JSON keeps the bytes as they are.
TEST_F(Terminal, NamesWithControlBytesAreShownEscaped) {
  // As a terminal reads it: ESC ]0; starts a window title that BEL ends, ESC [2J clears the
  // screen, and the carriage return goes back to the start of the line before the X.
  const std::string evil = "\x1b]0;owned\x07\x1b[2J\rX";
  // The doubled backslashes are C++ spelling. The user sees plain characters: \e for ESC, \x07 for
  // BEL and \r for the carriage return.
  const std::string shown = "\\e]0;owned\\x07\\e[2J\\rX";
  write_file(home / "code" / evil / "package.json", "{}");
  // Large enough to be listed on its own by usage, which folds what is small.
  write_file(home / "code" / evil / "node_modules/m/index.js", std::string(2 << 20, 'e'));
  const std::string code = h + "/code";
  // The three commands that print the name as text for people; for usage, depth 2 reaches
  // node_modules inside the oddly named folder.
  const std::vector<std::vector<std::string>> commands = {
      {"scan", code},
      {"clean", code, "--dry-run"},
      {"usage", code, "--depth", "2", "--apparent-size"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front());
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    // These runs write to a pipe, where no colour codes are sent, so an ESC byte in the output
    // could come only from a name.
    EXPECT_EQ(r.stdout_text.find('\x1b'), std::string::npos) << r.stdout_text;
    EXPECT_EQ(r.stdout_text.find('\x07'), std::string::npos) << r.stdout_text;
    EXPECT_NE(r.stdout_text.find(shown), std::string::npos) << r.stdout_text;
  }
  const auto j = json::parse(run({"scan", code, "--json"}).stdout_text);
  // Set once an entry's path holds the original bytes. JSON writes control characters as escapes,
  // and parsing turns them back, so the comparison is made on the parsed string.
  bool raw = false;
  for (const auto& result : j) {
    for (const auto& e : result["entries"]) raw = raw || e["path"].get<std::string>().find(evil) != std::string::npos;
  }
  EXPECT_TRUE(raw) << j.dump();
}

}  // namespace
}  // namespace brimlock::test
