// Reading ncdu export files: malformed and truncated files refused with where they went wrong,
// names that could leave their folder refused, sizes and kinds as the file gives them, hard
// links counted once, compressed files, and the decision whether the tree is this machine's own.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "usage/ncdu_export.h"
#include "usage/ncdu_import.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Goes through a real file so that each case runs the same path as a user's import. With `on_disk`
// true the reader is asked for "dsize", with false for "asize"; a file that holds only one of the
// two overrides the request.
Result<ImportedTree> import_text(const std::string& text, bool on_disk = true) {
  TempDir dir;
  write_file(dir / "export.json", text);
  return import_ncdu_file((dir / "export.json").string(), on_disk);
}

// A missing path fails here and also returns UINT64_MAX, so a caller that expects 0 cannot pass by
// accident and the empty result is never dereferenced.
uint64_t size_at(const UsageTree& t, const std::string& path) {
  const auto id = find_usage_node(t, path);
  EXPECT_TRUE(id) << path;
  return id ? t.size(*id) : UINT64_MAX;
}

TEST(NcduImport, AMalformedFileSaysWhatWentWrongAndWhere) {
  // Two lines that leave two brackets open, the document's and the root folder's. Text appended to
  // it therefore starts at 3:1 and needs "]]" to be complete; with a single "]" the root is closed
  // but the document is not.
  const std::string head = "[1,2,{\"progname\":\"ncdu\"},\n[{\"name\":\"/srv\"},\n";
  // Positions are line:column, both counted from 1. In `{"name":"a","asize":12` the digits stand
  // in columns 21 and 22, so the file ends at 3:23. A bad number is reported at the character that
  // spoils it: "-" at 21, the "." of 4.5 at 22, and for twenty nines the last digit at 40, since
  // nineteen of them still fit in 64 bits. A missing or refused name is reported at the entry's
  // opening brace instead, which is column 2 when a "[" precedes it.
  const struct {
    std::string text;
    // The whole message is compared, so any change of wording or position in the reader has to be
    // made here too.
    std::string error;
  } cases[] = {
      {"{\"a\":1}", "not an ncdu export: expected '[' at 1:1"},
      {"", "not a complete ncdu export: the file ends at 1:1 where '[' was expected"},
      {"  \n [2,0,{},[{\"name\":\"/x\"}]]", "not an ncdu export: format version 2.0 is not one this reader knows at 2:3"},
      {"[1,2,{},{\"name\":\"/x\"}]", "not an ncdu export: expected '[' at 1:9"},
      {head + "{\"name\":\"a\",\"asize\":12", "not a complete ncdu export: the file ends at 3:23 where ',' or '}' was expected"},
      {head + "{\"name\":\"a\"}", "not a complete ncdu export: the file ends at 3:13 where ',' or ']' was expected"},
      {head + "{\"name\":\"a\"}]", "not a complete ncdu export: the file ends at 3:14 where ',' or ']' was expected"},
      {head + "{\"name\":\"a\"}]]\nnoise", "not an ncdu export: unexpected text after the end of the export at 4:1"},
      {head + "{\"asize\":3}]]", "not an ncdu export: an entry without a name at 3:1"},
      {head + "{\"name\":\"../../etc\"}]]", "not an ncdu export: \"../../etc\" is not a file name at 3:1"},
      {head + "[{\"name\":\"a/b\"}]]]", "not an ncdu export: \"a/b\" is not a file name at 3:2"},
      {head + "{\"name\":\"..\"}]]", "not an ncdu export: \"..\" is not a file name at 3:1"},
      {head + "{\"name\":\"\"}]]", "not an ncdu export: \"\" is not a file name at 3:1"},
      {head + "{\"name\":\"a\\u0000b\"}]]", "not an ncdu export: \"a b\" is not a file name at 3:1"},
      {head + "{\"name\":\"a\",\"asize\":-4}]]", "not an ncdu export: expected a whole number at 3:21"},
      {head + "{\"name\":\"a\",\"dsize\":4.5}]]", "not an ncdu export: expected a whole number at 3:22"},
      {head + "{\"name\":\"a\",\"asize\":99999999999999999999}]]", "not an ncdu export: a number too large at 3:40"},
      {head + "{\"name\":\"a\",\"hlnkc\":1}]]", "not an ncdu export: expected true or false at 3:21"},
      {head + "{\"name\":\"a\tb\"}]]", "not an ncdu export: a control character inside a string at 3:11"},
      {head + "{\"name\":\"a\\qb\"}]]", "not an ncdu export: an unknown escape in a string at 3:12"},
      {head + "{\"name\":\"a\",\"x\":[1,{\"y\":}]}]]", "not an ncdu export: expected a value at 3:25"},
      {head + "[\"name\"]]]", "not an ncdu export: expected '{' at 3:2"},
      {head + "7]]", "not an ncdu export: expected '[' or '{' at 3:1"},
      {"\xbf" "ncduEX1", "not an ncdu export: this is ncdu's binary export; ncdu -f FILE -o OUT writes it as JSON at 1:1"},
  };
  for (const auto& c : cases) {
    auto r = import_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(NcduImport, NestingBeyondAnyRealTreeIsRefusedWithoutRecursing) {
  std::string text = "[1,2,{},[{\"name\":\"/deep\"}";
  // The root plus 10001 folders inside it passes the limit of 10000. None of the brackets is
  // closed, so a reader without the limit would complain about the end of the file instead.
  for (int i = 0; i < 10001; ++i) text += ",[{\"name\":\"d\"}";
  auto r = import_text(text);
  ASSERT_FALSE(r);
  // `rfind(prefix, 0) == 0` means "starts with"; the column is left open, as it depends on where
  // the reader stops counting.
  EXPECT_EQ(r.error().rfind("not an ncdu export: folders nested more than 10000 deep at 1:", 0), 0u) << r.error();
  // The same depth inside a value nobody reads.
  std::string meta = "[1,2,{\"x\":" + std::string(20000, '[');
  // The header's unknown keys are skipped, but skipping has to follow their nesting, so it has a
  // limit and a message of its own.
  r = import_text(meta);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("not an ncdu export: values nested too deeply at 1:", 0), 0u) << r.error();
}

TEST(NcduImport, MissingAndCorruptFilesSaySo) {
  TempDir tmp;
  EXPECT_EQ(import_ncdu_file((tmp / "none.json").string(), true).error(),
            "cannot read " + (tmp / "none.json").string() + ": No such file or directory");
  // A gzip header with nothing sound after it.
  write_file(tmp / "broken.json.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage-not-deflate", 28));
  const auto r = import_ncdu_file((tmp / "broken.json.gz").string(), true);
  ASSERT_FALSE(r);
  // Only the start of the message is fixed; the reason after the file name is left open.
  EXPECT_EQ(r.error().rfind("cannot read " + (tmp / "broken.json.gz").string() + ": ", 0), 0u) << r.error();
}

// One file that holds every kind of entry the format knows, with the sizes a reader must take.
constexpr std::string_view kEveryKind = R"([1,2,{"progname":"ncdu","progver":"1.18","timestamp":1700000000,"extra":{"nested":[1,2,{"k":null}]}},
[{"name":"/srv/data","asize":4096,"dsize":4096,"dev":42},
{"name":"plain","asize":1000,"dsize":4096},
{"name":"only-length","asize":10},
[{"name":"sub","asize":4096,"dsize":4096},
{"name":"first","asize":500,"dsize":8192,"ino":77,"hlnkc":true,"nlink":3},
{"name":"link","asize":11,"notreg":true},
{"name":"pipe","notreg":true},
{"name":"moded-link","asize":5,"mode":41471},
{"name":"moded-socket","asize":3,"mode":49645}],
{"name":"second","asize":500,"dsize":8192,"ino":77,"hlnkc":true,"nlink":3},
[{"name":"other-disk","dev":43},
{"name":"same-ino-elsewhere","asize":500,"dsize":8192,"ino":77,"hlnkc":true,"nlink":2}],
{"name":"skipped","excluded":"pattern"},
[{"name":"skipped-dir","excluded":"othfs"},{"name":"inside","asize":999,"dsize":999}],
{"name":"unread","read_error":true},
[{"name":"half-read","read_error":true},{"name":"got","asize":1,"dsize":512}],
{"name":"esc\"aped\\\n\u00e9\ud83d\ude00","asize":1,"dsize":512},
{"name":"lone\ud800","asize":1,"dsize":512},
{"name":"raw-)" "\xff" R"(","asize":1,"dsize":512},
{"name":"future","asize":1,"dsize":512,"xattr":[{"a":"b"}],"mtime":1.5e9}],
"a later element"]
)";

TEST(NcduImport, SizesKindsAndHardLinksAreReadAsTheFileGivesThem) {
  // Read with "dsize". The folders' own 4096 bytes, given for the root and for sub, are in none of
  // the totals below: a folder's size is the sum of what it holds.
  auto r = import_text(std::string(kEveryKind));
  ASSERT_TRUE(r) << r.error();
  const UsageTree& t = r->tree;
  EXPECT_EQ(t.root_text(), "/srv/data");
  // plain 4096 + sub (8192 + 0 + 0) + second (a link of first: 0) + other-disk's file (another
  // device: another file, 8192) + got 512 + three odd names 512 each + future 512.
  EXPECT_EQ(t.size(t.root()), 4096u + 8192 + 8192 + 512 + 512 * 3 + 512);
  EXPECT_EQ(size_at(t, "/srv/data/sub/first"), 8192u);
  // The first entry met with a given device and inode keeps the size, and later ones stay in the
  // tree with 0. Swapping the two entries in the file would swap these two results.
  EXPECT_EQ(size_at(t, "/srv/data/second"), 0u);
  // Same inode number as first, but the enclosing folder gives "dev":43, which its entries take
  // over from it. Inodes are compared only within one device.
  EXPECT_EQ(size_at(t, "/srv/data/other-disk/same-ino-elsewhere"), 8192u);
  EXPECT_EQ(size_at(t, "/srv/data/only-length"), 0u);  // no "dsize": nothing on disk
  // Marked "notreg" and carrying a length, which is enough to be taken for a symlink.
  const auto link = find_usage_node(t, "/srv/data/sub/link");
  ASSERT_TRUE(link);
  EXPECT_EQ(t.kind(*link), UsageKind::Symlink);
  // Here "mode" decides without any "notreg": 41471 is octal 120777, whose type bits say symlink.
  EXPECT_EQ(t.kind(*find_usage_node(t, "/srv/data/sub/moded-link")), UsageKind::Symlink);
  // "notreg" without any size is no link, so the entry gets no node.
  EXPECT_FALSE(find_usage_node(t, "/srv/data/sub/pipe"));
  // 49645 is octal 140755, a socket, and is left out although the entry has a length.
  EXPECT_FALSE(find_usage_node(t, "/srv/data/sub/moded-socket"));
  // Excluded entries get no node. For skipped-dir that covers its contents too, so the 999 bytes
  // of inside must not reach the total.
  EXPECT_FALSE(find_usage_node(t, "/srv/data/skipped"));
  EXPECT_FALSE(find_usage_node(t, "/srv/data/skipped-dir"));
  EXPECT_TRUE(find_usage_node(t, "/srv/data/esc\"aped\\\n\xc3\xa9\xf0\x9f\x98\x80"));
  // Half a surrogate pair, like the raw byte ff in the next name, cannot be written as UTF-8 and
  // is replaced by U+FFFD. The lookup needs the replaced name.
  EXPECT_TRUE(find_usage_node(t, "/srv/data/lone\xef\xbf\xbd"));
  EXPECT_TRUE(find_usage_node(t, "/srv/data/raw-\xef\xbf\xbd"));
  // Files: plain, only-length, first, second (a link: not again), same-ino-elsewhere, unread,
  // got, the three odd names, future.
  EXPECT_EQ(t.files(t.root()), 10u);
  // unread and half-read. The latter still keeps the entry it lists, whose 512 bytes are part of
  // the total above.
  EXPECT_EQ(r->unreadable, 2u);
  EXPECT_EQ(r->origin.program, "ncdu 1.18");
  EXPECT_EQ(r->origin.timestamp, 1700000000);
  EXPECT_EQ(r->origin.root_dev, 42u);
  EXPECT_TRUE(r->origin.on_disk);

  // The file has both kinds of size, so the request decides and the same text gives other totals.
  auto lengths = import_text(std::string(kEveryKind), false);
  ASSERT_TRUE(lengths);
  EXPECT_FALSE(lengths->origin.on_disk);
  EXPECT_EQ(size_at(lengths->tree, "/srv/data/only-length"), 10u);
  // first, link and moded-link. The 3 bytes of moded-socket are missing because it has no node.
  EXPECT_EQ(size_at(lengths->tree, "/srv/data/sub"), 500u + 11 + 5);
}

TEST(NcduImport, AFileWithOnlyOneKindOfSizeIsReadInThatKind) {
  const std::string lengths_only = R"([1,0,{},[{"name":"/x"},{"name":"a","asize":7},{"name":"b","asize":5}]])";
  auto r = import_text(lengths_only, true);
  ASSERT_TRUE(r);
  // No entry has a "dsize", so the request for disk sizes gives way to lengths, 7 + 5, rather than
  // showing a tree of zeros. The origin reports the kind really used, and the second half checks
  // the opposite direction.
  EXPECT_FALSE(r->origin.on_disk);
  EXPECT_EQ(r->tree.size(r->tree.root()), 12u);
  const std::string blocks_only = R"([1,0,{},[{"name":"/x"},{"name":"a","dsize":4096}]])";
  r = import_text(blocks_only, false);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->origin.on_disk);
  EXPECT_EQ(r->tree.size(r->tree.root()), 4096u);
}

// Compressed as people ship them; the reader takes what libarchive can undo.
TEST(NcduImport, CompressedFilesReadAsPlainOnes) {
  TempDir tmp;
  for (const int filter : {ARCHIVE_FILTER_GZIP, ARCHIVE_FILTER_XZ, ARCHIVE_FILTER_ZSTD}) {
    const fs::path file = tmp / ("export." + std::to_string(filter));
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_add_filter(a, filter), ARCHIVE_OK) << archive_error_string(a);
    // The raw format stores the bytes of one entry with no container around them, so the result is
    // a plain compressed file. Filter and format have to be set before the file is opened, and the
    // header written before the data.
    ASSERT_EQ(archive_write_set_format_raw(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    archive_entry* e = archive_entry_new();
    // The raw writer accepts regular files only, so the type must be set even though it is not
    // stored.
    archive_entry_set_filetype(e, AE_IFREG);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    ASSERT_EQ(archive_write_data(a, kEveryKind.data(), kEveryKind.size()), static_cast<la_ssize_t>(kEveryKind.size()));
    archive_entry_free(e);
    // Closing writes out what the compressor still holds; read before this, the file would be cut
    // short.
    archive_write_close(a);
    archive_write_free(a);
    // Plain JSON would begin with "[", so this proves that the file really was compressed.
    ASSERT_NE(test::read_file(file).substr(0, 1), "[");

    auto r = import_ncdu_file(file.string(), true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->tree.size(r->tree.root()), 4096u + 8192 + 8192 + 512 + 512 * 3 + 512);
  }
}

// Trash and Reveal follow this decision; a path that merely exists here is not enough.
TEST(NcduImport, TheTreeIsLocalOnlyWhenItsRootIsThisVeryFolder) {
  TempDir tmp;
  // The temporary folder may itself lie behind a symlink. The root's name has to be the resolved
  // path to count as local, as the cases with a trailing slash and with ".." show.
  const fs::path root = fs::canonical(tmp.path());
  struct stat st {};
  ASSERT_EQ(::stat(root.c_str(), &st), 0);
  const std::string dev = std::to_string(st.st_dev);
  const std::string ino = std::to_string(st.st_ino);
  const std::string here = export_host_name();
  auto file = [](const std::string& meta, const std::string& root_fields) {
    return "[1,2,{" + meta + "},[{" + root_fields + "},{\"name\":\"f\",\"asize\":1}]]";
  };
  auto name = [](const std::string& path) { return "\"name\":\"" + path + "\""; };
  // A matching path and device are enough when host and inode are absent, but a host or inode that
  // is given must match as well. Appending "1" to the device makes a different number, as 42 would
  // become 421.
  const struct {
    std::string text;
    bool local;
  } cases[] = {
      {file("", name(root.string()) + ",\"dev\":" + dev), true},
      {file("\"brimlock_host\":\"" + here + "\"", name(root.string()) + ",\"dev\":" + dev + ",\"ino\":" + ino), true},
      {file("", name(root.string())), false},                                   // no device: gdu's files
      {file("", name(root.string()) + ",\"dev\":" + dev + "1"), false},          // another device
      {file("", name(root.string()) + ",\"dev\":" + dev + ",\"ino\":1"), false},  // another folder
      {file("\"brimlock_host\":\"elsewhere.example\"", name(root.string()) + ",\"dev\":" + dev), false},
      {file("", name(root.string() + "/nothing") + ",\"dev\":" + dev), false},
      {file("", name(root.string() + "/") + ",\"dev\":" + dev), false},
      {file("", name(root.string() + "/../" + root.filename().string()) + ",\"dev\":" + dev), false},
      {file("", name(root.filename().string()) + ",\"dev\":" + dev), false},  // relative
  };
  for (const auto& c : cases) {
    auto r = import_text(c.text);
    // A tree from elsewhere is still read in full; only the flag differs.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->origin.local, c.local) << c.text;
  }
}

TEST(NcduImport, TheOriginSaysWhatTheBannerNeeds) {
  auto r = import_text(R"([1,2,{"progname":"brimlock","progver":"0.1.0","timestamp":1700000000,"brimlock_host":"build-box"},
[{"name":"/home/me","dev":5}]])");
  ASSERT_TRUE(r);
  // The comparison starts at "path", so fields before it are not fixed here, while the order of
  // those after it is.
  EXPECT_EQ(r->origin.to_json().dump().substr(r->origin.to_json().dump().find("\"path\"")),
            R"("path":"/home/me","host":"build-box","timestamp":1700000000,"program":"brimlock 0.1.0","on_disk":true,"local":false})");
  // A timestamp that is not a number is no error: it becomes null, like the absent host and
  // program. With no sizes at all in the file, the requested kind stands and "on_disk" stays true.
  r = import_text(R"([1,2,{"timestamp":"yesterday"},[{"name":"/x"}]])");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->origin.to_json().dump().substr(r->origin.to_json().dump().find("\"path\"")),
            R"("path":"/x","host":null,"timestamp":null,"program":null,"on_disk":true,"local":false})");
}

}  // namespace
}  // namespace brimlock
