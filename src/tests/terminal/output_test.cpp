// How the terminal writes sizes: binary units named the IEC way, stepping up where the
// rounded figure would read 1024.

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace brimlock::terminal
