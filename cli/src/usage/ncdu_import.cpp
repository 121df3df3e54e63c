#include "usage/ncdu_import.h"

#include <archive.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "usage/ncdu_export.h"
#include "util/errors.h"
#include "util/paths.h"
#include "util/text.h"

namespace brimlock {

nlohmann::ordered_json ImportedScan::to_json() const {
  using J = nlohmann::ordered_json;
  return {{"file", file},
          {"path", path},
          {"host", host.empty() ? J(nullptr) : J(host)},
          {"timestamp", timestamp ? J(*timestamp) : J(nullptr)},
          {"program", program.empty() ? J(nullptr) : J(program)},
          {"on_disk", on_disk},
          {"local", local}};
}

namespace {

// Limits that keep a hostile file from costing more than a real one would.
constexpr size_t kMaxName = 4096;         // bytes of one name or of the root path
constexpr size_t kMaxDepth = 10000;       // folders nested in one another
constexpr size_t kMaxString = 64 * 1024;  // bytes of any other string that is kept
constexpr uint64_t kMaxSize = uint64_t{1} << 62;

// A malformed file: the message already carries its position.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file's bytes, decompressed when they are compressed, a buffer at a time.
class Source {
 public:
  explicit Source(const std::string& path) : path_(path), a_(archive_read_new()) {
    if (!a_) throw std::bad_alloc();
    buffer_.resize(256 * 1024);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
      done_ = true;  // libarchive has no raw data to offer for an empty file; the parser says what it lacks
      return;
    }
    archive_read_support_filter_all(a_);
    archive_read_support_format_raw(a_);
    if (archive_read_open_filename(a_, path.c_str(), 256 * 1024) != ARCHIVE_OK) fail_open();
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a_, &entry);
    if (r == ARCHIVE_EOF) {
      done_ = true;
    } else if (r < ARCHIVE_WARN) {
      fail_open();
    }
  }
  ~Source() { archive_read_free(a_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // The next piece of the file; empty at its end.
  std::string_view next() {
    if (done_) return {};
    const la_ssize_t n = archive_read_data(a_, buffer_.data(), buffer_.size());
    if (n < 0) throw std::runtime_error("cannot read " + path_ + ": " + archive_text());
    if (n == 0) {
      done_ = true;
      return {};
    }
    return {buffer_.data(), static_cast<size_t>(n)};
  }

 private:
  // Called from the constructor only, so the destructor will not run: the reader goes here.
  [[noreturn]] void fail_open() {
    const int err = archive_errno(a_);
    // The system's words for a missing or unreadable file; libarchive's for the rest.
    std::string message = err > 0 && err < 200 ? path_error("cannot read", path_, err)
                                               : "cannot read " + path_ + ": " + archive_text();
    archive_read_free(a_);
    throw std::runtime_error(message);
  }

  std::string archive_text() const {
    const char* s = archive_error_string(a_);
    return s ? s : "unreadable data";
  }

  std::string path_;
  archive* a_;
  std::vector<char> buffer_;
  bool done_ = false;
};

// One entry's object, as far as this reader cares.
struct Info {
  std::string name;
  bool has_name = false;
  uint64_t asize = 0, dsize = 0, dev = 0, ino = 0, mode = 0;
  bool has_dev = false, has_ino = false, has_mode = false;
  bool hlnkc = false, notreg = false, read_error = false, excluded = false;
  size_t line = 0, column = 0;  // where the object starts

  void reset() {
    name.clear();
    has_name = false;
    asize = dsize = dev = ino = mode = 0;
    has_dev = has_ino = has_mode = false;
    hlnkc = notreg = read_error = excluded = false;
  }
};

struct LinkKey {
  uint64_t dev, ino;
  bool operator==(const LinkKey&) const = default;
};
struct LinkKeyHash {
  size_t operator()(const LinkKey& k) const { return std::hash<uint64_t>()(k.ino * 0x9E3779B97F4A7C15ull ^ k.dev); }
};

// An open folder of the file.
struct Frame {
  UsageNodeId id;  // kNoUsageNode for an excluded folder, whose contents are read and dropped
  uint64_t dev;
};

class Parser {
 public:
  Parser(Source& source, bool on_disk) : source_(source), on_disk_(on_disk) {}

  ImportedTree run() {
    ws();
    if (peek() == 0xBF) fail_at("this is ncdu's binary export; ncdu -f FILE -o OUT writes it as JSON");
    expect('[', "'['");
    ws();
    const size_t vline = line_, vcol = col_;
    const uint64_t major = number();
    ws();
    expect(',', "','");
    ws();
    const uint64_t minor = number();
    if (major != 1 || minor > 10000) {
      line_ = vline;
      col_ = vcol;
      fail_at("format version " + std::to_string(major) + "." + std::to_string(minor) + " is not one this reader knows");
    }
    ws();
    expect(',', "','");
    ws();
    metadata();
    ws();
    expect(',', "','");
    ws();
    tree();
    ws();
    // Later versions may add elements after the tree.
    while (peek() == ',') {
      advance();
      ws();
      skip_value();
      ws();
    }
    expect(']', "',' or ']'");
    ws();
    if (peek() != kEnd) fail_at("unexpected text after the end of the export");
    result_.origin.on_disk = on_disk_;
    return std::move(result_);
  }

  bool saw_asize() const { return saw_asize_; }
  bool saw_dsize() const { return saw_dsize_; }

 private:
  static constexpr int kEnd = -1;

  // ---- bytes and positions

  int peek() {
    if (p_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(*p_);
  }

  bool refill() {
    if (at_end_) return false;
    const std::string_view piece = source_.next();
    if (piece.empty()) {
      at_end_ = true;
      return false;
    }
    p_ = piece.data();
    end_ = p_ + piece.size();
    return true;
  }

  void advance() {
    if (*p_ == '\n') {
      ++line_;
      col_ = 1;
    } else {
      ++col_;
    }
    ++p_;
  }

  void ws() {
    for (;;) {
      const int c = peek();
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      advance();
    }
  }

  [[noreturn]] void fail_at(const std::string& what) const {
    throw ParseError("not an ncdu export: " + what + " at " + std::to_string(line_) + ":" + std::to_string(col_));
  }

  [[noreturn]] void fail_expected(std::string_view what) {
    if (peek() == kEnd) {
      throw ParseError("not a complete ncdu export: the file ends at " + std::to_string(line_) + ":" +
                       std::to_string(col_) + " where " + std::string(what) + " was expected");
    }
    fail_at("expected " + std::string(what));
  }

  void expect(char c, std::string_view what) {
    if (peek() != static_cast<unsigned char>(c)) fail_expected(what);
    advance();
  }

  // ---- values

  uint64_t number() {
    int c = peek();
    if (c < '0' || c > '9') fail_expected("a whole number");
    uint64_t n = 0;
    while (c >= '0' && c <= '9') {
      const auto d = static_cast<uint64_t>(c - '0');
      if (n > (UINT64_MAX - d) / 10) fail_at("a number too large");
      n = n * 10 + d;
      advance();
      c = peek();
    }
    if (c == '.' || c == 'e' || c == 'E') fail_at("expected a whole number");
    return n;
  }

  bool boolean() {
    if (peek() == 't') {
      literal("true");
      return true;
    }
    if (peek() == 'f') {
      literal("false");
      return false;
    }
    fail_expected("true or false");
  }

  void literal(std::string_view word) {
    for (char c : word) {
      if (peek() != static_cast<unsigned char>(c)) fail_expected(std::string("'") + std::string(word) + "'");
      advance();
    }
  }

  // A JSON string into `out` (nullptr: read and dropped), at most `limit` bytes. Bytes that are
  // not UTF-8 are kept as they are: ncdu writes names as the bytes the disk gave it.
  void string(std::string* out, size_t limit) {
    expect('"', "'\"'");
    size_t kept = 0;
    for (;;) {
      if (p_ == end_ && !refill()) fail_expected("'\"'");
      // The plain run up to the next quote, backslash or control character.
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p_;
      }
      const auto n = static_cast<size_t>(p_ - run);
      col_ += n;
      kept += n;
      if (kept > limit) fail_at("a string longer than " + std::to_string(limit) + " bytes");
      if (out) out->append(run, n);
      if (p_ == end_) continue;
      const char c = *p_;
      if (c == '"') {
        advance();
        return;
      }
      if (c != '\\') fail_at("a control character inside a string");
      advance();
      const int e = peek();
      if (e == kEnd) fail_expected("an escape");
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: fail_at("an unknown escape in a string");
      }
      advance();
      std::string utf8;
      if (plain != 0) {
        utf8.push_back(plain);
      } else {
        append_utf8(utf8, code_point());
      }
      kept += utf8.size();
      if (kept > limit) fail_at("a string longer than " + std::to_string(limit) + " bytes");
      if (out) out->append(utf8);
    }
  }

  uint32_t hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek();
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        fail_expected("four hexadecimal digits");
      }
      v = v * 16 + d;
      advance();
    }
    return v;
  }

  // After "\u": one code point, a surrogate pair joined; a lone surrogate becomes U+FFFD.
  uint32_t code_point() {
    const uint32_t hi = hex4();
    if (hi < 0xD800 || hi > 0xDFFF) return hi;
    if (hi >= 0xDC00) return 0xFFFD;
    if (peek() != '\\') return 0xFFFD;
    advance();
    if (peek() != 'u') fail_expected("'u'");
    advance();
    const uint32_t lo = hex4();
    if (lo < 0xDC00 || lo > 0xDFFF) return 0xFFFD;
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  }

  static void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Any JSON value, read and dropped; nesting is counted, not recursed into.
  void skip_value() {
    std::vector<char> open;  // the closing bracket of each container around the position
    for (;;) {
      ws();
      const int c = peek();
      if (c == '[' || c == '{') {
        if (open.size() >= kMaxDepth) fail_at("values nested too deeply");
        open.push_back(c == '[' ? ']' : '}');
        advance();
        ws();
        if (peek() == open.back()) {
          advance();
          open.pop_back();
        } else {
          if (open.back() == '}') member_key();
          continue;
        }
      } else if (c == '"') {
        string(nullptr, SIZE_MAX);
      } else if (c == 't') {
        literal("true");
      } else if (c == 'f') {
        literal("false");
      } else if (c == 'n') {
        literal("null");
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        any_number();
      } else {
        fail_expected("a value");
      }
      // After a value: the next one in its container, or the container's end.
      for (;;) {
        if (open.empty()) return;
        ws();
        const int d = peek();
        if (d == ',') {
          advance();
          if (open.back() == '}') {
            ws();
            member_key();
          }
          break;
        }
        if (d != static_cast<unsigned char>(open.back())) fail_expected(open.back() == ']' ? "',' or ']'" : "',' or '}'");
        advance();
        open.pop_back();
      }
    }
  }

  // `"key" :` inside an object being skipped.
  void member_key() {
    string(nullptr, SIZE_MAX);
    ws();
    expect(':', "':'");
  }

  void any_number() {
    if (peek() == '-') advance();
    if (peek() < '0' || peek() > '9') fail_expected("a digit");
    while (peek() >= '0' && peek() <= '9') advance();
    if (peek() == '.') {
      advance();
      if (peek() < '0' || peek() > '9') fail_expected("a digit");
      while (peek() >= '0' && peek() <= '9') advance();
    }
    if (peek() == 'e' || peek() == 'E') {
      advance();
      if (peek() == '+' || peek() == '-') advance();
      if (peek() < '0' || peek() > '9') fail_expected("a digit");
      while (peek() >= '0' && peek() <= '9') advance();
    }
  }

  // A signed whole number for the header's timestamp; anything else there is passed over.
  std::optional<int64_t> maybe_timestamp() {
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (peek() < '0' || peek() > '9') fail_expected("a digit");
    int64_t n = 0;
    bool fits = true;
    while (peek() >= '0' && peek() <= '9') {
      const int d = peek() - '0';
      if (n > (INT64_MAX - d) / 10) fits = false;
      if (fits) n = n * 10 + d;
      advance();
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E') {
      // A fraction or an exponent: read past it; the whole seconds before it stand.
      if (peek() == '.') {
        advance();
        while (peek() >= '0' && peek() <= '9') advance();
      }
      if (peek() == 'e' || peek() == 'E') return std::nullopt;
    }
    if (!fits) return std::nullopt;
    return negative ? -n : n;
  }

  // ---- the document

  void metadata() {
    expect('{', "'{'");
    ws();
    if (peek() == '}') {
      advance();
      return;
    }
    std::string key, progname, progver;
    for (;;) {
      key.clear();
      string(&key, kMaxString);
      ws();
      expect(':', "':'");
      ws();
      const int c = peek();
      if (key == "progname" && c == '"') {
        string(&progname, kMaxString);
      } else if (key == "progver" && c == '"') {
        string(&progver, kMaxString);
      } else if (key == "timestamp" && (c == '-' || (c >= '0' && c <= '9'))) {
        result_.origin.timestamp = maybe_timestamp();
      } else if (key == kExportHostKey && c == '"') {
        result_.origin.host.clear();
        string(&result_.origin.host, kMaxString);
        result_.origin.host = lossy_utf8(result_.origin.host);
      } else {
        skip_value();
      }
      ws();
      if (peek() == ',') {
        advance();
        ws();
        continue;
      }
      expect('}', "',' or '}'");
      break;
    }
    if (!progname.empty()) {
      result_.origin.program = lossy_utf8(progver.empty() ? progname : progname + " " + progver);
    }
  }

  // `{...}` of one entry into `info_`.
  void info() {
    info_.reset();
    info_.line = line_;
    info_.column = col_;
    expect('{', "'{'");
    ws();
    if (peek() != '}') {
      for (;;) {
        key_.clear();
        string(&key_, kMaxString);
        ws();
        expect(':', "':'");
        ws();
        member();
        ws();
        if (peek() == ',') {
          advance();
          ws();
          continue;
        }
        break;
      }
    }
    expect('}', "',' or '}'");
    if (!info_.has_name) {
      line_ = info_.line;
      col_ = info_.column;
      fail_at("an entry without a name");
    }
  }

  void member() {
    const std::string_view k = key_;
    if (k == "name") {
      info_.name.clear();
      string(&info_.name, kMaxName);
      info_.has_name = true;
    } else if (k == "asize") {
      info_.asize = size_value();
      saw_asize_ = true;
    } else if (k == "dsize") {
      info_.dsize = size_value();
      saw_dsize_ = true;
    } else if (k == "dev") {
      info_.dev = number();
      info_.has_dev = true;
    } else if (k == "ino") {
      info_.ino = number();
      info_.has_ino = true;
    } else if (k == "mode") {
      info_.mode = number();
      info_.has_mode = true;
    } else if (k == "hlnkc") {
      info_.hlnkc = boolean();
    } else if (k == "notreg") {
      info_.notreg = boolean();
    } else if (k == "read_error") {
      info_.read_error = boolean();
    } else if (k == "excluded") {
      // ncdu names the reason ("pattern", "othfs", "kernfs"); any reason leaves it out.
      if (peek() == '"') {
        string(nullptr, kMaxString);
        info_.excluded = true;
      } else if (peek() == 't' || peek() == 'f') {
        info_.excluded = boolean();
      } else {
        skip_value();
      }
    } else {
      skip_value();
    }
  }

  uint64_t size_value() {
    const uint64_t n = number();
    if (n > kMaxSize) fail_at("a size beyond what any disk holds");
    return n;
  }

  // Refuses a name that is not one component of a path.
  void check_name() {
    const std::string& n = info_.name;
    if (!n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos) return;
    line_ = info_.line;
    col_ = info_.column;
    std::string shown = lossy_utf8(n.substr(0, 80));
    for (char& c : shown) {
      if (c == '\0') c = ' ';
    }
    fail_at("\"" + shown + "\" is not a file name");
  }

  void tree() {
    expect('[', "'['");
    ws();
    info();
    const std::string& root = info_.name;
    if (root.empty() || root.find('\0') != std::string::npos) {
      line_ = info_.line;
      col_ = info_.column;
      fail_at("the root has no usable path");
    }
    UsageTree& tree = result_.tree;
    tree.set_on_disk(on_disk_);
    const UsageNodeId root_id = tree.add_root(root, UsageKind::Directory, 0, 0);
    result_.origin.path = tree.root_text();
    if (info_.has_dev) result_.origin.root_dev = info_.dev;
    if (info_.has_ino) result_.origin.root_ino = info_.ino;
    if (info_.read_error) ++result_.unreadable;
    stack_.push_back(Frame{root_id, info_.dev});

    while (!stack_.empty()) {
      ws();
      const int c = peek();
      if (c == ']') {
        advance();
        close_folder();
        continue;
      }
      if (c != ',') fail_expected("',' or ']'");
      advance();
      ws();
      const int d = peek();
      if (d == '[') {
        advance();
        ws();
        info();
        check_name();
        open_folder();
      } else if (d == '{') {
        info();
        check_name();
        add_entry();
      } else {
        fail_expected("'[' or '{'");
      }
    }
  }

  void open_folder() {
    if (stack_.size() >= kMaxDepth) fail_at("folders nested more than " + std::to_string(kMaxDepth) + " deep");
    Frame& parent = stack_.back();
    const uint64_t dev = info_.has_dev ? info_.dev : parent.dev;
    if (info_.read_error) ++result_.unreadable;
    UsageNodeId id = kNoUsageNode;
    if (parent.id != kNoUsageNode && !info_.excluded) {
      id = result_.tree.add_child(parent.id, info_.name, UsageKind::Directory, 0, 0);
    }
    stack_.push_back(Frame{id, dev});
  }

  void close_folder() {
    const Frame done = stack_.back();
    stack_.pop_back();
    if (done.id != kNoUsageNode) result_.tree.finish_directory(done.id);
  }

  void add_entry() {
    Frame& parent = stack_.back();
    if (info_.read_error) ++result_.unreadable;
    if (parent.id == kNoUsageNode || info_.excluded) return;
    UsageKind kind = UsageKind::File;
    if (info_.has_mode) {
      if (S_ISLNK(info_.mode)) {
        kind = UsageKind::Symlink;
      } else if (!S_ISREG(info_.mode) && !S_ISDIR(info_.mode)) {
        return;  // a socket, pipe or device takes no space of its own
      }
    } else if (info_.notreg) {
      // Links and special files share the flag; a link's length is that of its target, never 0,
      // while pipes, sockets and devices have none.
      if (info_.asize == 0) return;
      kind = UsageKind::Symlink;
    }
    uint64_t size = on_disk_ ? info_.dsize : info_.asize;
    uint64_t files = kind == UsageKind::File ? 1 : 0;
    // A file with several links counts at the first link the file lists; the others stay in
    // the tree at 0 bytes, so that every folder is the sum of what it shows.
    if (kind == UsageKind::File && info_.hlnkc && info_.has_ino &&
        !links_.insert(LinkKey{info_.has_dev ? info_.dev : parent.dev, info_.ino}).second) {
      size = 0;
      files = 0;
    }
    result_.tree.add_child(parent.id, info_.name, kind, size, files);
  }

  Source& source_;
  const bool on_disk_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool at_end_ = false;
  size_t line_ = 1;
  size_t col_ = 1;
  bool saw_asize_ = false;
  bool saw_dsize_ = false;
  Info info_;
  std::string key_;
  std::vector<Frame> stack_;
  std::unordered_set<LinkKey, LinkKeyHash> links_;  // hard-linked files counted so far
  ImportedTree result_;
};

Result<ImportedTree> parse(const std::string& path, bool on_disk, bool& saw_asize, bool& saw_dsize) {
  try {
    Source source(path);
    Parser parser(source, on_disk);
    auto tree = parser.run();
    saw_asize = parser.saw_asize();
    saw_dsize = parser.saw_dsize();
    return tree;
  } catch (const std::bad_alloc&) {
    return fail("cannot read " + path + ": not enough memory for its tree");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Whether the tree's root is this machine's folder, as ImportedScan::local says.
bool root_is_here(const ImportedScan& o) {
  if (!o.root_dev) return false;
  if (!o.host.empty() && o.host != export_host_name()) return false;
  // Only a plain absolute path: no "..", no "." and nothing doubled, so that the folder looked
  // at is the one every item's path starts with.
  if (o.path.empty() || o.path.front() != '/' || tidy_path(o.path) != o.path) return false;
  for (std::string_view part : path_components(o.path)) {
    if (part == "..") return false;
  }
  struct stat st {};
  if (::stat(o.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_dev) != *o.root_dev) return false;
  return !o.root_ino || static_cast<uint64_t>(st.st_ino) == *o.root_ino;
}

}  // namespace

Result<ImportedTree> import_ncdu_file(const std::string& path, bool on_disk) {
  bool saw_asize = false;
  bool saw_dsize = false;
  auto read = parse(path, on_disk, saw_asize, saw_dsize);
  if (!read) return read;
  // A file that records only the other kind of size is shown in that kind rather than as zeros.
  if ((on_disk && !saw_dsize && saw_asize) || (!on_disk && !saw_asize && saw_dsize)) {
    read = parse(path, !on_disk, saw_asize, saw_dsize);
    if (!read) return read;
  }
  read->origin.file = path;
  read->origin.local = root_is_here(read->origin);
  return read;
}

}  // namespace brimlock
