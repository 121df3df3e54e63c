#pragma once
// Progress reporting without knowing who listens.

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace brimlock {

// How core operations report progress without knowing who listens: the command channel passes
// its event bus in, terminal flows and tests pass their own.
using EmitFn = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

}  // namespace brimlock
