#pragma once
// Whether a stream is a terminal a person reads, and whether colours may be written to it.

#include <cstdio>

namespace brimlock {

// The stream is a terminal (lines may be redrawn in place).
bool is_terminal(std::FILE* stream);

// Colours are written only to a terminal, and never when NO_COLOR is set to anything or TERM
// is "dumb".
bool colour_wanted(std::FILE* stream);

}  // namespace brimlock
