/*
 * Tracks a position and a message and shows them as a bar. On a terminal, every update goes
 * through draw, which limits the rate and repaints the line built by line(). Elsewhere only
 * set_message and finish_with_message write, and inc just counts.
 */
#include "util/progress_bar.h"

#include "util/term.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "util/time.h"

namespace brimlock {

namespace {

constexpr std::string_view kSpinner[] = {"⠁", "⠂", "⠄", "⡀", "⢀", "⠠", "⠐", "⠈"};
constexpr int kBarWidth = 40;
constexpr uint64_t kRedrawMs = 66;

constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

ProgressBar::ProgressBar(uint64_t length, std::FILE* out)
    : length_(length), out_(out), tty_(is_terminal(out)), colour_(colour_wanted(out)) {}

std::string ProgressBar::line(bool colour) const {
  const uint64_t pos = std::min(pos_, length_);
  // A zero length counts as full, which also avoids dividing by zero. At 3 of 8, 3 * 40 / 8 fills
  // 15 cells.
  const int filled = length_ == 0 ? kBarWidth : static_cast<int>(pos * kBarWidth / length_);
  std::string done(static_cast<size_t>(filled), '#');
  std::string rest;
  // The head takes one of the 40 cells, so 15 filled leave ">" and 24 dashes; a full bar has no
  // head.
  if (filled < kBarWidth) rest = ">" + std::string(static_cast<size_t>(kBarWidth - filled - 1), '-');

  std::string out;
  const std::string_view spin = finished_ ? std::string_view(" ") : kSpinner[tick_ % std::size(kSpinner)];
  if (colour) {
    out.append(kGreen).append(spin).append(kReset).append(" [");
    out.append(kCyan).append(done).append(kReset).append(kBlue).append(rest).append(kReset);
  } else {
    out.append(spin).append(" [").append(done).append(rest);
  }
  out += "] " + std::to_string(pos) + "/" + std::to_string(length_) + " " + message_;
  return out;
}

std::string ProgressBar::plain_line() const { return line(false); }

void ProgressBar::draw(bool force) {
  if (!tty_) return;
  const uint64_t now = monotonic_ms();
  // A skipped redraw loses nothing, since the next one renders the current state. The final draw
  // is forced because none follows it.
  if (!force && now - last_draw_ms_ < kRedrawMs) return;
  last_draw_ms_ = now;
  ++tick_;
  // Erasing the whole line first keeps the tail of a longer earlier message from showing.
  const std::string text = "\r\x1b[2K" + line(colour_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

// Expected before the step's inc: with 2 of 8 done, the plain line reads "[3/8]".
void ProgressBar::set_message(std::string message) {
  message_ = std::move(message);
  if (tty_) {
    draw(false);
  } else {
    // Without a terminal each step is one line: logs stay readable and nothing is rewritten.
    const std::string text = "[" + std::to_string(std::min(pos_ + 1, length_)) + "/" + std::to_string(length_) +
                             "] " + message_ + "\n";
    std::fwrite(text.data(), 1, text.size(), out_);
  }
}

void ProgressBar::inc(uint64_t delta) {
  pos_ += delta;
  draw(false);
}

void ProgressBar::finish_with_message(std::string message) {
  message_ = std::move(message);
  // Steps that were never counted still end in a full bar.
  pos_ = std::max(pos_, length_);
  finished_ = true;
  if (tty_) {
    draw(true);
    // Moves off the bar's line so that later output does not land on it.
    std::fputc('\n', out_);
  } else {
    const std::string text = "[" + std::to_string(pos_) + "/" + std::to_string(length_) + "] " + message_ + "\n";
    std::fwrite(text.data(), 1, text.size(), out_);
  }
  std::fflush(out_);
}

}  // namespace brimlock
