// The terminal progress bar: its drawing and its plain-line form off a terminal.

#include <gtest/gtest.h>

#include <cstdio>

#include "util/progress_bar.h"

namespace brimlock {
namespace {

std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(ProgressBar, DrawsFortyCellsOfHashHeadAndDashes) {
  std::FILE* f = std::tmpfile();
  ProgressBar bar(4, f);
  bar.set_message("Cleaning /a");
  EXPECT_EQ(bar.plain_line().substr(bar.plain_line().find('[')),
            "[>---------------------------------------] 0/4 Cleaning /a");
  bar.inc();
  EXPECT_EQ(bar.plain_line().substr(bar.plain_line().find('[')),
            "[##########>-----------------------------] 1/4 Cleaning /a");
  bar.inc(3);
  EXPECT_EQ(bar.plain_line().substr(bar.plain_line().find('[')),
            "[########################################] 4/4 Cleaning /a");
  std::fclose(f);
}

TEST(ProgressBar, OffATerminalItWritesOnePlainLinePerStep) {
  std::FILE* f = std::tmpfile();
  ProgressBar bar(2, f);
  bar.set_message("Cleaning /p/node_modules");
  bar.inc();
  bar.set_message("Cleaning /q/target");
  bar.inc();
  bar.finish_with_message("Done");
  EXPECT_EQ(contents(f), "[1/2] Cleaning /p/node_modules\n[2/2] Cleaning /q/target\n[2/2] Done\n");
  std::fclose(f);
}

}  // namespace
}  // namespace brimlock
