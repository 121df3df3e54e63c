// Tidying a path's spelling without touching the disk.

#include <gtest/gtest.h>

#include <string>

#include "util/paths.h"

namespace brimlock {
namespace {

TEST(TidyPath, DropsDoubledAndTrailingSlashesAndDotComponents) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/me/link/", "/home/me/link"},
      {"/home/me/link//", "/home/me/link"},
      {"/home/me/link/./", "/home/me/link"},
      {"/home/me/link/.", "/home/me/link"},
      {"/home//me/./link", "/home/me/link"},
      {"/", "/"},
      {"//", "/"},
      {"/./", "/"},
      {"a/b/", "a/b"},
      {"./a/", "./a"},
      {"/a/../b/", "/a/../b"},  // ".." is not resolved: it may cross a link
      {"", ""},
  };
  for (const auto& [given, tidy] : cases) EXPECT_EQ(tidy_path(given), tidy) << given;
}

}  // namespace
}  // namespace brimlock
