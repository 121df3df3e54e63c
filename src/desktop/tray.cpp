#include "desktop/tray.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace brimlock {

namespace {

// A 1x1 PNG whose four RGBA bytes are all zero: the item's visible content is its text.
constexpr unsigned char kTransparentPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0xE9, 0xFA,
    0xDC, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

}  // namespace

struct Tray::Impl {
  TrayActions actions;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::filesystem::path icon_dir;

  ~Impl() {
    std::error_code ec;
    if (!icon_dir.empty()) std::filesystem::remove_all(icon_dir, ec);
  }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::~Tray() = default;

Result<std::unique_ptr<Tray>> Tray::create(TrayActions actions) {
  auto impl = std::make_unique<Impl>();
  impl->actions = std::move(actions);
  Impl* self = impl.get();

  // Indicator hosts load icons by name from a folder: keep the transparent one in this run's
  // private runtime folder.
  impl->icon_dir = std::filesystem::path(g_get_user_runtime_dir()) / ("brimlock-tray-" + std::to_string(getpid()));
  std::error_code ec;
  std::filesystem::create_directories(impl->icon_dir, ec);
  if (ec) return fail("could not create the tray icon folder: " + ec.message());
  {
    std::ofstream out(impl->icon_dir / "brimlock-tray.png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(kTransparentPng), sizeof kTransparentPng);
    if (!out) return fail("could not write the tray icon");
  }

  struct Entry {
    const char* label;
    void (*run)(Impl*);
  };
  const Entry entries[] = {
      {"Show Brimlock", [](Impl* t) { t->actions.show(); }},
      {"Quick Scan", [](Impl* t) { t->actions.quick_scan(); }},
      {"Toggle DevTools", [](Impl* t) { t->actions.toggle_devtools(); }},
      {nullptr, nullptr},
      {"Quit", [](Impl* t) { t->actions.quit(); }},
  };
  impl->menu = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const auto& e : entries) {
    GtkWidget* item = e.label ? gtk_menu_item_new_with_label(e.label) : gtk_separator_menu_item_new();
    if (!item) return fail("could not create a tray menu entry");
    if (e.run) {
      g_object_set_data(G_OBJECT(item), "brimlock-action", reinterpret_cast<gpointer>(e.run));
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                         auto run = reinterpret_cast<void (*)(Impl*)>(g_object_get_data(G_OBJECT(it), "brimlock-action"));
                         run(static_cast<Impl*>(data));
                       }),
                       self);
    }
    if (!show_item) show_item = item;
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), item);
  }
  gtk_widget_show_all(impl->menu);

  impl->indicator = app_indicator_new_with_path("main-tray", "brimlock-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                impl->icon_dir.c_str());
  if (!impl->indicator) return fail("could not create the tray item");
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  // Indicators have no left-click signal of their own; the closest the hosts offer is the
  // secondary activation (middle click), which shows the window as a left click should.
  app_indicator_set_secondary_activate_target(impl->indicator, show_item);
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

void Tray::set_status(const TrayStatus& status) {
  app_indicator_set_label(impl_->indicator, status.title.c_str(), "\u26A0\uFE0F 9999.9 GB");
  // Hosts show the indicator's title where they have no tooltip.
  app_indicator_set_title(impl_->indicator, status.tooltip.c_str());
}

}  // namespace brimlock
