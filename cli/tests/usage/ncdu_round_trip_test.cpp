// Export files between Brimlock and the tools that read and write them (Debian's ncdu and gdu,
// which scripts/setup.sh installs): ncdu reads our file as its own scan, gdu shows the sizes its
// own scan shows, and the files they write read back as our own scan of the same folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "usage/ncdu_export.h"
#include "usage/ncdu_import.h"
#include "usage/usage_scan.h"
#include "util/process.h"
#include "util/which.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

std::string run_tool(const std::vector<std::string>& argv) {
  ProcessOptions o;
  o.timeout = std::chrono::seconds(60);
  auto r = run_process(argv, o);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  if (!r) return {};
  EXPECT_EQ(r->exit_code, 0) << argv[0] << ": " << r->stderr_text;
  return r->stdout_text;
}

// The document without its header line (which names the writer and the time).
std::string without_header(const std::string& text) { return text.substr(text.find('\n') + 1); }

class NcduRoundTrip : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path root = fs::canonical(tmp.path()) / "tree";

  // A tree with what the format has to carry: nested folders, sizes that round up to blocks,
  // an empty folder, a link, odd names.
  void make_tree() {
    write_file(root / "src/main.c", std::string(1234, 'c'));
    write_file(root / "src/lib/util.c", std::string(70000, 'u'));
    write_file(root / "build/out.bin", std::string(300000, 'o'));
    write_file(root / "README", "read me");
    for (const char* odd : {"new\nline", "quo\"te", "back\\slash", "caf\xc3\xa9", "bad\xff"}) write_file(root / "odd" / odd, "x");
    fs::create_directories(root / "hollow");
    fs::create_symlink("README", root / "link");
  }

  std::string export_ours(const fs::path& file) {
    auto target = ExportTarget::open(file.string(), false);
    EXPECT_TRUE(target);
    if (!target) return {};
    auto written = export_folder_ncdu(root.string(), {}, target->fd());
    EXPECT_TRUE(written) << (written ? "" : written.error());
    EXPECT_TRUE(target->commit());
    return test::read_file(file);
  }

  // Every node's path, kind, size and file count, sorted: the tools list a folder in orders of
  // their own, and equal sizes keep the order they were read in.
  static std::vector<std::string> whole(const UsageTree& t) {
    std::vector<std::string> out;
    std::vector<UsageNodeId> todo{t.root()};
    while (!todo.empty()) {
      const UsageNodeId id = todo.back();
      todo.pop_back();
      out.push_back(t.path(id) + " kind " + std::to_string(static_cast<int>(t.kind(id))) + " size " +
                    std::to_string(t.size(id)) + " files " + std::to_string(t.files(id)));
      for (UsageNodeId c = t.first_child(id); c != kNoUsageNode; c = t.next_sibling(c)) todo.push_back(c);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(NcduRoundTrip, NcduReadsOurFileAsItsOwnScan) {
  if (!is_installed("ncdu")) GTEST_SKIP() << "ncdu is not installed (scripts/setup.sh installs it)";
  make_tree();
  write_file(root / "hard/one", std::string(5000, 'h'));
  ASSERT_EQ(::link((root / "hard/one").c_str(), (root / "src/two").c_str()), 0);
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  export_ours(tmp / "ours.json");
  // ncdu reads our file and writes what it understood; that must be what its own scan writes.
  const std::string understood = run_tool({"ncdu", "-0", "-f", (tmp / "ours.json").string(), "-o", "-"});
  const std::string own = run_tool({"ncdu", "-0", "-o", "-", root.string()});
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(without_header(understood), without_header(own));
}

TEST_F(NcduRoundTrip, GduShowsOurFileWithTheSizesOfItsOwnScan) {
  if (!is_installed("gdu")) GTEST_SKIP() << "gdu is not installed (scripts/setup.sh installs it)";
  make_tree();
  export_ours(tmp / "ours.json");
  // The total is the first word of the summary line (the rest names the folder).
  auto total = [](const std::string& line) {
    const size_t start = line.find_first_not_of(' ');
    return line.substr(0, line.find(' ', start));
  };
  for (const bool apparent : {false, true}) {
    SCOPED_TRACE(apparent ? "apparent sizes" : "disk usage");
    std::vector<std::string> gdu = {"gdu", "-n", "-p", "--no-prefix"};
    if (apparent) gdu.push_back("--show-apparent-size");
    // gdu's own scan flags empty folders ("e"), which a file cannot tell it: sizes and names only.
    auto with = [&](std::vector<std::string> more) {
      std::vector<std::string> argv = gdu;
      argv.insert(argv.end(), more.begin(), more.end());
      std::string out = run_tool(argv);
      for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
        if (out[at] == 'e') out[at] = ' ';
        if (out.find('\n', at) == std::string::npos) break;
      }
      return out;
    };
    const std::string own = with({root.string()});
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(with({"-f", (tmp / "ours.json").string()}), own);
    EXPECT_EQ(total(with({"-s", "-f", (tmp / "ours.json").string()})), total(with({"-s", root.string()})));
  }
}

// What ncdu and gdu write reads back as our own scan of the folder, in both size modes.
TEST_F(NcduRoundTrip, TheirFilesReadBackAsOurScan) {
  make_tree();
  struct Writer {
    std::string tool;
    std::vector<std::string> argv;
  };
  const fs::path file = tmp / "theirs.json";
  const Writer writers[] = {
      {"ncdu", {"ncdu", "-0", "-o", file.string(), root.string()}},
      {"gdu", {"gdu", "-n", "-p", "-o", file.string(), root.string()}},
  };
  bool any = false;
  for (const auto& w : writers) {
    if (!is_installed(w.tool)) continue;
    any = true;
    SCOPED_TRACE(w.tool);
    run_tool(w.argv);
    for (const bool on_disk : {true, false}) {
      auto scanned = scan_usage_tree(root.string(), on_disk, {}, EmitFn{});
      ASSERT_TRUE(scanned);
      auto read = import_ncdu_file(file.string(), on_disk);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(whole(read->tree), whole(*scanned));
      EXPECT_EQ(read->origin.program.rfind(w.tool + " ", 0), 0u) << read->origin.program;
    }
  }
  if (!any) GTEST_SKIP() << "neither ncdu nor gdu is installed (scripts/setup.sh installs them)";
}

// ncdu marks both links of a file; ours counts it once, where the scan counts it at each link.
TEST_F(NcduRoundTrip, AHardLinkedFileFromNcduCountsOnce) {
  if (!is_installed("ncdu")) GTEST_SKIP() << "ncdu is not installed (scripts/setup.sh installs it)";
  make_tree();
  write_file(root / "hard/one", std::string(50000, 'h'));
  ASSERT_EQ(::link((root / "hard/one").c_str(), (root / "src/two").c_str()), 0);
  const fs::path file = tmp / "theirs.json";
  run_tool({"ncdu", "-0", "-o", file.string(), root.string()});
  auto scanned = scan_usage_tree(root.string(), false, {}, EmitFn{});
  auto read = import_ncdu_file(file.string(), false);
  ASSERT_TRUE(scanned && read);
  EXPECT_EQ(read->tree.size(read->tree.root()), scanned->size(scanned->root()) - 50000);
  EXPECT_EQ(read->tree.files(read->tree.root()), scanned->files(scanned->root()) - 1);
  const uint64_t one = read->tree.size(*find_usage_node(read->tree, (root / "hard/one").string()));
  const uint64_t two = read->tree.size(*find_usage_node(read->tree, (root / "src/two").string()));
  EXPECT_EQ(one + two, 50000u);
}

}  // namespace
}  // namespace brimlock
