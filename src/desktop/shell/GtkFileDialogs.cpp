/*
 * Shows the native open dialog without blocking and answers the page from its "response" signal.
 * show_open_dialog moves the reply into a heap-allocated PendingDialog that travels as the
 * signal's data. on_response sends one answer, then frees that record and the dialog, so neither
 * may be used after the response.
 */
#include "GtkFileDialogs.h"

namespace quorvel::desktop {

namespace {

struct PendingDialog {
    bool multiple;
    PageReply reply;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    Json answer = nullptr;
    // Anything but an acceptance counts as a cancel.
    if (response == GTK_RESPONSE_ACCEPT) {
        Json paths = Json::array();
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        // Each name is its own allocation, freed here; g_slist_free below releases just the list
        // cells.
        for (GSList* file = files; file; file = file->next) {
            paths.push_back(static_cast<const char*>(file->data));
            g_free(file->data);
        }
        g_slist_free(files);
        if (pending->multiple)
            answer = paths;
        else if (!paths.empty())
            answer = paths.front();
    }
    pending->reply(answer);
    delete pending;
    g_object_unref(dialog);
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, PageReply reply) {
    auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = options.title ? options.title->c_str() : (options.directory ? "Select Folder" : "Open");
    // The reference returned here is kept until on_response drops it.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
    // Filters apply to files and are ignored when a folder is chosen.
    if (!options.directory) {
        for (const auto& filter : options.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
            // The chooser takes over the new filter's floating reference, so it is not released
            // here.
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
        }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The flag is copied because `options` is a reference that may be gone when the user answers.
    auto* pending = new PendingDialog{options.multiple, std::move(reply)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace quorvel::desktop
