#pragma once
// Errors are values: every operation that can fail answers std::expected with the user-facing
// English text as the error. Callers read `if (!r) return std::unexpected(r.error());`.

#include <expected>
#include <string>

namespace brimlock {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace brimlock
