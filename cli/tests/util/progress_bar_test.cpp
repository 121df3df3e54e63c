// The terminal progress bar: its drawing and its plain-line form off a terminal.

#include <gtest/gtest.h>

#include <cstdio>

#include "fixture.h"
#include "util/progress_bar.h"

namespace brimlock {
namespace {

using test::Capture;

TEST(ProgressBar, DrawsFortyCellsOfHashHeadAndDashes) {
  Capture capture;
  ProgressBar bar(4, capture.get());
  bar.set_message("Cleaning /a");
  // Comparison starts at the first '[', so text before the bar is not checked.
  EXPECT_EQ(bar.plain_line().substr(bar.plain_line().find('[')),
            "[>---------------------------------------] 0/4 Cleaning /a");
  bar.inc();
  // One step of four fills 40 * 1/4 = 10 cells; the head takes the next and 29 dashes the rest.
  EXPECT_EQ(bar.plain_line().substr(bar.plain_line().find('[')),
            "[##########>-----------------------------] 1/4 Cleaning /a");
  bar.inc(3);
  // When full, hashes take all 40 cells and no head is drawn.
  EXPECT_EQ(bar.plain_line().substr(bar.plain_line().find('[')),
            "[########################################] 4/4 Cleaning /a");
}

TEST(ProgressBar, OffATerminalItWritesOnePlainLinePerStep) {
  Capture capture;
  ProgressBar bar(2, capture.get());
  // Setting a message writes nothing; inc() writes the line, so the message must come first.
  bar.set_message("Cleaning /p/node_modules");
  bar.inc();
  bar.set_message("Cleaning /q/target");
  bar.inc();
  // Finishing adds a line without advancing the count, hence [2/2] twice.
  bar.finish_with_message("Done");
  EXPECT_EQ(capture.text(), "[1/2] Cleaning /p/node_modules\n[2/2] Cleaning /q/target\n[2/2] Done\n");
}

}  // namespace
}  // namespace brimlock
