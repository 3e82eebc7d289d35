/*
 * Turns a uri-list into local paths with GLib, which needs a null-terminated string and so gets a
 * copy of the view.
 */
#include "DroppedFiles.h"

#include <glib.h>

namespace quorvel::desktop {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    std::string text(uri_list);
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    for (gchar** uri = uris; uri && *uri; ++uri) {
        // Null means the entry names no local file; it is skipped without an error.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

}  // namespace quorvel::desktop
