/*
 * Builds the list of shell operations open to the page and checks requests against it. The window,
 * menu and tray tables hold bare names that default_capability prefixes with their area, while the
 * last table holds full names. The check is an exact match, so an operation that is not listed is
 * refused.
 */
#include "Capability.h"

namespace quorvel::desktop {

namespace {

// Read-only window queries, plus the two changes the page makes itself.
constexpr std::string_view WINDOW_OPERATIONS[] = {
    "get_all_windows", "available_monitors", "current_monitor", "primary_monitor", "monitor_from_point",
    "cursor_position", "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
    "title", "theme", "activity_name", "scene_identifier", "toggle_maximize", "set_title",
};

// The "menu." prefix keeps names shared between areas apart: "is_enabled" here allows
// "menu.is_enabled", while the window table's entry allows "window.is_enabled".
constexpr std::string_view MENU_OPERATIONS[] = {
    "new", "create_default", "get", "append", "insert", "prepend", "remove", "remove_at", "items", "text",
    "set_text", "is_checked", "set_checked", "is_enabled", "set_enabled", "set_accelerator", "set_icon", "popup",
    "set_as_app_menu", "set_as_window_menu", "set_as_help_menu", "set_as_windows_menu",
};

// Permits "tray.new" and so on; an entry added here has no effect on the menu operation of the
// same name.
constexpr std::string_view TRAY_OPERATIONS[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_title",
    "set_tooltip", "set_visible", "set_temp_dir_path", "set_show_menu_on_left_click", "set_show_menu_on_right_click",
};

// These are inserted unchanged, so each entry must carry its area.
constexpr std::string_view OTHER_OPERATIONS[] = {
    "app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
    "app.supports_multiple_windows", "app.register_listener", "app.remove_listener",
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    "image.from_bytes", "image.from_path", "image.new", "image.rgba", "image.size",
    "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join", "path.normalize",
    "path.resolve", "path.resolve_directory",
    "resources.close",
    "webview.get_all", "webview.position", "webview.size", "webview.toggle_devtools",
    // Only the open dialog: save, message, ask and confirm stay refused.
    "dialog.open",
};

}  // namespace

// The window keeps its default, "main"; only the operations are filled in.
Capability default_capability() {
    Capability capability;
    for (auto op : WINDOW_OPERATIONS) capability.operations.insert("window." + std::string(op));
    for (auto op : MENU_OPERATIONS) capability.operations.insert("menu." + std::string(op));
    for (auto op : TRAY_OPERATIONS) capability.operations.insert("tray." + std::string(op));
    for (auto op : OTHER_OPERATIONS) capability.operations.insert(std::string(op));
    return capability;
}

bool operation_allowed(const Capability& capability, std::string_view window, std::string_view operation) {
    // Both parts must match exactly: "main" with "window.title" passes, but "main" with plain
    // "title" does not. The set's transparent comparison looks up the string_view without making a
    // string.
    return window == capability.window && capability.operations.contains(operation);
}

}  // namespace quorvel::desktop
