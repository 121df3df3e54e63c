#pragma once
// Argument decoding for the command channel. Every command declares its arguments by camelCase
// key and C++ type; the whole argument object is decoded before the body runs, so a missing key
// or a value of the wrong JSON type is refused without the command doing anything.

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock {

using Json = nlohmann::ordered_json;

// Decodes one JSON value into T; the error text describes what was expected and found.
// Specialise for records (see RecordReader).
template <typename T>
struct ArgDecoder;

std::string json_type_name(const Json& v);

inline std::string expected_found(std::string_view expected, const Json& v) {
  return "expected " + std::string(expected) + ", found " + json_type_name(v);
}

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const Json& v) {
    if (!v.is_string()) return fail(expected_found("a string", v));
    return v.get<std::string>();
  }
};

template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const Json& v) {
    if (!v.is_boolean()) return fail(expected_found("a boolean", v));
    return v.get<bool>();
  }
};

template <typename U>
  requires(std::is_integral_v<U> && std::is_unsigned_v<U> && !std::is_same_v<U, bool>)
struct ArgDecoder<U> {
  static Result<U> decode(const Json& v) {
    // Non-negative integer literals parse as unsigned; negatives and fractions are refused.
    if (!v.is_number_unsigned()) return fail(expected_found("a non-negative integer", v));
    const auto x = v.get<uint64_t>();
    if (x > std::numeric_limits<U>::max()) {
      return fail("integer " + std::to_string(x) + " is larger than " + std::to_string(std::numeric_limits<U>::max()));
    }
    return static_cast<U>(x);
  }
};

template <typename T>
struct ArgDecoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& v) {
    if (!v.is_array()) return fail(expected_found("an array", v));
    std::vector<T> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      auto item = ArgDecoder<T>::decode(v[i]);
      if (!item) return fail("item " + std::to_string(i) + ": " + item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// An optional value: absent (handled by the caller) or null means nothing.
template <typename T>
struct ArgDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = ArgDecoder<T>::decode(v);
    if (!inner) return fail(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Reads the members of a record argument; every member is required unless it is an optional.
// The first problem is kept, naming the member ("missing field `scan`").
class RecordReader {
 public:
  explicit RecordReader(const Json& v) : v_(v) {
    if (!v.is_object()) error_ = expected_found("an object", v);
  }

  template <typename T>
  RecordReader& field(std::string_view key, T& out) {
    if (!error_.empty()) return *this;
    auto it = v_.find(key);
    if (it == v_.end()) {
      if constexpr (!is_optional_v<T>) error_ = "missing field `" + std::string(key) + "`";
      return *this;
    }
    auto value = ArgDecoder<T>::decode(*it);
    if (!value) {
      error_ = "field `" + std::string(key) + "`: " + value.error();
    } else {
      out = std::move(*value);
    }
    return *this;
  }

  template <typename T>
  Result<T> finish(T value) {
    if (!error_.empty()) return fail(error_);
    return value;
  }

 private:
  const Json& v_;
  std::string error_;
};

}  // namespace brimlock
