#pragma once
// What the terminal subcommands share: tables sorted and aligned for reading, colours only for a
// person at a terminal, the values their options take (ages, sizes), and the question asked
// before anything is removed.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace brimlock::terminal {

// A stream and how to write to it.
struct Stream {
  std::FILE* file = stdout;
  bool colour = false;    // a terminal, and NO_COLOR not set
  bool terminal = false;  // lines may be redrawn in place
};
Stream stream_for(std::FILE* file);

enum class Tone { Plain, Dim, Bold, Green, Yellow, Red, Cyan };
// The text in the tone when the stream takes colours, else as it is.
std::string paint(const Stream& s, std::string_view text, Tone tone);

// Columns padded to their widest cell (counted in characters, not bytes); the last column is
// not padded. Right-aligned columns suit sizes and ages.
class Table {
 public:
  struct Column {
    std::string header;
    bool right = false;
    Tone tone = Tone::Plain;
  };
  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}
  void add(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  bool empty() const { return rows_.empty(); }
  void print(const Stream& s) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// "30d", "30" or "2w" → days; "expected a number of days like 30d" otherwise.
Result<uint32_t> parse_days(std::string_view text);
// "100M", "1.5G", "512KiB", "2GB", "4096" → bytes. K, M, G, T and KiB, MiB, GiB, TiB count in
// 1024s (as du does); KB, MB, GB, TB in 1000s.
Result<uint64_t> parse_size(std::string_view text);
// "today", "3d", "5mo", "2y" for how long ago a Unix time was; "?" when unknown.
std::string age_text(std::optional<int64_t> seconds, int64_t now);
// A size in binary units as du -h and ls -h mean them, named the IEC way: "512 B", "8.8 KiB",
// "85.8 MiB", "1.2 GiB"; one decimal, the unit the largest power of 1024 that the size reaches.
std::string size_text(uint64_t bytes);
// A share of a whole as a bar of `width` cells.
std::string share_bar(uint64_t part, uint64_t whole, size_t width);

// Asks `question` + " [y/N] " on `err` and reads one line from `in`: true only for y or yes.
bool confirm(std::FILE* in, const Stream& err, const std::string& question);

// The gate before anything is removed: nothing when the removal may go (`yes`, or the user
// answered yes), else the exit status — 2 when standard input is not a terminal (nobody could
// answer), 1 when the user said no.
std::optional<int> refuse_removal(bool yes, const Stream& err, const std::string& question);

// "1 folder", "3 folders".
std::string count_of(size_t n, std::string_view one, std::string_view many);

// One status line on a terminal, redrawn in place at most ten times a second and wiped when
// done; nothing at all elsewhere.
class StatusLine {
 public:
  explicit StatusLine(Stream s) : s_(s) {}
  ~StatusLine() { clear(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;
  void show(const std::string& text);
  void clear();

 private:
  Stream s_;
  uint64_t last_ = 0;
  bool shown_ = false;
};

// "brimlock: <message>" on stderr.
void print_error(std::string_view message);

}  // namespace brimlock::terminal
