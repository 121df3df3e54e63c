// Finding the running program itself: its real path, and a clear failure rather than a guess.

#include "platform/executable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "fixture.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;

TEST(RunningExecutable, IsTheRealPathOfThisProgram) {
  auto found = running_executable();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::canonical("/proc/self/exe"));
  EXPECT_TRUE(found->is_absolute());
}

TEST(RunningExecutable, FailsSayingWhyInsteadOfGuessing) {
  test::TempDir dir;
  test::write_file(dir / "program", "x");
  fs::create_symlink(dir / "program", dir / "through-link");
  // Read through a link, the answer is where the program really is.
  auto real = running_executable(dir / "through-link");
  ASSERT_TRUE(real) << real.error();
  EXPECT_EQ(*real, fs::canonical(dir / "program"));

  // What the kernel shows for a program replaced while it runs, and a link that cannot be read.
  fs::create_symlink(dir / "program (deleted)", dir / "replaced");
  auto replaced = running_executable(dir / "replaced");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "Cannot find Brimlock's own executable: " + (dir / "program (deleted)").string() +
                                  " no longer exists");
  auto unreadable = running_executable(dir / "missing");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("Cannot find Brimlock's own executable: ")) << unreadable.error();
}

}  // namespace
}  // namespace brimlock
