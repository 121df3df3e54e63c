/*
 * Finds the Flatpak, Snap and AppImage applications below the given root and in the user's home,
 * and measures them. Listing runs in two steps: one collector per packaging system fills a shared
 * vector of pending entries, then the file trees are walked in parallel and the totals are matched
 * back by index. A folder whose status cannot be read is skipped as absent, while one that exists
 * but cannot be listed fails the whole call. The per-application sizes are a separate request,
 * which first works out the packaging system from what lies on disk. Paths are built from raw
 * directory names; the text put into results is repaired to UTF-8.
 */
#include "apps/linux_apps.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "apps/shared.h"
#include "caches/tool_places.h"
#include "util/dir_size.h"
#include "util/files.h"
#include "util/fs_status.h"
#include "util/home.h"
#include "util/listing.h"
#include "util/parallel.h"
#include "util/text.h"

namespace brimlock::linux_apps {

namespace fs = std::filesystem;

namespace {

bool is_hidden(std::string_view name) { return name.starts_with("."); }

// A name from the outside that must stay one path component below the folder it is joined to.
bool is_plain_component(std::string_view name) {
  // A slash must be refused because joining an absolute path replaces everything on its left, so
  // "/etc" would become the place measured. A NUL byte would cut the path short in the system
  // calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Uses lstat, so a symbolic link is refused even when it points to a regular file. The size is
// written only on success; callers set theirs to 0 first.
bool is_regular_file_here(const fs::path& p, uint64_t* size = nullptr) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// The deployed tree of a Flatpak application; an application folder without one is a
// half-removed leftover, not an installed application.
fs::path flatpak_files(const fs::path& app_folder) { return app_folder / "current" / "active" / "files"; }

// The Name= of the [Desktop Entry] group (the untranslated one).
std::optional<std::string> desktop_name(const fs::path& desktop_file) {
  auto text = read_whole_file(desktop_file);
  if (!text) return std::nullopt;
  // Only the exact header turns this on, and any other header turns it off again, because groups
  // such as desktop actions carry a Name= of their own.
  bool in_entry = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    // A last line without a newline leaves nothing behind, which ends the loop after that line is
    // handled.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.starts_with("[")) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry || !line.starts_with("Name")) continue;
    // The prefix test above also lets "Name[de]=" through; comparing the trimmed key drops it,
    // while "Name = Foo" is still accepted.
    std::string_view key = trim(line.substr(0, line.find('=')));
    if (key != "Name" || line.find('=') == std::string_view::npos) continue;
    const std::string value(trim(line.substr(line.find('=') + 1)));
    // An empty value does not end the search, so a later Name= in the group can still answer.
    if (!value.empty()) return lossy_utf8(value);
  }
  return std::nullopt;
}

// The version of the first (newest) <release> in the application's AppStream file.
std::optional<std::string> appstream_version(const fs::path& files, const std::string& id) {
  const std::array candidates{files / "share" / "metainfo" / (id + ".metainfo.xml"),
                              files / "share" / "metainfo" / (id + ".appdata.xml"),
                              files / "share" / "appdata" / (id + ".appdata.xml")};
  // The first file that yields a version wins; one that is missing, has no release or has no
  // usable version attribute passes the question to the next.
  for (const auto& file : candidates) {
    auto text = read_whole_file(file);
    if (!text) continue;
    // The trailing space keeps the enclosing "<releases>" element from matching.
    const size_t release = text->find("<release ");
    if (release == std::string::npos) continue;
    const size_t close = text->find('>', release);
    const std::string_view tag = std::string_view(*text).substr(release, close - release);
    for (std::string_view quote : {"version=\"", "version='"}) {
      const size_t at = tag.find(quote);
      if (at == std::string_view::npos) continue;
      const size_t start = at + quote.size();
      // Each search text ends in its own quote character, so its last character is also the one
      // that closes the value.
      const size_t end = tag.find(quote.back(), start);
      if (end == std::string_view::npos) continue;
      const std::string version(trim(tag.substr(start, end - start)));
      if (!version.empty()) return lossy_utf8(version);
    }
  }
  return std::nullopt;
}

// Top-level "key: value" lines of a snap's meta/snap.yaml, quotes removed.
std::optional<std::string> snap_yaml_value(std::string_view yaml, std::string_view key) {
  std::string_view rest = yaml;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // The line is not trimmed first, so an indented, nested key never matches. The colon must
    // follow at once: "type" does not match "types: x".
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    std::string_view value = trim(line.substr(key.size() + 1));
    // The length test keeps a lone quote from counting as both the opening and the closing one,
    // which would make the length below wrap around.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return lossy_utf8(value);
  }
  return std::nullopt;
}

// What one listed application still needs measured: the walk of its files, or a sum of
// package files.
struct Pending {
  // Its size fields stay unset until list() has the measured total.
  AppInfo app;
  std::vector<fs::path> walk;    // dir_size of each
  uint64_t known_size = 0;       // added as it is
};

// Adds one entry per deployed application and installation, so an application installed for both
// the user and the system appears twice, with different paths.
Status add_flatpaks(const fs::path& root, std::vector<Pending>& out) {
  for (const auto& folder : flatpak_app_folders(root)) {
    if (!status_readable(folder)) continue;
    auto names = list_names(folder);
    if (!names) return fail(names.error());
    for (const auto& raw : *names) {
      if (is_hidden(raw)) continue;
      const fs::path app_folder = folder / raw;
      const fs::path files = flatpak_files(app_folder);
      // Flatpak makes "current" and "active" symbolic links, so this check has to follow them.
      if (!is_dir_followed(files)) continue;
      // The repaired text is for display only. Paths keep the raw name, since a repaired one need
      // not exist on disk.
      const std::string id = lossy_utf8(raw);
      const fs::path desktop = app_folder / "current" / "active" / "export" / "share" / "applications" / (raw + ".desktop");
      Pending p;
      p.app = AppInfo{.name = desktop_name(desktop).value_or(id),
                      .path = path_text(app_folder),
                      .bundle_id = id,
                      .version = appstream_version(files, raw),
                      .kind = AppKind::Flatpak};
      p.walk.push_back(files);
      out.push_back(std::move(p));
    }
  }
  return {};
}

// A snap whose snap.yaml cannot be read is not listed.
bool is_application_snap(const fs::path& snap) {
  auto yaml = read_whole_file(snap / "current" / "meta" / "snap.yaml");
  if (!yaml) return false;
  // Bases, snapd itself, kernels and gadgets come with the system, not from the user.
  const auto type = snap_yaml_value(*yaml, "type");
  // An application's snap.yaml may leave the type out, so a missing type counts as "app".
  return !type || *type == "app";
}

Status add_snaps(const fs::path& root, std::vector<Pending>& out) {
  const fs::path folder = snap_folder(root);
  if (!status_readable(folder)) return {};
  auto names = list_names(folder);
  if (!names) return fail(names.error());
  // The packages themselves: every kept revision of <name> is <name>_<revision>.snap.
  std::vector<std::pair<std::string, uint64_t>> packages;
  // Failing to list the package folder is not an error: the snaps are still listed, with a size of
  // 0.
  if (auto files = list_names(root / "var" / "lib" / "snapd" / "snaps")) {
    for (const auto& f : *files) {
      uint64_t size = 0;
      if (f.ends_with(".snap") && f.find('_') != std::string::npos &&
          is_regular_file_here(root / "var" / "lib" / "snapd" / "snaps" / f, &size)) {
        // The name ends at the first underscore, so "firefox_10.snap" and "firefox_12.snap" are
        // both recorded under "firefox".
        packages.emplace_back(f.substr(0, f.find('_')), size);
      }
    }
  }
  for (const auto& raw : *names) {
    // The "bin" folder holds the commands of the installed snaps and is not a package.
    if (is_hidden(raw) || raw == "bin") continue;
    const fs::path snap = folder / raw;
    if (!is_application_snap(snap)) continue;
    auto yaml = read_whole_file(snap / "current" / "meta" / "snap.yaml");
    Pending p;
    p.app = AppInfo{.name = lossy_utf8(raw),
                    .path = path_text(snap),
                    .version = yaml ? snap_yaml_value(*yaml, "version") : std::nullopt,
                    .kind = AppKind::Snap};
    // Adds up every kept revision: packages of 100 and 120 bytes give 220. The mounted tree is not
    // walked, so nothing is put into the walk list.
    for (const auto& [name, size] : packages) {
      if (name == raw) p.known_size += size;
    }
    out.push_back(std::move(p));
  }
  return {};
}

// An AppImage is a single file, so its length is the whole size and no walk is needed.
Status add_appimages(std::vector<Pending>& out) {
  for (const auto& folder : appimage_folders()) {
    if (!status_readable(folder)) continue;
    auto names = list_names(folder);
    if (!names) return fail(names.error());
    for (const auto& raw : *names) {
      uint64_t size = 0;
      // A link is left out: what it points to is listed where it lies, or is not ours to list.
      if (!is_appimage_name(raw) || !is_regular_file_here(folder / raw, &size)) continue;
      auto parsed = parse_appimage_name(lossy_utf8(raw));
      Pending p;
      p.app = AppInfo{.name = std::move(parsed.name),
                      .path = path_text(folder / raw),
                      .version = std::move(parsed.version),
                      .kind = AppKind::AppImage};
      p.known_size = size;
      out.push_back(std::move(p));
    }
  }
  return {};
}

// Everything directly below the application's folder except "cache" is data. When the folder
// cannot be listed, the data size is the total of an empty list.
AppSizes flatpak_sizes(AppSizes out, const fs::path& var) {
  std::vector<fs::path> data;
  if (auto names = list_names(var)) {
    for (const auto& raw : *names) {
      if (raw != "cache") data.push_back(var / raw);
    }
  }
  out.data_size_bytes = apps_detail::allocated_total(data);
  out.cache_size_bytes = apps_detail::entry_allocated_size(var / "cache");
  return out;
}

AppSizes snap_sizes(AppSizes out, const fs::path& dir) {
  // Each revision folder (and common/) is the application's home; its .cache is cache.
  std::vector<fs::path> caches;
  if (auto names = list_names(dir)) {
    for (const auto& raw : *names) {
      // Links are skipped because "current" points to one of the revision folders, whose cache
      // would otherwise be counted twice.
      if (is_dir_followed(dir / raw) && !fs::is_symlink(dir / raw)) caches.push_back(dir / raw / ".cache");
    }
  }
  out.cache_size_bytes = apps_detail::allocated_total(caches);
  const uint64_t all = apps_detail::entry_allocated_size(dir);
  // Data is what remains of the whole: 500 bytes in all with 120 in caches gives 380. The two are
  // measured one after the other, so files can change in between; the comparison keeps the
  // unsigned subtraction from wrapping.
  out.data_size_bytes = all > out.cache_size_bytes ? all - out.cache_size_bytes : 0;
  return out;
}

AppSizes appimage_sizes(AppSizes out, const fs::path& home) {
  // Without a name there is nothing to match entries against, so the sizes are returned as they
  // came in.
  if (out.app_name.empty()) return out;
  auto matching = [&](std::initializer_list<ToolBase> bases) {
    std::vector<fs::path> matched;
    std::vector<fs::path> places;
    for (const auto& base : bases) {
      // All places are gathered through add_place before any is listed, so that bases leading to
      // the same folder have its entries counted once. This is also why configuration and data are
      // asked for in a single call below.
      for (const auto& place : tool_places(home, base)) add_place(places, place);
    }
    for (const auto& place : places) {
      auto names = list_names(place);
      if (!names) continue;
      for (const auto& raw : *names) {
        if (app_entry_matches(out.app_name, std::nullopt, lossy_utf8(raw))) matched.push_back(place / raw);
      }
    }
    return apps_detail::allocated_total(matched);
  };
  out.data_size_bytes = matching({ToolBase{{"XDG_CONFIG_HOME"}, ".config"}, ToolBase{{"XDG_DATA_HOME"}, ".local/share"}});
  out.cache_size_bytes = matching({ToolBase{{"XDG_CACHE_HOME"}, ".cache"}});
  return out;
}

}  // namespace

// The user folder comes from the first of FLATPAK_USER_DIR, XDG_DATA_HOME and the home folder that
// is available, and is left out when none is. The system folder is always last, so the result has
// one or two elements. Only the default system folder is placed below root; a folder from the
// environment is used as given.
std::vector<fs::path> flatpak_app_folders(const fs::path& root) {
  std::vector<fs::path> out;
  if (auto dir = env_folder("FLATPAK_USER_DIR")) {
    out.push_back(*dir / "app");
  } else if (auto data = env_folder("XDG_DATA_HOME")) {
    out.push_back(*data / "flatpak" / "app");
  } else if (auto home = home_dir()) {
    out.push_back(*home / ".local" / "share" / "flatpak" / "app");
  }
  if (auto dir = env_folder("FLATPAK_SYSTEM_DIR")) {
    out.push_back(*dir / "app");
  } else {
    out.push_back(root / "var" / "lib" / "flatpak" / "app");
  }
  return out;
}

fs::path snap_folder(const fs::path& root) { return root / "snap"; }

std::vector<fs::path> appimage_folders() {
  std::vector<fs::path> out;
  if (auto home = home_dir()) {
    add_place(out, *home / "Applications");
    add_place(out, *home / ".local" / "bin");
  }
  return out;
}

bool is_appimage_name(std::string_view file_name) {
  constexpr std::string_view ext = ".appimage";
  // The comparison is strict, so a file called just ".AppImage" does not qualify.
  return file_name.size() > ext.size() && ascii_lower(file_name.substr(file_name.size() - ext.size())) == ext;
}

AppImageName parse_appimage_name(std::string_view file_name) {
  // 9 is the length of ".appimage", which the check has just confirmed is there.
  const std::string_view stem = is_appimage_name(file_name) ? file_name.substr(0, file_name.size() - 9) : file_name;
  // Release files are named <name>-<version>-<arch>; the name ends before the first part that
  // is a version or says which machine the file is for.
  static constexpr std::string_view kMachineWords[] = {"x86", "x86_64", "amd64", "aarch64", "arm64", "armhf",
                                                        "armv7l", "i386", "i686", "x64", "linux", "linux64"};
  // Walks the parts between "-" and "_". For "Obsidian-1.5.3-x86_64" the first part ends at 8; the
  // next starts at 9 with a digit, so the name is the first 8 characters and the version runs up
  // to the next separator.
  size_t start = 0;
  while (start <= stem.size()) {
    const size_t end = std::min(stem.find_first_of("-_", start), stem.size());
    const std::string_view part = stem.substr(start, end - start);
    const std::string lower = ascii_lower(part);
    const bool digit = !part.empty() && std::isdigit(static_cast<unsigned char>(part[0]));
    const bool v_digit = part.size() > 1 && (part[0] == 'v' || part[0] == 'V') &&
                         std::isdigit(static_cast<unsigned char>(part[1]));
    const bool machine = std::find(std::begin(kMachineWords), std::end(kMachineWords), lower) != std::end(kMachineWords);
    // The first part always belongs to the name, so "7zip-linux" gives "7zip" although it starts
    // with a digit.
    if (start > 0 && (digit || v_digit || machine)) {
      AppImageName out{std::string(stem.substr(0, start - 1)), std::nullopt};
      // A machine word ends the name without giving a version: in "Tool-x86_64" the part found is
      // "x86", and only "Tool" is returned.
      if (digit || v_digit) {
        const size_t vend = std::min(stem.find_first_of("-_", start), stem.size());
        // The leading v is dropped, so "v2.0" becomes "2.0".
        out.version = std::string(stem.substr(v_digit ? start + 1 : start, vend - (v_digit ? start + 1 : start)));
      }
      return out;
    }
    if (end == stem.size()) break;
    start = end + 1;
  }
  return {std::string(stem), std::nullopt};
}

// The first collector that fails ends the listing, and no partial result is returned.
Result<std::vector<AppInfo>> list(const fs::path& root) {
  std::vector<Pending> pending;
  if (auto s = add_flatpaks(root, pending); !s) return fail(s.error());
  if (auto s = add_snaps(root, pending); !s) return fail(s.error());
  if (auto s = add_appimages(pending); !s) return fail(s.error());
  // The workers only read the pending entries, each returning its own total, so they share no
  // state that needs a lock.
  const auto walked = parallel_map(pending, [](const Pending& p) {
    uint64_t total = p.known_size;
    for (const auto& dir : p.walk) total += dir_size(dir).bytes;
    return total;
  });
  std::vector<AppInfo> out;
  out.reserve(pending.size());
  for (size_t i = 0; i < pending.size(); ++i) {
    // Entries are moved from only now, after the walks that read them. The totals are in the order
    // of the pending entries, which is why the index pairs them.
    AppInfo app = std::move(pending[i].app);
    // Both fields start as the application's own size; data and cache are measured by sizes() and
    // are not part of it.
    app.size_bytes = app.total_size_bytes = walked[i];
    out.push_back(std::move(app));
  }
  return out;
}

// Uses the same Flatpak test as the listing but reads no desktop file, so the identifier also
// serves as the name. Snaps are taken without reading their type, so bases that list() leaves out
// are named here. AppImages give no entry.
Result<std::vector<InstalledIdentity>> identities(const fs::path& root) {
  std::vector<InstalledIdentity> out;
  for (const auto& folder : flatpak_app_folders(root)) {
    if (!status_readable(folder)) continue;
    auto names = list_names(folder);
    if (!names) return fail(names.error());
    for (const auto& raw : *names) {
      if (!is_hidden(raw) && is_dir_followed(flatpak_files(folder / raw))) {
        out.push_back({lossy_utf8(raw), lossy_utf8(raw), AppKind::Flatpak});
      }
    }
  }
  const fs::path snaps = snap_folder(root);
  if (status_readable(snaps)) {
    auto names = list_names(snaps);
    if (!names) return fail(names.error());
    for (const auto& raw : *names) {
      if (!is_hidden(raw) && raw != "bin" && is_dir_followed(snaps / raw)) {
        out.push_back({lossy_utf8(raw), std::nullopt, AppKind::Snap});
      }
    }
  }
  return out;
}

AppSizes sizes(const std::string& app_name, const std::optional<std::string>& bundle_id, const fs::path& root) {
  AppSizes out{.app_name = app_name};
  const auto home = home_dir();
  // Without a home folder there is nowhere to look, and the sizes keep their initial values.
  if (!home) return out;
  // The identifier is about to be joined to folders, so it has to be a single component.
  if (bundle_id && is_plain_component(*bundle_id)) {
    const fs::path var = *home / ".var" / "app" / *bundle_id;
    bool flatpak = is_dir_followed(var);
    // An installed application that has never stored data is still recognised here, and is not
    // passed on to the matching by name.
    for (const auto& folder : flatpak_app_folders(root)) flatpak = flatpak || status_readable(folder / *bundle_id);
    if (flatpak) return flatpak_sizes(std::move(out), var);
  }
  // Either the mounted snap or its data folder is enough, so data can be measured after the snap
  // itself is gone.
  if (is_plain_component(app_name) &&
      (is_dir_followed(snap_folder(root) / app_name) || is_dir_followed(*home / "snap" / app_name))) {
    return snap_sizes(std::move(out), *home / "snap" / app_name);
  }
  // Whatever neither system claims is measured by matching its name.
  return appimage_sizes(std::move(out), *home);
}

}  // namespace brimlock::linux_apps
