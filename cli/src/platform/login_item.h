#pragma once
// Starting Brimlock when the user logs in, with only its tray item showing: an XDG autostart
// entry on Linux, a login launch agent on macOS. The file is the setting: its presence (and, on
// Linux, the desktop's own "disabled" marks in it) is the state read back.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace brimlock {

// The application's reverse-DNS id: the name of its desktop entry, icon, metainfo and login entry.
inline constexpr std::string_view kAppId = "dev.brimlock.Brimlock";

// The option that starts the window hidden, with only the tray item, as at login.
inline constexpr std::string_view kTrayOnlyOption = "--tray";

struct LoginItemState {
  bool enabled = false;
  std::string path{};  // the entry's file, whether or not it exists

  nlohmann::ordered_json to_json() const;
};

// Where the entry lives: $XDG_CONFIG_HOME/autostart (absolute only), else ~/.config/autostart,
// on Linux; ~/Library/LaunchAgents on macOS.
Result<std::filesystem::path> login_item_path();

// Whether Brimlock starts at login. On Linux an entry the desktop marked "Hidden=true" or
// "X-GNOME-Autostart-enabled=false" is off, as the session itself reads it.
Result<LoginItemState> login_item_state();

// Writes the entry (naming the running program's real path; failing, with nothing written,
// when that cannot be found) or removes it; answers the state read back afterwards.
Result<LoginItemState> set_login_item(bool enabled);
// The same for a given program: what set_login_item(true) writes.
Result<LoginItemState> write_login_item(const std::filesystem::path& program);

// The autostart entry and the launch agent for `program`. A program path holding a control
// character (a line break would start a second Exec= line the desktop runs at login) is
// refused: "Cannot start at login from a path with control characters: <path, escaped>".
Result<std::string> autostart_entry_text(std::string_view program);
Result<std::string> login_agent_plist_text(std::string_view program);

// `text` as one argument of a desktop entry's Exec key: quoted when it holds a space or a
// character the key reserves, with ", `, $ and \ escaped, and % doubled.
std::string desktop_exec_argument(std::string_view text);

}  // namespace brimlock
