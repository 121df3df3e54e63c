// How the terminal writes sizes: binary units named the IEC way, stepping up where the
// rounded figure would read 1024.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "terminal/output.h"

namespace brimlock::terminal {
namespace {

TEST(TerminalSizeText, BinaryUnitsAreNamedKiBMiBGiB) {
  constexpr uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
  const struct {
    uint64_t bytes;
    std::string text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {5000, "4.9 KiB"},
      {1'000'000, "976.6 KiB"},
      {1000 * KiB, "1000.0 KiB"},
      // 1023.96 KiB would round to "1024.0 KiB".
      {MiB - 40, "1.0 MiB"},
      {MiB - 60, "1023.9 KiB"},
      {3 * MiB / 2, "1.5 MiB"},
      {85 * MiB + 800 * KiB, "85.8 MiB"},
      {GiB + GiB / 4, "1.2 GiB"},
      {5 * GiB * 1024, "5.0 TiB"},
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(size_text(c.bytes), c.text);
  }
}

TEST(TerminalOptionNumbers, SizesAndAgesReadTheWayTheyAreWritten) {
  const std::string zeros(400, '0');
  const struct {
    std::string text;
    std::optional<uint64_t> bytes;
  } sizes[] = {
      {"100M", 100ull << 20},
      {"2G", 2ull << 30},
      {"512KiB", 512ull << 10},
      {"1.5k", 1536},
      {".5K", 512},
      {"5.", 5},
      {"0.5", 1},  // rounded to the nearest byte
      {"0", 0},
      {"3mb", 3'000'000},
      {"1.5TB", 1'500'000'000'000},
      {"12Q", std::nullopt},
      {"1e3", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 M", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"17179869184G", std::nullopt},       // past what 64 bits of bytes hold
      {std::string(400, '9'), std::nullopt},  // past what a double holds
      {"0." + zeros + "1", std::nullopt},   // too small to hold: not the zero it would read as
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto got = parse_size(c.text);
    EXPECT_EQ(got.has_value(), c.bytes.has_value());
    if (got && c.bytes) {
      EXPECT_EQ(*got, *c.bytes);
    }
  }

  const struct {
    std::string text;
    std::optional<uint32_t> days;
  } ages[] = {
      {"30d", 30}, {"30", 30}, {"2w", 14}, {"2W", 14}, {"100000", 100000}, {"0.0d", 0},
      {"1.5d", std::nullopt}, {"100001d", std::nullopt}, {"30 d", std::nullopt}, {"month", std::nullopt},
      {"0." + zeros + "1d", std::nullopt},
  };
  for (const auto& c : ages) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto got = parse_days(c.text);
    EXPECT_EQ(got.has_value(), c.days.has_value());
    if (got && c.days) {
      EXPECT_EQ(*got, *c.days);
    }
  }
}

}  // namespace
}  // namespace brimlock::terminal
