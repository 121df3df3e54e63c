#pragma once
// Runs one command of the app's command table in this process, as the screens' calls do, with
// the events it emits handed to `on_event`: the terminal subcommands print what the screens
// draw, from the same answers.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace brimlock::terminal {

using Json = nlohmann::ordered_json;

Result<Json> call_command(const std::string& name, const Json& args,
                          const std::function<void(std::string_view, const Json&)>& on_event = {});

}  // namespace brimlock::terminal
