#include "config/config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <toml++/toml.h>

#include "util/files.h"
#include "util/home.h"
#include "util/text.h"

namespace brimlock {

namespace fs = std::filesystem;

std::vector<std::string> ScanConfig::default_artifact_types() {
  return {"node_modules", "target", ".venv", "venv", "__pycache__", ".next", ".nuxt", "dist", ".gradle", "build"};
}

Result<fs::path> config_dir() {
  auto home = os_home_dir();
  if (!home) return fail("Could not find home directory");
  return *home / ".brimlock";
}

Result<fs::path> config_path() {
  auto dir = config_dir();
  if (!dir) return fail(dir.error());
  return *dir / "config.toml";
}

Result<fs::path> schedule_log_path() {
  auto dir = config_dir();
  if (!dir) return fail(dir.error());
  return *dir / "schedule.log";
}

namespace {

// A folder name or file name of the user's: one path component, not "." or "..".
bool plain_component(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

}  // namespace

Status check_custom_kind(const CustomKind& k) {
  if (k.name.find_first_not_of(" \t") == std::string::npos) return fail("name must not be empty");
  if (k.dirs.empty()) return fail("dirs must list at least one folder name");
  for (const std::string& d : k.dirs) {
    if (!plain_component(d) || d.find('*') != std::string::npos) return fail("dirs must be folder names");
  }
  if (k.markers.empty()) return fail("markers must list at least one file name or *.ext pattern");
  for (const std::string& m : k.markers) {
    const size_t star = m.find('*');
    const bool pattern_ok = star == 0 && m.size() > 2 && m[1] == '.' && m.find('*', 1) == std::string::npos;
    if (!plain_component(m) || (star != std::string::npos && !pattern_ok)) {
      return fail("markers must be file names or *.ext patterns");
    }
  }
  return {};
}

Status check_custom_kinds(std::span<const CustomKind> kinds) {
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (auto ok = check_custom_kind(kinds[i]); !ok) {
      return fail("custom kind " + std::to_string(i + 1) + ": " + ok.error());
    }
  }
  return {};
}

// ---- reading -------------------------------------------------------------------------------

namespace {

// Reads typed values out of a parsed table; the first problem is kept as the error text, which
// names the key with its table so that a user can find it in the file.
class Reader {
 public:
  std::string error;

  bool ok() const { return error.empty(); }

  void boolean(const toml::table& t, std::string_view prefix, std::string_view key, bool& out) {
    const toml::node* n = t.get(key);
    if (!n) return;
    if (auto v = n->as_boolean()) {
      out = v->get();
    } else {
      mismatch(prefix, key, "a boolean", *n);
    }
  }

  template <typename U>
  void unsigned_int(const toml::table& t, std::string_view prefix, std::string_view key, U& out) {
    const toml::node* n = t.get(key);
    if (!n) return;
    auto v = n->as_integer();
    if (!v) return mismatch(prefix, key, "an unsigned integer", *n);
    const int64_t x = v->get();
    if (x < 0 || static_cast<uint64_t>(x) > std::numeric_limits<U>::max()) {
      return fail_with("invalid value " + std::to_string(x) + " for `" + qualified(prefix, key) +
                       "`: expected an unsigned integer of at most " + std::to_string(std::numeric_limits<U>::max()));
    }
    out = static_cast<U>(x);
  }

  template <typename U>
  void optional_unsigned(const toml::table& t, std::string_view prefix, std::string_view key, std::optional<U>& out) {
    if (!t.get(key)) return;
    U value{};
    unsigned_int(t, prefix, key, value);
    if (ok()) out = value;
  }

  void string(const toml::table& t, std::string_view prefix, std::string_view key, std::string& out) {
    const toml::node* n = t.get(key);
    if (!n) return;
    if (auto v = n->as_string()) {
      out = v->get();
    } else {
      mismatch(prefix, key, "a string", *n);
    }
  }

  void strings(const toml::table& t, std::string_view prefix, std::string_view key, std::vector<std::string>& out) {
    const toml::node* n = t.get(key);
    if (!n) return;
    auto arr = n->as_array();
    if (!arr) return mismatch(prefix, key, "an array of strings", *n);
    std::vector<std::string> values;
    for (const toml::node& item : *arr) {
      auto s = item.as_string();
      if (!s) return mismatch(prefix, key, "an array of strings", *n);
      values.push_back(s->get());
    }
    out = std::move(values);
  }

  // An array of tables ([[prefix.key]]); empty when the key is missing or of another type.
  std::vector<const toml::table*> tables(const toml::table& t, std::string_view prefix, std::string_view key) {
    std::vector<const toml::table*> out;
    const toml::node* n = t.get(key);
    if (!n) return out;
    const toml::array* arr = n->as_array();
    if (arr) {
      for (const toml::node& item : *arr) {
        if (!item.as_table()) {
          arr = nullptr;
          break;
        }
        out.push_back(item.as_table());
      }
    }
    if (!arr) {
      mismatch(prefix, key, "an array of tables", *n);
      out.clear();
    }
    return out;
  }

  const toml::table* table(const toml::table& t, std::string_view prefix, std::string_view key) {
    const toml::node* n = t.get(key);
    if (!n) return nullptr;
    auto tbl = n->as_table();
    if (!tbl) mismatch(prefix, key, "a table", *n);
    return tbl;
  }

  void require(const toml::table& t, std::string_view prefix, std::string_view key) {
    if (ok() && !t.get(key)) fail_with("missing field `" + std::string(key) + "` in table [" + std::string(prefix) + "]");
  }

 private:
  static std::string qualified(std::string_view prefix, std::string_view key) {
    return prefix.empty() ? std::string(key) : std::string(prefix) + "." + std::string(key);
  }

  static std::string_view type_name(const toml::node& n) {
    switch (n.type()) {
      case toml::node_type::table: return "a table";
      case toml::node_type::array: return "an array";
      case toml::node_type::string: return "a string";
      case toml::node_type::integer: return "an integer";
      case toml::node_type::floating_point: return "a float";
      case toml::node_type::boolean: return "a boolean";
      case toml::node_type::date: return "a date";
      case toml::node_type::time: return "a time";
      case toml::node_type::date_time: return "a date-time";
      default: return "nothing";
    }
  }

  void mismatch(std::string_view prefix, std::string_view key, std::string_view expected, const toml::node& n) {
    const auto& src = n.source();
    fail_with("invalid type for `" + qualified(prefix, key) + "`: expected " + std::string(expected) + ", found " +
              std::string(type_name(n)) + " at line " + std::to_string(src.begin.line) + ", column " +
              std::to_string(src.begin.column));
  }

  void fail_with(std::string text) {
    if (error.empty()) error = std::move(text);
  }
};

// How deep tables and arrays may nest. The parser recurses once per level, so a file nesting
// thousands of levels (a key of thousands of dotted parts is enough) would overflow the stack
// and take the process down; real configurations nest three levels at most.
constexpr int kMaxNesting = 64;

// The end of the string that starts at `i` (any of the four TOML kinds), or the end of the line
// for a one-line string that is not closed.
size_t skip_string(std::string_view s, size_t i) {
  const size_t n = s.size();
  const char quote = s[i];
  const bool escapes = quote == '"';  // literal strings have no escapes
  if (i + 2 < n && s[i + 1] == quote && s[i + 2] == quote) {
    // Multi-line: closed by three quotes, which may follow up to two quotes of the content.
    i += 3;
    while (i < n) {
      if (escapes && s[i] == '\\') {
        i += 2;
      } else if (s[i] == quote) {
        size_t run = 0;
        for (; i < n && s[i] == quote; ++i) ++run;
        if (run >= 3) return i;
      } else {
        ++i;
      }
    }
    return n;
  }
  for (++i; i < n && s[i] != '\n'; ++i) {
    if (escapes && s[i] == '\\' && i + 1 < n && s[i + 1] != '\n') {
      ++i;
    } else if (s[i] == quote) {
      return i + 1;
    }
  }
  return i;
}

bool is_token_end(char ch) {
  switch (ch) {
    case ' ': case '\t': case '\r': case '\n': case '#': case '"': case '\'':
    case '.': case '=': case ',': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// One linear pass over the text, telling whether it nests deeper than kMaxNesting, so that such
// a file is refused before the parser sees it. The depth of a place is the number of tables and
// arrays it sits in below the root: one per part of a [header] or [[header]], one per leading
// part of a dotted key (`a.b.c = 1` puts the value two tables down), one per array or inline
// table around it; a key below a header or inside an inline table starts from that table's
// depth. Strings, quoted keys and comments hide their dots and brackets. Malformed text is not
// diagnosed here: the parser stops at its first fault, and up to that point this pass reads the
// text as the parser does.
bool nests_too_deep(std::string_view s) {
  struct Open {
    bool table;  // an inline table, else an array
    int depth;
  };
  std::vector<Open> open;  // arrays and inline tables not yet closed
  int section = 0;         // tables named by the last header
  bool in_key = true;      // reading a key, else a value
  bool header = false;     // the key is that of a header
  bool double_header = false;
  int parts = 0;           // parts of the key read so far
  int value_base = 0;      // depth of the table or array the next value goes into

  auto key_base = [&] { return open.empty() ? section : open.back().depth; };
  auto start_key = [&] {
    in_key = true;
    parts = 0;
  };
  // One more part of the current key; false when it names a table too deep.
  auto add_part = [&] {
    ++parts;
    return (header ? parts : key_base() + parts - 1) <= kMaxNesting;
  };
  auto after_value = [&] {
    in_key = false;
    if (!open.empty() && !open.back().table) value_base = open.back().depth;
  };

  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char ch = s[i];
    switch (ch) {
      case ' ': case '\t': case '\r': case '.':
        ++i;  // dots only separate parts, which are counted as they come
        break;
      case '\n':
        ++i;
        if (open.empty()) {  // only arrays run over several lines
          header = false;
          start_key();
        }
        break;
      case '#':
        while (i < n && s[i] != '\n') ++i;
        break;
      case '"': case '\'':
        i = skip_string(s, i);
        if (in_key && !add_part()) return true;
        break;
      case '=':
        ++i;
        if (in_key && !header) {
          value_base = key_base() + std::max(parts, 1) - 1;
          in_key = false;
        }
        break;
      case ',':
        ++i;
        if (!open.empty()) {
          if (open.back().table) {
            start_key();
          } else {
            after_value();
          }
        }
        break;
      case '[':
      case '{':
        ++i;
        if (in_key) {
          if (ch == '[' && !header && open.empty() && parts == 0) {
            header = true;
            double_header = i < n && s[i] == '[';
            if (double_header) ++i;
          }
          break;  // any other bracket in a key is malformed
        }
        open.push_back({ch == '{', value_base + 1});
        if (open.back().depth > kMaxNesting) return true;
        if (ch == '{') {
          start_key();
        } else {
          value_base = open.back().depth;
        }
        break;
      case ']':
      case '}':
        ++i;
        if (header) {
          section = parts;
          header = false;
          if (double_header && i < n && s[i] == ']') ++i;
          start_key();
          break;
        }
        if (!open.empty()) open.pop_back();
        after_value();
        break;
      default:
        while (i < n && !is_token_end(s[i])) ++i;
        if (in_key && !add_part()) return true;
    }
  }
  return false;
}

}  // namespace

Result<Config> parse_config(std::string_view text) {
  if (nests_too_deep(text)) return fail("nesting too deep");
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& src = e.source();
    return fail(std::string(e.description()) + " at line " + std::to_string(src.begin.line) + ", column " +
                std::to_string(src.begin.column));
  }

  Config c;
  Reader r;
  r.strings(root, "", "project_dirs", c.project_dirs);
  r.strings(root, "", "excluded_dirs", c.excluded_dirs);
  if (root.get("archive_dir")) {
    std::string dir;
    r.string(root, "", "archive_dir", dir);
    if (r.ok()) c.archive_dir = std::move(dir);
  }
  r.boolean(root, "", "onboarding_completed", c.onboarding_completed);

  if (const toml::table* scan = r.table(root, "", "scan")) {
    r.unsigned_int(*scan, "scan", "max_depth", c.scan.max_depth);
    r.boolean(*scan, "scan", "include_hidden", c.scan.include_hidden);
    r.optional_unsigned(*scan, "scan", "min_size_bytes", c.scan.min_size_bytes);
    r.strings(*scan, "scan", "artifact_types", c.scan.artifact_types);
    r.boolean(*scan, "scan", "more_kinds", c.scan.more_kinds);
    for (const toml::table* kind : r.tables(*scan, "scan", "custom_kinds")) {
      CustomKind k;
      r.string(*kind, "scan.custom_kinds", "name", k.name);
      r.strings(*kind, "scan.custom_kinds", "dirs", k.dirs);
      r.strings(*kind, "scan.custom_kinds", "markers", k.markers);
      c.scan.custom_kinds.push_back(std::move(k));
    }
  }
  if (const toml::table* cleanup = r.table(root, "", "cleanup")) {
    r.boolean(*cleanup, "cleanup", "confirm_before_delete", c.cleanup.confirm_before_delete);
    r.boolean(*cleanup, "cleanup", "use_trash", c.cleanup.use_trash);
    r.boolean(*cleanup, "cleanup", "log_deletions", c.cleanup.log_deletions);
    r.optional_unsigned(*cleanup, "cleanup", "older_than_days", c.cleanup.older_than_days);
    r.strings(*cleanup, "cleanup", "keep", c.cleanup.keep);
  }
  if (const toml::table* schedule = r.table(root, "", "schedule")) {
    ScheduleConfig s;
    r.require(*schedule, "schedule", "enabled");
    r.require(*schedule, "schedule", "cron");
    r.boolean(*schedule, "schedule", "enabled", s.enabled);
    r.string(*schedule, "schedule", "cron", s.cron);
    if (const toml::table* tasks = r.table(*schedule, "schedule", "tasks")) {
      r.boolean(*tasks, "schedule.tasks", "clean_dev", s.tasks.clean_dev);
      r.boolean(*tasks, "schedule.tasks", "clean_packages", s.tasks.clean_packages);
      r.boolean(*tasks, "schedule.tasks", "clean_docker", s.tasks.clean_docker);
      r.boolean(*tasks, "schedule.tasks", "clean_system", s.tasks.clean_system);
      r.boolean(*tasks, "schedule.tasks", "clean_browsers", s.tasks.clean_browsers);
      r.boolean(*tasks, "schedule.tasks", "empty_trash", s.tasks.empty_trash);
    }
    c.schedule = std::move(s);
  }
  if (const toml::table* archive = r.table(root, "", "archive")) {
    r.unsigned_int(*archive, "archive", "scan_batch_size", c.archive.scan_batch_size);
    r.boolean(*archive, "archive", "clean_artifacts_before_archive", c.archive.clean_artifacts_before_archive);
    r.boolean(*archive, "archive", "compress_to_zip", c.archive.compress_to_zip);
  }
  if (!r.ok()) return fail(r.error);
  return c;
}

Result<Config> Config::load() {
  auto path = config_path();
  if (!path) return fail(path.error());
  struct stat st {};
  if (stat(path->c_str(), &st) != 0) return Config::defaults();

  auto read = read_whole_file(*path);
  if (!read) return fail("Failed to read config file: " + read.error());
  const std::string& text = *read;
  if (!is_valid_utf8(text)) return fail("Failed to read config file: stream did not contain valid UTF-8");

  auto parsed = parse_config(text);
  if (!parsed) return fail("Failed to parse config file: " + parsed.error());
  return parsed;
}

// ---- writing -------------------------------------------------------------------------------

namespace {

void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (ch < 0x20 || ch == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", ch);
          out += buf;
        } else {
          out.push_back(static_cast<char>(ch));
        }
    }
  }
  out.push_back('"');
}

// Zero or one element on one line; two or more one per line, indented, with a trailing comma.
void append_array(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  out += key;
  out += " = [";
  if (items.size() <= 1) {
    if (!items.empty()) append_string(out, items[0]);
    out += "]\n";
    return;
  }
  out += "\n";
  for (const auto& item : items) {
    out += "    ";
    append_string(out, item);
    out += ",\n";
  }
  out += "]\n";
}

void append_bool(std::string& out, std::string_view key, bool v) {
  out += key;
  out += v ? " = true\n" : " = false\n";
}

// TOML integers are signed 64-bit; a larger count cannot be written and read back.
bool append_uint(std::string& out, std::string_view key, uint64_t v) {
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  out += key;
  out += " = ";
  out += std::to_string(v);
  out += "\n";
  return true;
}

}  // namespace

Result<std::string> serialize_config(const Config& c) {
  std::string out;
  bool ok = true;
  append_array(out, "project_dirs", c.project_dirs);
  if (c.archive_dir) {
    out += "archive_dir = ";
    append_string(out, *c.archive_dir);
    out += "\n";
  }
  append_array(out, "excluded_dirs", c.excluded_dirs);
  append_bool(out, "onboarding_completed", c.onboarding_completed);

  out += "\n[scan]\n";
  ok &= append_uint(out, "max_depth", c.scan.max_depth);
  append_bool(out, "include_hidden", c.scan.include_hidden);
  if (c.scan.min_size_bytes) ok &= append_uint(out, "min_size_bytes", *c.scan.min_size_bytes);
  append_array(out, "artifact_types", c.scan.artifact_types);
  // Written only when they differ from the defaults, so a file of the basic settings keeps its
  // layout.
  if (!c.scan.more_kinds) append_bool(out, "more_kinds", false);
  for (const CustomKind& k : c.scan.custom_kinds) {
    out += "\n[[scan.custom_kinds]]\n";
    out += "name = ";
    append_string(out, k.name);
    out += "\n";
    append_array(out, "dirs", k.dirs);
    append_array(out, "markers", k.markers);
  }

  out += "\n[cleanup]\n";
  append_bool(out, "confirm_before_delete", c.cleanup.confirm_before_delete);
  append_bool(out, "use_trash", c.cleanup.use_trash);
  append_bool(out, "log_deletions", c.cleanup.log_deletions);
  if (c.cleanup.older_than_days) ok &= append_uint(out, "older_than_days", *c.cleanup.older_than_days);
  if (!c.cleanup.keep.empty()) append_array(out, "keep", c.cleanup.keep);

  if (c.schedule) {
    out += "\n[schedule]\n";
    append_bool(out, "enabled", c.schedule->enabled);
    out += "cron = ";
    append_string(out, c.schedule->cron);
    out += "\n\n[schedule.tasks]\n";
    const ScheduleTasks& t = c.schedule->tasks;
    append_bool(out, "clean_dev", t.clean_dev);
    append_bool(out, "clean_packages", t.clean_packages);
    append_bool(out, "clean_docker", t.clean_docker);
    append_bool(out, "clean_system", t.clean_system);
    append_bool(out, "clean_browsers", t.clean_browsers);
    append_bool(out, "empty_trash", t.empty_trash);
  }

  out += "\n[archive]\n";
  ok &= append_uint(out, "scan_batch_size", c.archive.scan_batch_size);
  append_bool(out, "clean_artifacts_before_archive", c.archive.clean_artifacts_before_archive);
  append_bool(out, "compress_to_zip", c.archive.compress_to_zip);

  if (!ok) return fail("Failed to serialize config");
  return out;
}

Status Config::save() const {
  auto dir = config_dir();
  if (!dir) return fail(dir.error());
  fs::path path = *dir / "config.toml";

  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) {
    fs::create_directories(*dir, ec);
    if (ec) return fail("Failed to create config directory: " + ec.message());
  }

  auto text = serialize_config(*this);
  if (!text) return fail(text.error());

  // A configuration kept as a link into a dotfiles repository stays a link: write its target.
  mode_t mode = 0644;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      if (auto real = fs::canonical(path, ec); !ec) path = real;
    }
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  }

  if (auto written = write_file_atomically(path, *text, mode); !written) {
    return fail("Failed to write config file: " + written.error());
  }
  return {};
}

// ---- serialised changes ---------------------------------------------------------------------

namespace {

// The app and a scheduled run in another process must not save over each other's changes.
std::mutex& config_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

Result<Config> update_config(const std::function<Status(Config&)>& change) {
  std::optional<FileLock> lock;
  if (auto dir = config_dir()) {
    std::error_code ec;
    fs::create_directories(*dir, ec);
    lock.emplace(config_mutex(), *dir / "config.lock");
  } else {
    lock.emplace(config_mutex(), std::filesystem::path());
  }
  auto config = Config::load();
  if (!config) return config;
  if (auto changed = change(*config); !changed) return fail(changed.error());
  if (auto saved = config->save(); !saved) return fail(saved.error());
  return config;
}

bool configured_use_trash() {
  auto config = Config::load();
  return config ? config->cleanup.use_trash : true;
}

}  // namespace brimlock
