// The manual page: written from a small command line, its text survives roff (no request or
// escape taken from a help text, nothing `man --warnings` objects to); written by the
// executable, it names every subcommand and option that --help names, and nothing hidden. And
// the version and app id the package is named by are the ones the program uses.

#include "terminal/manual.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/login_item.h"
#include "terminal/manual_outline.h"
#include "util/process.h"

namespace brimlock::test {
namespace {

namespace fs = std::filesystem;

// The page as `man` prints it, without hyphenation breaks (the page turns them off) and at a
// width where no name wraps; nothing when man is not installed.
struct Rendered {
  std::string text;
  std::string warnings;
};
std::optional<Rendered> render(const std::string& roff) {
  TempDir dir;
  write_file(dir / "page.1", roff);
  ProcessOptions o;
  o.env = {{"MANWIDTH", "250"}, {"MAN_KEEP_FORMATTING", std::nullopt}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  o.timeout = std::chrono::seconds(60);
  auto r = run_process({"man", "--warnings", "-E", "UTF-8", "-l", (dir / "page.1").string()}, o);
  if (!r || r->exit_code == 127 || (r->exit_code != 0 && r->stdout_text.empty())) return std::nullopt;
  // man pipes through a pager-less formatter here; strip any overstrike bold/underline.
  std::string plain;
  for (size_t i = 0; i < r->stdout_text.size(); ++i) {
    if (i + 1 < r->stdout_text.size() && r->stdout_text[i + 1] == '\b') {
      ++i;
      continue;
    }
    plain += r->stdout_text[i];
  }
  return Rendered{plain, r->stderr_text};
}

bool man_installed() {
  auto r = run_process({"sh", "-c", "command -v man"});
  return r && r->success();
}

TEST(ManualPage, HelpTextsReachTheReaderLiterally) {
  // Texts that roff would otherwise take as requests, escapes, quotes or another encoding.
  CLI::App app{"Tool", "tool"};
  auto* sub = app.add_subcommand("do-it", ".hidden first: a help text starting with a dot");
  std::string value;
  sub->add_option("--path", value, "A Windows path C:\\temp\\new and 'quotes' and \"double\" and `ticks`")
      ->type_name("PATH");
  bool flag = false;
  sub->add_flag("-q,--quiet", flag, "Quiet \xE2\x80\xA6 with an ellipsis and a caf\xC3\xA9");
  sub->footer("Lines wrapped by hand go on in the\nsame paragraph; (exit\n1) too.\n'Quoted' starts a line.\nExample: tool do-it --path /tmp");
  auto* hidden = app.add_subcommand("secret", "Not for people");
  hidden->group("");

  const std::string roff = terminal::manual_page(app, {"9.8.7", "2030-01-02", "https://example.test"});

  // Every line that roff reads as a request is one the page means to make.
  const std::set<std::string> requests{".TH", ".SH", ".SS", ".TP", ".TQ", ".PP", ".br", ".B", ".nh", ".ad"};
  std::istringstream lines(roff);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".") || line.starts_with("'")) {
      EXPECT_TRUE(requests.contains(line.substr(0, line.find(' ')))) << line;
    }
  }
  EXPECT_EQ(roff.find("secret"), std::string::npos) << "a hidden subcommand is documented";

  if (!man_installed()) GTEST_SKIP() << "man is not installed";
  const auto page = render(roff);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->warnings, "");
  for (const std::string text :
       {".hidden first: a help text starting with a dot", "C:\\temp\\new and 'quotes' and \"double\" and `ticks`",
        "--path PATH", "-q, --quiet", "Quiet \xE2\x80\xA6 with an ellipsis and a caf\xC3\xA9",
        "Lines wrapped by hand go on in the same paragraph; (exit 1) too.", "'Quoted' starts a line.",
        "Example: tool do-it --path /tmp", "tool do-it [OPTIONS]", "Brimlock 9.8.7", "2030-01-02"}) {
    EXPECT_NE(page->text.find(text), std::string::npos) << text << "\n" << page->text;
  }
}

// What `brimlock <words> --help` lists: subcommands and option names.
struct HelpListing {
  std::vector<std::string> subcommands;
  std::vector<std::string> options;  // "--type", "-n", and positionals' names
};
HelpListing listing(std::vector<std::string> words) {
  words.insert(words.begin(), BRIMLOCK_BIN);
  words.push_back("--help");
  auto r = run_process(words);
  EXPECT_TRUE(r && r->success());
  HelpListing out;
  if (!r) return out;
  std::istringstream lines(r->stdout_text);
  std::string section;
  const std::regex entry(R"(^  (\S+)(?: |$))");
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == ':' && line.front() != ' ') {
      section = line;
      continue;
    }
    std::smatch m;
    if (line.empty() || !std::regex_search(line, m, entry)) continue;
    if (section == "Subcommands:") {
      out.subcommands.push_back(m[1]);
    } else if (section == "Options:" || section == "Positionals:") {
      std::istringstream names(m[1].str());
      for (std::string name; std::getline(names, name, ',');) out.options.push_back(name);
    }
  }
  return out;
}

TEST(ManualPage, TheExecutablesPageDocumentsEveryCommandAndOption) {
  auto made = run_process({BRIMLOCK_BIN, "manpage"});
  ASSERT_TRUE(made && made->success());
  if (!man_installed()) GTEST_SKIP() << "man is not installed";
  const auto page = render(made->stdout_text);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->warnings, "");
  const std::string& text = page->text;
  // The page's footer names this build's version and release date.
  const std::regex footer("\nBrimlock " BRIMLOCK_VERSION " +" BRIMLOCK_RELEASE_DATE " +BRIMLOCK\\(1\\)\n*$");
  EXPECT_TRUE(std::regex_search(text, footer)) << text.substr(text.size() > 300 ? text.size() - 300 : 0);

  // Walk the command tree as --help shows it; each command has a section (its synopsis line
  // and its heading), each of its options an entry in it.
  std::vector<std::vector<std::string>> pending{{}};
  std::set<std::string> visited;
  while (!pending.empty()) {
    const auto words = pending.back();
    pending.pop_back();
    std::string path = "brimlock";
    for (const auto& w : words) path += " " + w;
    SCOPED_TRACE(path);
    const HelpListing help = listing(words);
    size_t section = 0;
    visited.insert(path);
    if (!words.empty()) {
      section = text.find("\n   " + path + "\n");
      ASSERT_NE(section, std::string::npos) << "no section for " << path;
      EXPECT_NE(text.find("\n       " + path + " "), std::string::npos) << "no synopsis for " << path;
    }
    const size_t section_end = words.empty() ? text.find("\nCOMMANDS\n") : text.find("\n   brimlock ", section + 1);
    const std::string body = text.substr(section, section_end == std::string::npos ? std::string::npos : section_end - section);
    EXPECT_FALSE(help.options.empty());
    for (const auto& option : help.options) {
      const std::regex entry("\n       (.*[ ,])?" + std::regex_replace(option, std::regex(R"([.\-])"), R"(\$&)") +
                             "([ ,\n]|$)");
      EXPECT_TRUE(std::regex_search(body, entry)) << option << " is not documented under " << path << ":\n" << body;
    }
    for (const auto& sub : help.subcommands) {
      auto next = words;
      next.push_back(sub);
      pending.push_back(next);
    }
  }
  // The walk reached the leaves, nested ones included.
  EXPECT_TRUE(visited.contains("brimlock scan"));
  EXPECT_TRUE(visited.contains("brimlock schedule run-now"));

  // The reference sections are the ones --help's footer draws on.
  for (const auto& note : terminal::exit_statuses()) {
    EXPECT_NE(text.find("\n       " + note.name), std::string::npos) << note.name;
  }
  for (const std::string section : {"\nEXIT STATUS\n", "\nENVIRONMENT\n", "\nFILES\n"}) {
    EXPECT_NE(text.find(section), std::string::npos) << section;
  }
  // The page-writing command itself is plumbing: neither documented nor completed.
  EXPECT_EQ(text.find("manpage"), std::string::npos);
  auto bash = run_process({BRIMLOCK_BIN, "completions", "bash"});
  ASSERT_TRUE(bash && bash->success());
  EXPECT_EQ(bash->stdout_text.find("manpage"), std::string::npos);
}

TEST(Packaging, VersionIsTheProjectVersion) {
  auto r = run_process({BRIMLOCK_BIN, "--version"});
  ASSERT_TRUE(r && r->success());
  EXPECT_EQ(r->stdout_text, "brimlock " BRIMLOCK_VERSION "\n");
}

// The login entry the app writes and the desktop entry, metainfo and icons the build installs
// carry one id; a desktop matches them by it.
TEST(Packaging, TheLoginEntryUsesTheInstalledAppId) { EXPECT_EQ(kAppId, BRIMLOCK_APP_ID); }

}  // namespace
}  // namespace brimlock::test
