#pragma once
// The native window "main": a GTK window with a WebKit view showing the embedded screens from
// brimlock://app/, and the bridge that carries commands and events between page and back end.
//
// Thread rules: the window is created and touched only on the GTK thread. post_event() may be
// called from any thread; it hands the event over to the GTK thread.

#include <memory>
#include <string>
#include <string_view>

#include "shell/dispatcher.h"
#include "util/result.h"

typedef struct _GtkWindow GtkWindow;

namespace brimlock {

class MainWindow {
 public:
  // Builds the window (not yet shown). Commands from the page go to `dispatcher`.
  static Result<std::unique_ptr<MainWindow>> create(Dispatcher& dispatcher);
  ~MainWindow();

  void show_and_focus();
  void toggle_inspector();
  // The toplevel, for dialogs that belong to it. Only on the GTK thread.
  GtkWindow* toplevel() const;
  // Delivers an event to the page's listeners. Thread-safe.
  void post_event(std::string_view name, const Json& payload);

  struct Impl;

 private:
  explicit MainWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brimlock
