#pragma once
// Pieces both systems' application code measures and orders with.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "apps/apps.h"

namespace brimlock::apps_detail {

// A folder entry's allocated size, the entry itself (a link counts its own length): a
// directory's allocated blocks below it, anything else its length; 0 when unreadable.
uint64_t entry_allocated_size(const std::filesystem::path& path);

// The sum of entry_allocated_size over the entries, measured at once.
uint64_t allocated_total(const std::vector<std::filesystem::path>& entries);

// Largest total first; equal totals keep the order found.
void sort_largest_first(std::vector<AppInfo>& apps);

}  // namespace brimlock::apps_detail
