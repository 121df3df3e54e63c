#include "desktop/desktop_app.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "desktop/gtk_thread.h"
#include "desktop/tray.h"
#include "desktop/window.h"
#include "app/background.h"
#include "shell/assets.h"
#include "shell/serial_executor.h"

namespace brimlock {

namespace {

void set_identity() {
  g_set_application_name("Brimlock");
  g_set_prgname("com.brimlock.app");
  GList* icons = nullptr;
  for (const char* path : {"/icons/32x32.png", "/icons/128x128.png", "/icons/128x128@2x.png"}) {
    const EmbeddedAsset* a = find_asset(path);
    if (!a) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(a->data.data()), a->data.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      icons = g_list_append(icons, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    }
    g_object_unref(loader);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

int shell_failure(const std::string& error) {
  std::cerr << "error while running Brimlock: " << error << std::endl;
  return 1;
}

}  // namespace

int run_desktop_app(std::vector<Command> table) {
  if (!gtk_init_check(nullptr, nullptr)) return shell_failure("cannot open the display");
  set_identity();

  // Main commands run one at a time on their own thread, not on the GTK thread: a long one
  // (a recipe, a scheduled run) must not freeze the window.
  SerialExecutor main;
  Runtime runtime(main);
  EventBus events;
  Dispatcher dispatcher(std::move(table), runtime, CallContext{events});

  auto window = MainWindow::create(dispatcher);
  if (!window) return shell_failure(window.error());
  MainWindow& win = **window;
  events.listen("", [&win](std::string_view name, const Json& payload) { win.post_event(name, payload); });
  // Shown before the tray and the background threads start: the window's first (dark) frame
  // should not wait for them.
  win.show_and_focus();

  // Start-up hook: tray, first refresh, then the background threads.
  auto tray = Tray::create(TrayActions{
      .show = [&win] { win.show_and_focus(); },
      .quick_scan =
          [&win, &events] {
            win.show_and_focus();
            events.emit("trigger-scan", nullptr);
          },
      .toggle_devtools = [&win] { win.toggle_inspector(); },
      // At once, even while a command runs: running work is abandoned.
      .quit =
          [] {
            std::fflush(nullptr);
            std::_Exit(0);
          },
  });
  if (!tray) return shell_failure(tray.error());
  Tray* tray_ptr = tray->get();
  TraySink to_tray = [tray_ptr](const TrayStatus& s) { run_on_gtk_thread([tray_ptr, s] { tray_ptr->set_status(s); }); };
  refresh_tray(to_tray);
  start_volume_watcher(events);
  start_tray_refresher(events, to_tray);

  gtk_main();
  return 0;
}

}  // namespace brimlock
