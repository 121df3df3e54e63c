#pragma once
// The verbose line every terminal cleaner prints per item: "[DRY RUN]" in yellow or "Removing"
// in red, the path and its size — colour only when a terminal reads it.

#include <cstdint>
#include <cstdio>
#include <string>

namespace brimlock {

void print_removal_line(std::FILE* out, bool dry_run, const std::string& path, uint64_t size);

}  // namespace brimlock
