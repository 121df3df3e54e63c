/*
 * Turns values into terminal text and typed text into values, and handles the prompts and progress
 * shown around them. stream_for() settles whether a stream takes colour and is a terminal;
 * paint(), the tables and the status line then go by that answer. The parsers share
 * leading_number(), which splits off the number and leaves the unit to them, and they return
 * errors instead of printing. StatusLine keeps state between calls, so clear() belongs before
 * other output that would land on its line.
 */
#include "terminal/output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include <unistd.h>

#include "util/term.h"
#include "util/time.h"
#include "util/text.h"

namespace brimlock::terminal {

namespace {

// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10: "█" is three
// bytes but one column. Padding by byte length would misalign such cells.
size_t width_of(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string_view tone_code(Tone tone) {
  switch (tone) {
    case Tone::Dim: return "\x1b[2m";
    case Tone::Bold: return "\x1b[1m";
    case Tone::Green: return "\x1b[32m";
    case Tone::Yellow: return "\x1b[33m";
    case Tone::Red: return "\x1b[31m";
    case Tone::Cyan: return "\x1b[36m";
    case Tone::Plain: break;
  }
  return {};
}

// The number at the start of `text` (digits and at most one point) and what follows it.
std::optional<std::pair<double, std::string_view>> leading_number(std::string_view text) {
  size_t end = 0;
  bool point = false;
  // A second point ends the number, so "1.5.2" leaves ".2" as the unit, which both parsers refuse.
  // A sign is not accepted, so "-5" has no leading number.
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || (text[end] == '.' && !point))) {
    point = point || text[end] == '.';
    ++end;
  }
  const std::string_view digits = text.substr(0, end);
  if (end == 0 || digits == ".") return std::nullopt;
  const std::optional<double> value = parse_decimal(digits);
  if (!value) return std::nullopt;
  // Digits too small to hold read as zero, which is not the number written: refused, as a
  // number too large to hold is.
  if (*value == 0 && digits.find_first_not_of("0.") != std::string_view::npos) return std::nullopt;
  return std::pair{*value, text.substr(end)};
}

}  // namespace

Stream stream_for(std::FILE* file) { return Stream{file, colour_wanted(file), is_terminal(file)}; }

std::string paint(const Stream& s, std::string_view text, Tone tone) {
  if (!s.colour || tone == Tone::Plain) return std::string(text);
  return fmt::format("{}{}\x1b[0m", tone_code(tone), text);
}

void Table::print(const Stream& s) const {
  std::vector<size_t> widths(columns_.size(), 0);
  for (size_t c = 0; c < columns_.size(); ++c) widths[c] = width_of(columns_[c].header);
  for (const auto& row : rows_) {
    // Cells beyond the last column are neither measured nor printed; a short row is filled with
    // empty cells below.
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], width_of(row[c]));
  }
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    std::string out;
    for (size_t c = 0; c < columns_.size(); ++c) {
      const std::string cell = c < cells.size() ? cells[c] : std::string();
      // Cannot wrap below zero, because the width is the maximum over the header and every row.
      const size_t pad = widths[c] - width_of(cell);
      const bool last = c + 1 == columns_.size();
      // A left-aligned last column gets no padding, which avoids trailing spaces.
      std::string text = columns_[c].right ? std::string(pad, ' ') + cell : cell + (last ? "" : std::string(pad, ' '));
      // Painted only after padding, since width_of() would count the escape codes as visible
      // characters.
      out += paint(s, text, header ? Tone::Bold : columns_[c].tone);
      if (!last) out += "  ";
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), s.file);
  };
  std::vector<std::string> headers;
  for (const auto& c : columns_) headers.push_back(c.header);
  line(headers, true);
  for (const auto& row : rows_) line(row, false);
}

Result<uint32_t> parse_days(std::string_view text) {
  const std::string message = "expected a number of days like 30d, not \"" + std::string(text) + "\"";
  auto number = leading_number(text);
  // Only whole numbers up to 100000 pass. The limit applies before the unit, so weeks reach at
  // most 700000 days, which fits the result. "2w" gives 14, and "1.5d" is refused.
  if (!number || number->first != std::floor(number->first) || number->first > 100000) return fail(message);
  const std::string unit = ascii_lower(number->second);
  if (unit.empty() || unit == "d") return static_cast<uint32_t>(number->first);
  if (unit == "w") return static_cast<uint32_t>(number->first * 7);
  return fail(message);
}

Result<uint64_t> parse_size(std::string_view text) {
  const std::string message = "expected a size like 100M, 2G or 512KiB, not \"" + std::string(text) + "\"";
  auto number = leading_number(text);
  if (!number) return fail(message);
  const std::string unit = ascii_lower(number->second);
  struct Unit {
    std::string_view name;
    double factor;
  };
  // Single letters and the "ib" forms are binary, the "b" forms decimal: "2G" is 2147483648 bytes
  // but "2GB" is 2000000000. Fractions are allowed, so "1.5k" is 1536.
  static constexpr Unit kUnits[] = {{"", 1},         {"b", 1},          {"k", 1024.0},       {"kib", 1024.0},
                                    {"kb", 1e3},     {"m", 1048576.0},  {"mib", 1048576.0},  {"mb", 1e6},
                                    {"g", 1073741824.0}, {"gib", 1073741824.0}, {"gb", 1e9},
                                    {"t", 1099511627776.0}, {"tib", 1099511627776.0}, {"tb", 1e12}};
  for (const auto& u : kUnits) {
    if (unit == u.name) {
      const double bytes = number->first * u.factor;
      if (bytes >= 1.8e19) return fail(message);
      return static_cast<uint64_t>(std::llround(bytes));
    }
  }
  return fail(message);
}

// Takes a time in Unix seconds, not a duration. A missing or non-positive time gives "?", and one
// in the future counts as today. Division rounds down: 45 days is "1mo", 364 is "12mo" and 365 is
// "1y".
std::string age_text(std::optional<int64_t> seconds, int64_t now) {
  if (!seconds || *seconds <= 0) return "?";
  const int64_t days = std::max<int64_t>(0, now - *seconds) / 86400;
  if (days == 0) return "today";
  if (days < 30) return fmt::format("{}d", days);
  if (days < 365) return fmt::format("{}mo", days / 30);
  return fmt::format("{}y", days / 365);
}

std::string size_text(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Already divided once, so unit 0 is KiB: 1536 bytes prints as "1.5 KiB".
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // 1023.96 KiB would print as "1024.0 KiB": step up where the rounded figure reaches 1024.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

// A zero whole gives an empty bar, and a part larger than the whole a full one. Cells are rounded
// to the nearest: 1 of 3 at width 10 fills 3.
std::string share_bar(uint64_t part, uint64_t whole, size_t width) {
  const double share = whole == 0 ? 0.0 : std::min(1.0, static_cast<double>(part) / static_cast<double>(whole));
  const auto cells = static_cast<size_t>(std::lround(share * static_cast<double>(width)));
  std::string bar;
  for (size_t i = 0; i < width; ++i) bar += i < cells ? "█" : "░";
  return bar;
}

bool confirm(std::FILE* in, const Stream& err, const std::string& question) {
  const std::string prompt = question + " " + paint(err, "[y/N]", Tone::Bold) + " ";
  std::fwrite(prompt.data(), 1, prompt.size(), err.file);
  // The prompt has no newline, so it is flushed to appear before the read blocks.
  std::fflush(err.file);
  std::string answer;
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) answer += static_cast<char>(c);
  const std::string a = ascii_lower(trim(answer));
  // Anything else means no, including an empty line and the end of input.
  return a == "y" || a == "yes";
}

// No value means go ahead; a value is the exit status to leave with, 2 when nobody can be asked
// and 1 when the answer is no.
std::optional<int> refuse_removal(bool yes, const Stream& err, const std::string& question) {
  if (yes) return std::nullopt;
  // Standard input is tested because the answer is read from it.
  if (!::isatty(STDIN_FILENO)) {
    print_error("refusing to delete without --yes when not interactive");
    return 2;
  }
  if (confirm(stdin, err, question)) return std::nullopt;
  fmt::print("Nothing removed.\n");
  return 1;
}

std::string count_of(size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

void StatusLine::show(const std::string& text) {
  if (!s_.terminal) return;
  const uint64_t now = monotonic_ms();
  // Updates within 100 ms of the last one drawn are dropped, not postponed, so the text on screen
  // can lag behind the latest call.
  if (now - last_ < 100) return;
  last_ = now;
  // Returns to the first column and erases the line, so a shorter text leaves no remains of a
  // longer one.
  fmt::print(s_.file, "\r\x1b[2K{}", text);
  std::fflush(s_.file);
  shown_ = true;
}

void StatusLine::clear() {
  // With nothing drawn no escape codes are written, which keeps them out of redirected output.
  if (!shown_) return;
  fmt::print(s_.file, "\r\x1b[2K");
  std::fflush(s_.file);
  shown_ = false;
}

void print_error(std::string_view message) { fmt::print(stderr, "brimlock: {}\n", message); }

}  // namespace brimlock::terminal
