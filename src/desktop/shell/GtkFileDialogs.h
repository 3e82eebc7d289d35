#pragma once
// The native open dialog on Linux (GtkFileChooserNative).
#include <gtk/gtk.h>

#include "FileDialogs.h"
#include "PageBridge.h"

namespace quorvel::desktop {

// Replies null when the dialog is cancelled or closed, else the chosen path,
// or the list of chosen paths when several were allowed.
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, PageReply reply);

}  // namespace quorvel::desktop
