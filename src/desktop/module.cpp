// The module's one exported symbol: the executable finds it with dlsym and hands over the
// command table; everything else in the module stays hidden.

#include <utility>
#include <vector>

#include "app/desktop_module.h"
#include "desktop/desktop_app.h"

extern "C" __attribute__((visibility("default"))) int brimlock_desktop_main_v2(std::vector<brimlock::Command>* table,
                                                                           const brimlock::DesktopStart* start) {
  return brimlock::run_desktop_app(std::move(*table), *start);
}
