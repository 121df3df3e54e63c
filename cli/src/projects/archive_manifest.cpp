/*
 * Turns the manifest file of an archive folder into records and back into text. Loading opens the
 * file, checks it through the open descriptor, reads it whole under a size cap and hands the text
 * to the parser. The parser tries each entry by itself and sets aside those that do not fit, so
 * the writer can put them back. Outcomes travel as a state with a problem text, which the last
 * function narrows to a manifest or an error.
 */
#include "projects/archive_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <type_traits>

#include "util/errors.h"
#include "util/text.h"

namespace brimlock {

namespace {

// Ordered, so that an entry kept as it was found keeps its keys in their order too.
using Json = nlohmann::ordered_json;

// Converts strictly: a value of the wrong kind returns false and leaves `out` as it was. A field
// of another type needs a branch of its own here, as without one it would count as read while
// `out` keeps its old value.
template <typename T>
bool take(const Json& v, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (!v.is_number_integer()) return false;
    // An unsigned value above the signed range would turn negative in the conversion:
    // 9223372036854775808 is refused here.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = v.get<int64_t>();
  } else if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, uint32_t>) {
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0)) return false;
    const uint64_t n = v.get<uint64_t>();
    // Refuses instead of truncating: for a uint32_t, 4294967296 would otherwise become 0.
    if (n > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(n);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (v.is_null()) {
      out.reset();
    } else if (v.is_string()) {
      out = v.get<std::string>();
    } else {
      return false;
    }
  }
  return true;
}

// A record given as an object (by key; unknown keys ignored, `optional_from` on keys may be
// missing) or as an array of its values in key order.
template <typename... T>
bool read_record(const Json& v, std::initializer_list<const char*> keys, size_t optional_from, T&... out) {
  const char* const* key = keys.begin();
  size_t index = 0;
  bool ok = true;
  // Runs once per field, left to right, so `index` stays in step with `keys`; the fields must be
  // passed in key order. After the first failure the remaining fields are left alone.
  auto one = [&](auto& field) {
    if (!ok) return;
    const Json* item = nullptr;
    if (v.is_object()) {
      auto it = v.find(key[index]);
      if (it != v.end()) item = &*it;
    } else if (index < v.size()) {
      item = &v[index];
    }
    if (!item) {
      // With `optional_from` 6, a missing seventh value (index 6) keeps its default, while a
      // missing sixth (index 5) fails the record.
      ok = index >= optional_from;
    } else {
      ok = take(*item, field);
    }
    ++index;
  };
  if (!v.is_object() && !v.is_array()) return false;
  // A surplus array value has no key to be ignored by, so the record is refused; a short array is
  // judged field by field above.
  if (v.is_array() && v.size() > keys.size()) return false;
  (one(out), ...);
  return ok;
}

}  // namespace

// The keys must match the list in parse_archive_manifest, or written entries would come back as
// unreadable. An absent format is written as null, which `take` reads back as absent.
nlohmann::ordered_json ArchivedProjectEntry::to_json() const {
  return {{"name", name},
          {"original_path", original_path},
          {"archived_path", archived_path},
          {"archived_at", archived_at},
          {"size_bytes", size_bytes},
          {"project_type", project_type},
          {"archive_format", archive_format ? nlohmann::ordered_json(*archive_format) : nlohmann::ordered_json(nullptr)}};
}

std::optional<ArchiveManifest> parse_archive_manifest(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value instead of a throw.
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  ArchiveManifest m;
  const Json* entries = nullptr;
  if (doc.is_object()) {
    auto v = doc.find("version");
    auto e = doc.find("entries");
    if (v == doc.end() || e == doc.end() || !take(*v, m.version)) return std::nullopt;
    entries = &*e;
  } else if (doc.is_array() && doc.size() == 2) {
    if (!take(doc[0], m.version)) return std::nullopt;
    entries = &doc[1];
  } else {
    return std::nullopt;
  }
  if (!entries->is_array()) return std::nullopt;
  for (const auto& item : *entries) {
    ArchivedProjectEntry e;
    if (!read_record(item,
                     {"name", "original_path", "archived_path", "archived_at", "size_bytes", "project_type",
                      "archive_format"},
                     6, e.name, e.original_path, e.archived_path, e.archived_at, e.size_bytes, e.project_type,
                     e.archive_format)) {
      // Keeps the whole item, not the half-filled `e`, so nothing of it is lost on writing.
      m.unreadable_entries.push_back(item);
      continue;
    }
    m.entries.push_back(std::move(e));
  }
  return m;
}

// Set-aside entries go last, wherever they stood before. Strings must be valid UTF-8, since `dump`
// throws on others.
std::string archive_manifest_text(const ArchiveManifest& manifest) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& e : manifest.entries) entries.push_back(e.to_json());
  for (const auto& e : manifest.unreadable_entries) entries.push_back(e);
  return nlohmann::ordered_json{{"version", manifest.version}, {"entries", std::move(entries)}}.dump(2);
}

ManifestFile load_archive_manifest(const std::filesystem::path& archive_dir) {
  ManifestFile out;
  const auto path = archive_dir / kArchiveManifestName;
  // Non-blocking, so that a pipe under this name cannot stall the reader; not following a
  // link, so the manifest is the file in this folder and nothing else.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // The state is still Missing here; a missing folder ends the same way.
    if (errno == ENOENT) return out;
    out.state = ManifestFile::State::Refused;
    out.problem = errno == ELOOP ? "it is a symbolic link" : os_error_text(errno);
    return out;
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the descriptor, not the path, so the file checked is the one read even if the name is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    out.state = ManifestFile::State::Refused;
    out.problem = os_error_text(errno);
    return out;
  }
  // Opening a folder or a pipe for reading succeeds with these flags, so they are caught only
  // here.
  if (!S_ISREG(st.st_mode)) {
    out.state = ManifestFile::State::Refused;
    out.problem = "not a regular file";
    return out;
  }
  if (static_cast<uint64_t>(st.st_size) > kArchiveManifestMaxBytes) {
    out.state = ManifestFile::State::Refused;
    out.problem = "larger than 64 MiB";
    return out;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.state = ManifestFile::State::Refused;
      out.problem = os_error_text(errno);
      return out;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kArchiveManifestMaxBytes) {  // grew while being read
      out.state = ManifestFile::State::Refused;
      out.problem = "larger than 64 MiB";
      return out;
    }
  }
  auto parsed = parse_archive_manifest(text);
  // An empty file ends here too, since empty text is not JSON.
  if (!parsed) {
    out.state = ManifestFile::State::Broken;
    out.problem = "not an archive manifest";
    return out;
  }
  out.state = ManifestFile::State::Read;
  out.manifest = std::move(*parsed);
  return out;
}

// A broken file comes back looking like a missing one; a caller that must tell them apart, say
// before overwriting it, needs load_archive_manifest.
Result<ArchiveManifest> read_archive_manifest(const std::filesystem::path& archive_dir) {
  ManifestFile file = load_archive_manifest(archive_dir);
  if (file.state == ManifestFile::State::Refused) {
    return fail("Cannot read the archive manifest " + path_text(archive_dir / kArchiveManifestName) + ": " + file.problem);
  }
  return std::move(file.manifest);
}

}  // namespace brimlock
