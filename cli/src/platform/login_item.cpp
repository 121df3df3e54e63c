#include "platform/login_item.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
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

std::string autostart_entry_text(std::string_view program) {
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

std::string login_agent_plist_text(std::string_view program) {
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
  std::ifstream in(*path, std::ios::binary);
  if (!in) return state;
  if (on_macos()) {
    state.enabled = true;
    return state;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const auto hidden = entry_value(text.str(), "Hidden");
  const auto gnome = entry_value(text.str(), "X-GNOME-Autostart-enabled");
  state.enabled = hidden != "true" && gnome != "false";
  return state;
}

Result<LoginItemState> set_login_item(bool enabled) {
  auto path = login_item_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  if (enabled) {
    auto program = running_executable();
    if (!program) return fail(program.error());
    fs::create_directories(path->parent_path(), ec);
    if (ec) return fail(fmt::format("Could not create {}: {}", path_text(path->parent_path()), ec.message()));
    const std::string text = on_macos() ? login_agent_plist_text(path_text(*program)) : autostart_entry_text(path_text(*program));
    if (auto w = write_file_atomically(*path, text, 0644); !w) {
      return fail(fmt::format("Could not write {}: {}", path_text(*path), w.error()));
    }
  } else {
    // Only the entry itself, never a folder or what a link leads to.
    fs::remove(*path, ec);
    if (ec) return fail(fmt::format("Could not remove {}: {}", path_text(*path), ec.message()));
  }
  return login_item_state();
}

}  // namespace brimlock
