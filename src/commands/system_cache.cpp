// The system cache commands: decode, call the category cleaner, encode. Both walk whole cache
// folders, so they run on the blocking pool.

#include "caches/system/system_cache.h"
#include "commands/commands.h"

namespace brimlock::commands {

void add_system_cache_commands(std::vector<Command>& t) {
  using K = CommandKind;
  t.push_back(make_command("scan_system", K::Pool, [](CallContext&) -> Result<Json> { return scan_system().to_json(); }));
  t.push_back(make_command(
      "clean_system_category", K::Pool,
      [](CallContext&, const std::string& category, bool dry_run, const std::optional<uint64_t>& min_age_days) {
        return clean_system_category(category, dry_run, min_age_days);
      },
      arg<std::string>("category"), arg<bool>("dryRun"), arg<std::optional<uint64_t>>("minAgeDays")));
}

}  // namespace brimlock::commands
