#pragma once
// Handing work to the GTK thread, the only thread that may touch widgets.

#include <glib.h>

#include <functional>

namespace brimlock {

// Runs `fn` on the GTK thread: at once when called there, else from the main loop.
inline void run_on_gtk_thread(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  // g_idle_add, not g_main_context_invoke: the latter may run the function on the calling
  // thread before the loop owns the context.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace brimlock
