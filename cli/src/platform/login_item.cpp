#include "platform/login_item.h"

#include <fmt/format.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "platform/executable.h"
#include "platform/platform.h"
#include "util/errors.h"
#include "util/files.h"
#include "util/home.h"
#include "util/text.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

bool on_macos() { return platform().kind() == PlatformKind::MacOS; }

// A login entry is a few hundred bytes; anything far larger is not one of ours to read.
constexpr size_t kEntryCap = 64 << 10;

// The value of `key` in the [Desktop Entry] group, if set.
std::optional<std::string> entry_value(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  std::string line;
  bool in_entry = false;
  std::optional<std::string> value;
  while (std::getline(lines, line)) {
    const std::string_view l = trim(line);
    if (l.starts_with('[')) {
      in_entry = l == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const size_t eq = l.find('=');
    if (eq == std::string_view::npos || trim(l.substr(0, eq)) != key) continue;
    value = std::string(trim(l.substr(eq + 1)));
  }
  return value;
}

}  // namespace

nlohmann::ordered_json LoginItemState::to_json() const { return {{"enabled", enabled}, {"path", path}}; }

std::string desktop_exec_argument(std::string_view text) {
  std::string escaped;
  bool quote = text.empty();
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      escaped += '\\';
      quote = true;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\'' || c == '>' || c == '<' || c == '~' || c == '|' || c == '&' ||
        c == ';' || c == '*' || c == '?' || c == '#' || c == '(' || c == ')') {
      quote = true;
    }
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}

namespace {

// Every value a login entry writes goes through here: no escaping makes a line break or another
// control character safe in every reader of these files, so they are refused.
Status check_program(std::string_view program) {
  if (!has_control_bytes(program)) return {};
  return fail("Cannot start at login from a path with control characters: " + escaped_text(program));
}

}  // namespace

Result<std::string> autostart_entry_text(std::string_view program) {
  if (auto ok = check_program(program); !ok) return fail(ok.error());
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Brimlock\n"
      "Comment=Disk cleanup for developers: the free space in the tray\n"
      "Exec={} {}\n"
      "Icon={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      desktop_exec_argument(program), kTrayOnlyOption, kAppId);
}

Result<std::string> login_agent_plist_text(std::string_view program) {
  if (auto ok = check_program(program); !ok) return fail(ok.error());
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "    <key>Label</key>\n"
      "    <string>{}</string>\n"
      "    <key>ProgramArguments</key>\n"
      "    <array>\n"
      "        <string>{}</string>\n"
      "        <string>{}</string>\n"
      "    </array>\n"
      "    <key>RunAtLoad</key>\n"
      "    <true/>\n"
      "    <key>ProcessType</key>\n"
      "    <string>Interactive</string>\n"
      "</dict>\n"
      "</plist>\n",
      xml_escaped(kAppId), xml_escaped(program), kTrayOnlyOption);
}

Result<fs::path> login_item_path() {
  if (on_macos()) {
    auto home = home_dir();
    if (!home) return fail("Cannot find the home folder");
    return *home / "Library/LaunchAgents" / (std::string(kAppId) + ".plist");
  }
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg) / "autostart" / (std::string(kAppId) + ".desktop");
  auto home = home_dir();
  if (!home) return fail("Cannot find the home folder");
  return *home / ".config/autostart" / (std::string(kAppId) + ".desktop");
}

Result<LoginItemState> login_item_state() {
  auto path = login_item_path();
  if (!path) return fail(path.error());
  LoginItemState state{.enabled = false, .path = path_text(*path)};
  // Only a regular file of a sane size is an entry: a folder, a FIFO (which would hold every
  // screen waiting for a writer) or a device there is no login item. A link to a file kept
  // with the user's dotfiles is followed.
  auto text = read_small_file(*path, kEntryCap, FollowLink::Yes);
  if (!text) return state;
  if (on_macos()) {
    state.enabled = true;
    return state;
  }
  const auto hidden = entry_value(*text, "Hidden");
  const auto gnome = entry_value(*text, "X-GNOME-Autostart-enabled");
  state.enabled = hidden != "true" && gnome != "false";
  return state;
}

Result<LoginItemState> write_login_item(const fs::path& program) {
  auto path = login_item_path();
  if (!path) return fail(path.error());
  // Raw bytes: a name that is not UTF-8 is refused or written as it is, never altered.
  auto text = on_macos() ? login_agent_plist_text(program.native()) : autostart_entry_text(program.native());
  if (!text) return fail(text.error());
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", path_text(path->parent_path()), ec.message()));
  if (auto w = write_file_atomically(*path, *text, 0644); !w) {
    return fail(fmt::format("Could not write {}: {}", path_text(*path), w.error()));
  }
  return login_item_state();
}

Result<LoginItemState> set_login_item(bool enabled) {
  auto path = login_item_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  if (enabled) {
    auto program = running_executable();
    if (!program) return fail(program.error());
    return write_login_item(*program);
  } else {
    // Only the entry itself, never a folder or what a link leads to.
    fs::remove(*path, ec);
    if (ec) return fail(fmt::format("Could not remove {}: {}", path_text(*path), ec.message()));
  }
  return login_item_state();
}

}  // namespace brimlock
