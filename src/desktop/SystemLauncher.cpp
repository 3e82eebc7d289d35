// The desktop's file manager and default handler, as freedesktop.org desktops
// offer them.
#include <gio/gio.h>
#include <spawn.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FileSystem.h"
#include "Launcher.h"

extern char** environ;

namespace quorvel::desktop {

namespace fs = std::filesystem;

namespace {

// Asks the file manager over the session bus; false when there is no bus or
// no file manager that answers.
bool ask_file_manager(const char* method, const fs::path& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    bool shown = false;
    if (uri) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&uris, "s", uri);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            method, g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        shown = reply != nullptr;
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
        g_free(uri);
    }
    g_object_unref(bus);
    return shown;
}

// Starts the program with an argument vector, never through a shell, and
// reaps it in the background without waiting for it here.
Result<void> start_detached(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (status != 0) return fail(os_error_text(status));
    reap_in_background(pid);
    return {};
}

class SystemLauncher final : public Launcher {
  public:
    Result<void> show_item(const fs::path& file) override {
        if (ask_file_manager("ShowItems", file)) return {};
        return open_default(file.parent_path());
    }
    Result<void> show_folder(const fs::path& folder) override {
        if (ask_file_manager("ShowFolders", folder)) return {};
        return open_default(folder);
    }
    Result<void> open_default(const fs::path& path) override { return start_detached({"xdg-open", path.native()}); }
};

}  // namespace

Launcher& system_launcher() {
    static SystemLauncher launcher;
    return launcher;
}

}  // namespace quorvel::desktop
