#include "util/size_text.h"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

namespace brimlock {

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKB = 1024;
  constexpr std::uint64_t kMB = kKB * 1024;
  constexpr std::uint64_t kGB = kMB * 1024;
  const double value = static_cast<double>(bytes);
  if (bytes >= kGB) return fmt::format("{:.2f} GB", value / static_cast<double>(kGB));
  if (bytes >= kMB) return fmt::format("{:.2f} MB", value / static_cast<double>(kMB));
  if (bytes >= kKB) return fmt::format("{:.2f} KB", value / static_cast<double>(kKB));
  return fmt::format("{} B", bytes);
}

std::string format_size_terminal(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  // The unit steps up at powers of 1000 while the value is divided by powers of 1024, so
  // 1,000,000 bytes reads "976.6 kiB" and 1,000,001 reads "1.0 MiB". Terminal output has always
  // looked like this; keep the constant as written, since a more precise ln(1000) moves the
  // exact powers of 1000 to the next unit.
  constexpr double kLn1000 = 6.907755279;
  constexpr std::string_view kPrefixes = "kMGTPE";
  auto e = static_cast<std::size_t>(std::log(static_cast<double>(bytes)) / kLn1000);
  if (e == 0) e = 1;
  // A 64-bit count never exceeds e = 6; the clamp only keeps the index in range.
  if (e > kPrefixes.size()) e = kPrefixes.size();
  const double value = static_cast<double>(bytes) / std::pow(1024.0, static_cast<double>(e));
  return fmt::format("{:.1f} {}iB", value, kPrefixes[e - 1]);
}

}  // namespace brimlock
