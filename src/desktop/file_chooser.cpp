#include "desktop/file_chooser.h"

#include <gtk/gtk.h>

#include <future>
#include <optional>
#include <string>

#include "desktop/gtk_thread.h"

namespace brimlock {

namespace {

// Runs the dialog on the GTK thread and hands its answer to the waiting command.
std::optional<std::string> run_dialog(GtkWindow* parent, bool save, const std::string& title, const std::string& name) {
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  run_on_gtk_thread([=] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
    }
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* path = gtk_file_chooser_get_filename(chooser)) {
        chosen = path;
        g_free(path);
      }
    }
    g_object_unref(dialog);
    answer->set_value(std::move(chosen));
  });
  return future.get();
}

}  // namespace

Command choose_file_command(DialogParent parent) {
  // On the pool: the call waits for the user, and other commands must not wait with it.
  return make_command(
      "choose_file", CommandKind::Pool,
      [parent](CallContext&, bool save, const std::string& title, const std::optional<std::string>& name) -> Result<Json> {
        auto chosen = run_dialog(parent->load(), save, title, name.value_or(""));
        return chosen ? Json(*chosen) : Json(nullptr);
      },
      arg<bool>("save"), arg<std::string>("title"), arg<std::optional<std::string>>("name"));
}

}  // namespace brimlock
