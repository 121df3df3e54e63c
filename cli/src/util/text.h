#pragma once
// Text helpers. Names read from the disk are bytes; everything we compare or report is UTF-8.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimlock {

// U+FFFD, what lossy_utf8 puts in place of bytes that are not text.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The bytes with each byte of every invalid UTF-8 subsequence written as "%" and two uppercase
// hexadecimal digits; valid text passes through unchanged.
std::string percent_escape_invalid_utf8(std::string_view bytes);

// The text with ASCII letters in lower case (other bytes unchanged).
std::string ascii_lower(std::string_view text);

// The text without ASCII white space (space, tab, newline, return, form feed, vertical tab)
// at either end.
std::string_view trim(std::string_view text);

// A path's native bytes as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// `text` with the five characters XML gives a meaning to written as entities, for text and
// attribute values alike; a program path may hold any of them.
std::string xml_escaped(std::string_view text);

// Text that can be shown on a terminal or in a message whatever bytes it holds: control bytes
// written as escapes ("\e" for ESC, "\n", "\r", "\t", else "\x07") and bytes that are not
// UTF-8 as "\xff". Valid text other than these passes as it is, a backslash too, so a name
// reads as the user knows it.
std::string escaped_text(std::string_view bytes);

// True when `bytes` holds a control byte (below 0x20, or 0x7f).
bool has_control_bytes(std::string_view bytes);

// The whole of `text` read as a decimal number the way the C locale writes one ("-12.5",
// "3e2", "inf"), whatever the process's locale; nothing else may follow or lead (no white
// space, no "+", no hexadecimal). Floating-point std::from_chars is not in every standard
// library this code is built with, so this is the one place that reads such numbers.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace brimlock
