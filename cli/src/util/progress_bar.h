#pragma once
// A terminal progress bar for the cleaning flows, drawn as
//   <spinner> [########>-------------------------------] 3/8 Cleaning /path
// (spinner green, done part cyan, rest blue). On a terminal it redraws one line in place, at
// most about fifteen times a second; elsewhere it writes plain lines, one per message.

#include <cstdint>
#include <cstdio>
#include <string>

namespace brimlock {

class ProgressBar {
 public:
  ProgressBar(uint64_t length, std::FILE* out);

  void set_message(std::string message);
  void inc(uint64_t delta = 1);
  // Draws the final state with `message` and ends the line.
  void finish_with_message(std::string message);

  // The bar's text without colours, as drawn now (for tests and plain output).
  std::string plain_line() const;

 private:
  void draw(bool force);
  std::string line(bool colour) const;

  uint64_t length_;
  uint64_t pos_ = 0;
  std::string message_;
  std::FILE* out_;
  bool tty_;
  bool colour_;
  bool finished_ = false;
  unsigned tick_ = 0;
  uint64_t last_draw_ms_ = 0;
};

}  // namespace brimlock
