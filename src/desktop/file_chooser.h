#pragma once
// The window's own file chooser, offered to the page as the command `choose_file`: a served page
// has no way to a native dialog and types a path instead, so the command exists only here.

#include <atomic>
#include <memory>

#include "shell/dispatcher.h"

typedef struct _GtkWindow GtkWindow;

namespace brimlock {

// The window the dialogs belong to, set once it exists (the table is made before it).
using DialogParent = std::shared_ptr<std::atomic<GtkWindow*>>;

// `choose_file {save, title, name}`: a native Open (or Save, asking before it replaces a file)
// dialog on the GTK thread; answers the chosen path, or null when the user cancelled.
Command choose_file_command(DialogParent parent);

}  // namespace brimlock
