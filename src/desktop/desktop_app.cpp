#include "desktop/desktop_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "desktop/file_chooser.h"
#include "desktop/gtk_thread.h"
#include "desktop/tray.h"
#include "desktop/window.h"
#include "app/background.h"
#include "platform/login_item.h"
#include "shell/assets.h"
#include "shell/serial_executor.h"
#include "shell/shutdown.h"
#include "util/process.h"

namespace brimlock {

namespace {

void set_identity() {
  g_set_application_name("Brimlock");
  // The name the desktop matches the window to its entry and icon by.
  g_set_prgname(std::string(kAppId).c_str());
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

int run_desktop_app(std::vector<Command> table, DesktopStart start) {
  if (!gtk_init_check(nullptr, nullptr)) return shell_failure("cannot open the display");
  set_identity();

  // Created in the order they depend on each other, so that leaving this function tears them
  // down in reverse: the bus first, since everything after it may emit into it; the window
  // and the tray before the threads that feed them.
  EventBus events;
  // Main commands run one at a time on their own thread, not on the GTK thread: a long one
  // (a recipe, a scheduled run) must not freeze the window.
  SerialExecutor main;
  Runtime runtime(main);
  // Dialogs of the window's own: only it can show them.
  auto dialog_parent = std::make_shared<std::atomic<GtkWindow*>>(nullptr);
  table.push_back(choose_file_command(dialog_parent));
  Dispatcher dispatcher(std::move(table), runtime, CallContext{events});

  auto window = MainWindow::create(dispatcher);
  if (!window) return shell_failure(window.error());
  MainWindow& win = **window;
  dialog_parent->store(win.toplevel());
  const EventBus::Subscription to_page =
      events.subscribe("", [&win](std::string_view name, const Json& payload) { win.post_event(name, payload); });
  // Shown before the tray and the background threads start: the window's first (dark) frame
  // should not wait for them. Started at login, only the tray shows until the window is asked for.
  if (start.show_window) win.show_and_focus();

  // Start-up hook: tray, first refresh, then the background threads.
  auto tray = Tray::create(TrayActions{
      .show = [&win] { win.show_and_focus(); },
      .quick_scan =
          [&win, &events] {
            win.show_and_focus();
            events.emit("trigger-scan", nullptr);
          },
      .toggle_devtools = [&win] { win.toggle_inspector(); },
      // At once, even while a command runs: running work is abandoned, but the programs it
      // started do not outlive us.
      .quit =
          [] {
            stop_all_processes();
            end_process_now(0);
          },
  });
  if (!tray) return shell_failure(tray.error());
  // Texts for the tray reach it on the GTK thread; one still queued when the tray is gone is
  // dropped.
  auto tray_alive = std::make_shared<std::atomic<bool>>(true);
  TraySink to_tray = [tray_ptr = tray->get(), tray_alive](const TrayStatus& s) {
    run_on_gtk_thread([tray_ptr, tray_alive, s] {
      if (tray_alive->load()) tray_ptr->set_status(s);
    });
  };
  refresh_tray(to_tray);
  BackgroundThreads background(events, to_tray);

  // SIGTERM and SIGINT end the app the way closing its window does.
  const auto quit_loop = +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit_loop, nullptr);
  g_unix_signal_add(SIGINT, quit_loop, nullptr);

  gtk_main();

  // The window closed or a signal came: no more calls, running work told to stop and given a
  // bounded time, the background threads likewise. If anything is still running then, it may
  // still use what the teardown would destroy, so the process ends here instead.
  const auto deadline = std::chrono::steady_clock::now() + kWorkGrace;
  const bool idle = stop_all_work(dispatcher, runtime, main, deadline);
  const bool threads_ended = background.stop(deadline);
  if (!idle || !threads_ended) end_process_now(0);
  tray_alive->store(false);
  return 0;
}

}  // namespace brimlock
