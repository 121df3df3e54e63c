// Writing ncdu's export format: names escaped as the format takes them, each kind of entry as
// ncdu writes it, unreadable folders marked, a walk split across threads (and spilled aside)
// writing the very text of a plain one, a kept tree written in its own sizes, and a target file
// that appears whole or not at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "usage/ncdu_export.h"
#include "usage/ncdu_import.h"
#include "usage/usage_scan.h"
#include "util/walk_stats_linux.h"
#include "util/work_pool.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The export of `root`, through a file as the terminal writes it.
std::string export_text(const fs::path& root, const std::vector<std::string>& excluded = {}) {
  TempDir out;
  const fs::path file = out / "export.json";
  const int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  auto r = export_folder_ncdu(root.string(), excluded, fd);
  ::close(fd);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return test::read_file(file);
}

// The entries of an export, one a line, without the commas and closing brackets that the
// nesting puts at their ends; the listing order of a folder is the file system's, so tests
// compare them as a sorted list.
std::vector<std::string> entry_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {
      header = false;
      continue;
    }
    while (!line.empty() && (line.back() == ',' || line.back() == ']')) line.pop_back();
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string sizes(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  std::string out;
  if (st.st_size != 0) out += ",\"asize\":" + std::to_string(st.st_size);
  if (st.st_blocks != 0) out += ",\"dsize\":" + std::to_string(st.st_blocks * 512);
  return out;
}

struct stat status_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

TEST(NcduExport, NamesAreWrittenAsTheBytesTheyAreWithOnlyWhatJsonForbidsEscaped) {
  const struct {
    std::string name;
    std::string written;
  } cases[] = {
      {"plain.txt", R"("plain.txt")"},
      {"quo\"te", R"("quo\"te")"},
      {"back\\slash", R"("back\\slash")"},
      {"new\nline\ttab\rreturn", R"("new\nline\ttab\rreturn")"},
      {std::string("ctl\x01\x1f\x7f", 6), R"("ctl\u0001\u001f)" "\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff\xfe", "\"bad\xff\xfe\""},  // not UTF-8: kept as bytes, as ncdu keeps them
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_ncdu_name(out, c.name);
    EXPECT_EQ(out, c.written) << c.name;
  }
}

TEST(NcduExport, EachKindOfEntryIsWrittenAsNcduWritesIt) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  write_file(root / "data.bin", std::string(5000, 'd'));
  write_file(root / "empty.txt", "");
  write_file(root / "sub/a", "hello");
  ASSERT_EQ(::link((root / "sub/a").c_str(), (root / "a2").c_str()), 0);
  fs::create_symlink("x", root / "link");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  for (const char* odd : {"new\nline", "quo\"te", "back\\slash", "bad\xff"}) write_file(root / odd, "");
  fs::create_directories(root / "hollow");
  write_file(root / "skip/inside.txt", "not written");

  const std::string text = export_text(root, {(root / "skip").string()});
  EXPECT_EQ(text.rfind("[1,2,{\"progname\":\"brimlock\",\"progver\":\"0.1.0\",\"timestamp\":", 0), 0u) << text;
  EXPECT_NE(text.find(",\"brimlock_host\":\"" + export_host_name() + "\"},\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "]]\n");

  const struct stat r = status_of(root);
  const struct stat a = status_of(root / "a2");
  const std::string link_fields = ",\"ino\":" + std::to_string(a.st_ino) + ",\"hlnkc\":true,\"nlink\":2}";
  std::vector<std::string> expected = {
      "[{\"name\":\"" + root.string() + "\"" + sizes(root) + ",\"dev\":" + std::to_string(r.st_dev) +
          ",\"ino\":" + std::to_string(r.st_ino) + "}",
      "{\"name\":\"data.bin\"" + sizes(root / "data.bin") + "}",
      "{\"name\":\"empty.txt\"}",
      "[{\"name\":\"sub\"" + sizes(root / "sub") + "}",
      "{\"name\":\"a\"" + sizes(root / "sub/a") + link_fields,
      "{\"name\":\"a2\"" + sizes(root / "a2") + link_fields,
      "{\"name\":\"link\"" + sizes(root / "link") + ",\"notreg\":true}",
      "{\"name\":\"pipe\",\"notreg\":true}",
      R"({"name":"new\nline"})",
      R"({"name":"quo\"te"})",
      R"({"name":"back\\slash"})",
      "{\"name\":\"bad\xff\"}",
      "[{\"name\":\"hollow\"" + sizes(root / "hollow") + "}",
      R"({"name":"skip","excluded":"pattern"})",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entry_lines(text), expected);
}

TEST(NcduExport, AFolderThatCannotBeReadIsMarkedAndTheRestIsWritten) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  write_file(root / "open/f.txt", "1234");
  write_file(root / "shut/hidden.txt", "secret");
  for (const fs::path& p : {tmp.path(), root, root / "open"}) ::chmod(p.c_str(), 0755);
  ::chmod((root / "shut").c_str(), 0);
  const fs::path out = tmp / "out.json";
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "plain");
    const int fd = ::open(out.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    const int unreadable = test::run_without_privileges([&] {
      std::optional<ScopedEagerSplitting> eager;
      if (split) eager.emplace();
      auto r = export_folder_ncdu(root.string(), {}, fd);
      return r ? static_cast<int>(r->unreadable) : 200;
    });
    ::close(fd);
    ASSERT_NE(unreadable, -1);
    EXPECT_EQ(unreadable, 1);
    const auto lines = entry_lines(test::read_file(out));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[{\"name\":\"shut\"" + sizes(root / "shut") + ",\"read_error\":true}"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "{\"name\":\"f.txt\"" + sizes(root / "open/f.txt") + "}"), 1);
    EXPECT_EQ(lines.size(), 4u);  // the root, open, f.txt, shut; nothing of what shut holds
  }
  ::chmod((root / "shut").c_str(), 0755);
}

// Parts walked on other threads finish in any order; the file must still be the one document
// a single thread writes, also when what waits for its turn goes to the temporary file.
TEST(NcduExport, ASplitWalkWritesTheVeryTextOfAPlainOne) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  for (int i = 0; i < 400; ++i) {
    write_file(root / ("p" + std::to_string(i % 7)) / ("q" + std::to_string(i % 5)) / ("s" + std::to_string(i % 3)) /
                   ("f" + std::to_string(i) + ".txt"),
               std::string(static_cast<size_t>(i), 'x'));
  }
  auto body = [](const std::string& text) { return text.substr(text.find('\n')); };  // past the header's timestamp
  const std::string plain = body(export_text(root));
  for (const size_t budget : {size_t{4} << 20, size_t{0}}) {
    SCOPED_TRACE(budget == 0 ? "everything waiting spilled" : "waiting parts in memory");
    const size_t before = set_export_memory_budget_for_test(budget);
    for (int round = 0; round < 5; ++round) {
      ScopedEagerSplitting eager;
      EXPECT_EQ(body(export_text(root)), plain);
    }
    set_export_memory_budget_for_test(before);
  }
  // Statuses asked for ahead (BRIMLOCK_IO_URING=1) write the same text, split or not.
  walk_stats::set_mode(walk_stats::Mode::Always);
  EXPECT_EQ(body(export_text(root)), plain);
  {
    ScopedEagerSplitting eager;
    EXPECT_EQ(body(export_text(root)), plain);
  }
  walk_stats::set_mode(walk_stats::Mode::Default);
}

TEST(NcduExport, ARootThatIsNotAFolderIsRefused) {
  TempDir tmp;
  write_file(tmp / "file.txt", "x");
  EXPECT_EQ(export_folder_ncdu((tmp / "file.txt").string(), {}, -1).error(),
            "cannot export " + (tmp / "file.txt").string() + ": not a folder");
  EXPECT_EQ(export_folder_ncdu((tmp / "gone").string(), {}, -1).error(),
            "cannot read " + (tmp / "gone").string() + ": No such file or directory");
}

// The kept tree counts one kind of size and no folder of its own; a folder below the scan's
// depth limit is listed from disk. Read back, the file gives the tree's own totals.
TEST(NcduExport, AKeptTreeIsWrittenInItsOwnSizesAndReadsBackToItsTotals) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  write_file(root / "top.txt", std::string(300, 't'));
  fs::create_symlink("top.txt", root / "link");
  fs::path deep = root;
  for (int i = 0; i < 15; ++i) deep /= "d" + std::to_string(i);
  write_file(deep / "bottom.txt", std::string(70, 'b'));

  auto tree = scan_usage_tree(root.string(), false, {}, EmitFn{});
  ASSERT_TRUE(tree);
  TempDir out;
  const fs::path file = out / "tree.json";
  const int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ExportHeader header{.timestamp = 1700000000, .host = "build-box", .root_dev = 7, .root_ino = 9};
  auto written = export_tree_ncdu(*tree, header, {}, fd);
  ::close(fd);
  ASSERT_TRUE(written) << written.error();
  const std::string text = test::read_file(file);
  EXPECT_EQ(text.rfind("[1,2,{\"progname\":\"brimlock\",\"progver\":\"0.1.0\",\"timestamp\":1700000000,"
                       "\"brimlock_host\":\"build-box\"},\n[{\"name\":\"" + root.string() + "\",\"dev\":7,\"ino\":9},\n",
                       0),
            0u)
      << text;
  const auto lines = entry_lines(text);
  for (const std::string line : {R"({"name":"top.txt","asize":300})", R"({"name":"link","asize":7,"notreg":true})",
                                 R"([{"name":"d0"})", R"([{"name":"d14"})", R"({"name":"bottom.txt","asize":70})"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }
  EXPECT_EQ(text.find("dsize"), std::string::npos);

  auto back = import_ncdu_file(file.string(), true);  // only lengths in the file: read as lengths
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->origin.on_disk);
  EXPECT_EQ(back->tree.size(back->tree.root()), tree->size(tree->root()));
  EXPECT_EQ(back->tree.files(back->tree.root()), tree->files(tree->root()));
  EXPECT_TRUE(find_usage_node(back->tree, (deep / "bottom.txt").string()));
}

TEST(NcduExport, ATargetFileAppearsWholeOrNotAtAll) {
  TempDir tmp;
  const fs::path kept = tmp / "kept.json";
  write_file(kept, "old");
  EXPECT_EQ(ExportTarget::open(kept.string(), false).error(), "cannot write " + kept.string() + ": the file already exists");
  EXPECT_EQ(ExportTarget::open((tmp / "no/such/x.json").string(), true).error(),
            "cannot write " + (tmp / "no/such/x.json").string() + ": No such file or directory");
  EXPECT_EQ(ExportTarget::open(tmp.path().string(), true).error(), "cannot write " + tmp.path().string() + ": it is a folder");

  const fs::path fresh = tmp / "fresh.json";
  {
    auto t = ExportTarget::open(fresh.string(), false);
    ASSERT_TRUE(t) << t.error();
    ASSERT_EQ(::write(t->fd(), "[]", 2), 2);
    // Dropped without commit: a stopped export leaves nothing behind.
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

  for (const bool replace : {false, true}) {
    const fs::path target = replace ? kept : fresh;
    auto t = ExportTarget::open(target.string(), replace);
    ASSERT_TRUE(t) << t.error();
    ASSERT_EQ(::write(t->fd(), "new", 3), 3);
    EXPECT_FALSE(test::exists_here(target) && test::read_file(target) == "new");  // not before commit
    ASSERT_TRUE(t->commit());
    EXPECT_EQ(test::read_file(target), "new");
  }
  // Someone else took the name meanwhile: theirs stays.
  const fs::path raced = tmp / "raced.json";
  {
    auto t = ExportTarget::open(raced.string(), false);
    ASSERT_TRUE(t);
    write_file(raced, "theirs");
    EXPECT_EQ(t->commit().error(), "cannot write " + raced.string() + ": the file already exists");
    EXPECT_EQ(test::read_file(raced), "theirs");
  }
  // Where the system has no unnamed files the export was written under a name of its own
  // beside the target; that is gone too once the export is.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace brimlock
