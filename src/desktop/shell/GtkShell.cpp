// The window shell on Linux: GTK 3 and WebKitGTK 4.1. Everything that knows
// the toolkit lives in this file and in GtkFileDialogs.cpp.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AssetServer.h"
#include "AutomationMode.h"
#include "CommandRunner.h"
#include "ContentSecurityPolicy.h"
#include "DroppedFiles.h"
#include "GtkFileDialogs.h"
#include "MainLoopQueue.h"
#include "PageBridge.h"
#include "PageMessageReader.h"
#include "PreferredLanguages.h"
#include "ShellBuilder.h"

namespace quorvel::desktop {

namespace {

// How long closing the window waits for a cancelled batch's workers.
constexpr auto CLOSE_WAIT = std::chrono::seconds(5);
// The page posts to window.webkit.messageHandlers under this name, and create_window uses it again
// as the signal's detail, so both registrations must share it.
constexpr const char* MESSAGE_CHANNEL = "quorvel";

// Compact JSON. Invalid UTF-8 is replaced instead of making dump throw, which matters because a
// Linux file name can hold arbitrary bytes and dropped paths pass through here.
std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Runs `job` once on the main loop, whatever thread calls this.
void run_on_main_loop(std::function<void()> job) {
    // G_PRIORITY_DEFAULT puts the job ahead of idle work such as redrawing. The job is a heap
    // copy, and the destroy callback deletes it once the source is removed after its single run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// For a unique_ptr that owns one GObject reference: leaving scope gives that reference back, and
// the object lives on while others hold it.
template <class T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Text allocated by GLib must go back through g_free, not delete.
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace

// The window as the page's shell operations see it. The two pointers are borrowed from GTK and
// stay null until create_window fills them in; GTK is not thread-safe, so they are for the main
// loop's thread.
struct ShellWindow final : NativeWindowOperations {
    std::string window_label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;

    std::string label() const override { return window_label; }
    Result<Json> operation(std::string_view name, const Json& args) override;
    bool automation = false;

    void open_dialog(const OpenDialogOptions& options, PageReply reply) override {
        // In automation mode a prepared answer takes the place of the native dialog. When none is
        // waiting, the real dialog is shown as usual.
        if (automation)
            if (auto answer = take_dialog_answer()) return reply(std::move(*answer));
        show_open_dialog(window, options, std::move(reply));
    }
};

// The state shared by the callbacks in this file, which get a pointer to it as their data. Other
// threads may reach it through emit, exit_application and post_to_main, which go through to_main;
// the window and the closing and drag fields belong to the main loop.
struct ShellApp final : Shell {
    AppContext context;
    std::vector<std::string> launch_arguments;
    StateRegistry state;
    bool file_dialogs = false;
    bool automation = false;
    std::string local_data;
    GMainLoop* loop = nullptr;
    int exit_status = 0;
    // Set by the first close request and not reset, so later requests cannot start a second
    // wind-down.
    bool closing = false;
    // Counts the 20 ms rounds in which closing could not end yet. Each tenth one, so about every
    // 200 ms, sends the cancel command again.
    unsigned close_ticks = 0;
    // True between the first motion of an outside file drag and its leave or drop. It turns the
    // stream of motion signals into one "over" message.
    bool drag_over = false;
    ShellWindow main_window;
    // The delivery callback captures `this`, so a ShellApp must stay at its address.
    // run_application creates it on the heap for that.
    MainLoopQueue to_main{run_on_main_loop,
                          [this](const std::string& kind, const std::vector<std::string>& texts) { deliver(kind, texts); }};
    std::unique_ptr<CommandRunner> runner;
    std::unique_ptr<PageMessageReader> reader;

    // The JSON text is made on the emitting thread, not the window's.
    void emit(const std::string& event, const Json& payload) override {
        deliver_later("event", Json{{"event", event}, {"payload", payload}});
    }
    void exit_application(int status) override {
        // Posted because a command may ask for the exit from another thread, while exit_status and
        // the loop are handled on the main one.
        to_main.post([this, status] { quit(status); });
    }
    void post_to_main(std::function<void()> job) { to_main.post(std::move(job)); }
    std::string version() const override { return context.config.version; }
    std::string identifier() const override { return context.config.identifier; }
    std::filesystem::path local_data_dir() const override { return local_data; }
    std::vector<std::string> arguments() const override { return launch_arguments; }

    void quit(int status) {
        // Stored before the loop is told to stop, since run_application returns this value once
        // the loop has ended.
        exit_status = status;
        g_main_loop_quit(loop);
    }

    // Queued as JSON string literals, made on the calling thread, so that a
    // batch is a JSON array of texts put together by joining them.
    void deliver_later(const char* kind, const Json& message) {
        // Dumped twice: the object {"type":"over"} first becomes that text, then the quoted
        // literal "{\"type\":\"over\"}". After JSON.parse of the joined array, the page therefore
        // receives each message as a JSON text.
        to_main.deliver(kind, to_json_text(Json(to_json_text(message))));
    }

    // Hands the page JSON texts as values, each to its own call of the
    // page's receiver: the script text is constant and never built from a
    // payload, and one listener's failure does not cost the others theirs.
    void deliver(const std::string& kind, const std::vector<std::string>& literals) {
        // Before the window exists there is no page to receive anything, and the messages are
        // dropped, not kept for later.
        if (!main_window.view) return;
        // Joins the ready-made literals without parsing them again: "a" and "b" become ["a","b"].
        // A length above 1 means that something follows the opening bracket, so a comma is due.
        std::string list = "[";
        for (const auto& literal : literals) {
            if (list.size() > 1) list += ',';
            list += literal;
        }
        list += ']';
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        // WebKit hands the entries to the script as arguments, so these keys must match the names
        // `kind` and `list` used in the body.
        g_variant_dict_insert(&arguments, "kind", "s", kind.c_str());
        g_variant_dict_insert(&arguments, "list", "s", list.c_str());
        static constexpr const char* body = R"(
            const bridge = window.__quorvelBridge;
            if (bridge) for (const json of JSON.parse(list)) {
                try { bridge.receive(kind, json); } catch (error) { console.error(error); }
            })";
        // The length -1 marks a null-terminated script. g_variant_dict_end returns a floating
        // variant that the call takes over, and with no callback given, the outcome of the script
        // is not waited for.
        webkit_web_view_call_async_javascript_function(main_window.view, body, -1, g_variant_dict_end(&arguments),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
        note_page_script_call();
    }
};

// As free functions, these two let code that has just a forward declaration of ShellApp reach its
// Shell base and its state.
Shell& shell_of(ShellApp& app) { return app; }
const StateRegistry& state_of(ShellApp& app) { return app.state; }

// Null when the label differs or the window has not been created yet, so callers must check the
// result.
ShellWindow* find_window(ShellApp& app, const std::string& label) {
    return app.main_window.window && app.main_window.window_label == label ? &app.main_window : nullptr;
}

// Tries the monitor the window is on, then the primary one, then the first one. A window that is
// not realized has no GdkWindow, and some displays name no primary monitor, hence the fallbacks.
Result<void> center_window(ShellWindow& window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window.window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
    GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return fail("no monitor to centre the window on");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(window.window, &width, &height);
    // Centred within the work area, which leaves out panels. With an area at y 32 of 1920 by 1048
    // and a window of 1200 by 800, x is 0 + 720 / 2 = 360 and y is 32 + 248 / 2 = 156.
    gtk_window_move(window.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
}

Result<void> set_zoom(ShellWindow& window, double factor) {
    if (!window.view) return fail("the window has no web view");
    webkit_web_view_set_zoom_level(window.view, factor);
    return {};
}

// Answers one window operation by its name, with null as the result of those that just act. GTK
// measures in logical pixels, so sizes and positions are multiplied by the scale factor: 1200 by
// 800 at scale 2 is reported as 2400 by 1600.
Result<Json> ShellWindow::operation(std::string_view name, const Json& args) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* native = gtk_widget_get_window(widget);
    int scale = gtk_widget_get_scale_factor(widget);
    // An unrealized window has no GdkWindow; its state flags then all read as unset.
    auto state = native ? gdk_window_get_state(native) : GdkWindowState{};
    auto size_json = [scale](int width, int height) { return Json{{"width", width * scale}, {"height", height * scale}}; };
    // The extents include the window manager's frame, unlike the inner size. Without a GdkWindow,
    // position and size come out as zeros.
    auto frame = [native] {
        GdkRectangle rectangle{0, 0, 0, 0};
        if (native) gdk_window_get_frame_extents(native, &rectangle);
        return rectangle;
    };

    if (name == "app.shell_version")
        return Json("WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                    std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()));
    if (name == "window.title") return Json(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
    if (name == "window.set_title") {
        if (!args.is_object() || !args.contains("title") || !args["title"].is_string())
            return fail("set_title needs a title text");
        gtk_window_set_title(window, args["title"].get<std::string>().c_str());
        return Json(nullptr);
    }
    // Both names report the space allocated to the web view, not the whole window.
    if (name == "window.inner_size" || name == "webview.size")
        return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(view)), gtk_widget_get_allocated_height(GTK_WIDGET(view)));
    if (name == "window.outer_size") {
        auto rectangle = frame();
        return size_json(rectangle.width, rectangle.height);
    }
    if (name == "window.inner_position") {
        int x = 0, y = 0;
        if (native) gdk_window_get_origin(native, &x, &y);
        return Json{{"x", x * scale}, {"y", y * scale}};
    }
    if (name == "window.outer_position") {
        auto rectangle = frame();
        return Json{{"x", rectangle.x * scale}, {"y", rectangle.y * scale}};
    }
    // The view is the window's only child and fills it, so its offset is fixed.
    if (name == "webview.position") return Json{{"x", 0}, {"y", 0}};
    if (name == "window.scale_factor") return Json(scale);
    if (name == "window.is_maximized") return Json(gtk_window_is_maximized(window) == TRUE);
    if (name == "window.is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (name == "window.is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (name == "window.is_focused") return Json(gtk_window_is_active(window) == TRUE);
    if (name == "window.is_decorated") return Json(gtk_window_get_decorated(window) == TRUE);
    // GTK has no separate switch for maximizing, so the resizable flag answers both questions.
    if (name == "window.is_resizable" || name == "window.is_maximizable")
        return Json(gtk_window_get_resizable(window) == TRUE);
    // Fixed answers: this shell has no setting that turns any of these off.
    if (name == "window.is_minimizable" || name == "window.is_closable" || name == "window.is_enabled")
        return Json(true);
    if (name == "window.is_visible") return Json(gtk_widget_get_visible(widget) == TRUE);
    if (name == "window.is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0);
    if (name == "window.toggle_maximize") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return Json(nullptr);
    }
    return fail(UNSUPPORTED_TEXT);
}

namespace {

// The URI is null before anything is loaded, which counts as not the own page. The colon belongs
// to the test: without it a scheme that merely begins with the same letters would match.
bool is_own_page(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri && std::string_view(uri).starts_with(std::string(APP_SCHEME) + ":");
}

// --- Asset server ---------------------------------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<ShellApp*>(data);
    // Unescaping gives null for malformed percent escapes, and such a request is then served as
    // "/".
    GText path(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr));
    auto answer = serve_asset(app->context.files, app->context.config.security_policy, path ? path.get() : "/");

    // g_bytes_new copies the body, because WebKit may still be reading the stream after `answer`
    // is gone. The stream keeps its own reference to the bytes, so ours can be dropped at once.
    auto* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.mime_type.c_str());
    if (answer.security_policy) {
        // The response takes ownership of these headers, so they are not freed here. Answers
        // without a policy keep the default headers.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", answer.security_policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// --- Page calls -----------------------------------------------------------

// The length of a text value in UTF-16 units, learnt without converting it:
// its UTF-8 form has at least as many bytes.
std::size_t text_length(JSCValue* text) {
    // The helper function is evaluated in the value's own context, and the text is passed to it as
    // a JavaScript value, so no UTF-8 copy is made.
    GObjectPtr<JSCValue> length_of(jsc_context_evaluate(jsc_value_get_context(text), "(text) => text.length", -1));
    if (!length_of || !jsc_value_is_function(length_of.get())) return 0;
    GObjectPtr<JSCValue> length(jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, text, G_TYPE_NONE));
    return length && jsc_value_is_number(length.get()) ? static_cast<std::size_t>(jsc_value_to_double(length.get())) : 0;
}

// Returns TRUE on each path, which promises WebKit a reply, now or later. Each path must therefore
// call `answer` or hand it on. The checks run from cheap to costly: origin, type, length, and then
// the copy of the text.
gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* app = static_cast<ShellApp*>(data);
    // Keeps the reply object alive after this handler returns, since most answers come later.
    webkit_script_message_reply_ref(reply);
    auto* js_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // Must be called exactly once. It releases both references at its end, so a second call would
    // use freed objects, and no call would leave the page's promise pending. The context is held
    // because making the result string needs it.
    PageTextReply answer = [reply, js_context](std::expected<std::string, std::string> result) {
        if (result) {
            GObjectPtr<JSCValue> text(jsc_value_new_string(js_context, result->c_str()));
            webkit_script_message_reply_return_value(reply, text.get());
        } else {
            webkit_script_message_reply_return_error_message(reply, result.error().c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js_context);
    };

    // Only the embedded interface speaks to the shell.
    if (!is_own_page(app->main_window.view)) {
        answer(std::unexpected(std::string("messages are accepted only from the application's own page")));
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        answer(std::unexpected(std::string("the page's message is not a JSON text")));
        return TRUE;
    }
    // Read on the reader's thread: the window only takes the text, and not
    // even that when its length alone shows it too large.
    if (auto size = check_page_message_size(text_length(value)); !size) {
        answer(std::unexpected(size.error()));
        return TRUE;
    }
    GText text(jsc_value_to_string(value));
    app->reader->read(text.get(), std::move(answer));
    return TRUE;
}

// On the reader's thread, in the order the page sent them.
void take_page_message(ShellApp& app, PageMessage message, PageTextReply answer) {
    // Shell operations touch GTK and are posted to the main loop. Other messages go straight to
    // the command runner from this thread. Capturing `app` by reference works because
    // run_application does not free it.
    if (message.kind == PageMessage::Kind::ShellOperation) {
        app.post_to_main([&app, message = std::move(message), answer = std::move(answer)] {
            handle_shell_operation(app.context, app.file_dialogs, app.main_window, message.name, message.args,
                                   reply_with_text(answer));
        });
        return;
    }
    app.runner->run({std::move(message.name), std::move(message.args)}, std::move(answer));
}

// --- Navigation, new windows, permissions ---------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // A link or script that asks for a new window is ignored, whatever its address; TRUE tells
    // WebKit that the decision is made.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The window stays on the embedded interface: a navigation to another scheme, or one
        // without an address, is dropped and the current page remains.
        if (!uri || !std::string_view(uri).starts_with(std::string(APP_SCHEME) + ":")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // FALSE leaves the rest to WebKit's default handling, including navigations within the own
    // scheme and decisions about responses.
    return FALSE;
}

// Null tells WebKit that no view will be provided for the request.
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Each request, such as camera or location, is denied at once without asking the user. TRUE stops
// WebKit's default handler from deciding it again.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// --- Files dropped by other programs --------------------------------------
// A drag that starts inside the page has the view as its source and is left
// to WebKit, so the page's own drag and drop keeps working.

bool is_outside_file_drag(GdkDragContext* drag) {
    // GTK knows a source widget just for drags that began in this program; for one from another
    // program it is null.
    if (gtk_drag_get_source_widget(drag)) return false;
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    // The list belongs to the drag context and must not be freed. Atoms are interned, so comparing
    // them is enough.
    for (GList* target = gdk_drag_context_list_targets(drag); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
    return false;
}

// FALSE passes the drag on to WebKit's own handler, while TRUE claims this spot as a drop target.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
    if (!is_outside_file_drag(drag)) return FALSE;
    auto* app = static_cast<ShellApp*>(data);
    if (!app->drag_over) {
        app->drag_over = true;
        app->deliver_later("drag", Json{{"type", "over"}});
    }
    // Needed at each motion, not just the first: the source waits for this status to know whether
    // a drop here would be accepted.
    gdk_drag_status(drag, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer data) {
    if (!is_outside_file_drag(drag)) return;
    // The signal has no return value with which to claim it, so its emission is stopped to keep
    // WebKit's default handler from running.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    auto* app = static_cast<ShellApp*>(data);
    // A leave without an earlier "over" sends nothing. GTK 3 also emits a leave just before a
    // drop, so the page can see "over", "leave" and then "drop" and must not take the leave as the
    // end.
    if (app->drag_over) {
        app->drag_over = false;
        app->deliver_later("drag", Json{{"type", "leave"}});
    }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer) {
    if (!is_outside_file_drag(drag)) return FALSE;
    // Asks the source for the list and returns; the data arrives later in on_drag_data_received,
    // which also finishes the drag.
    gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
    if (!is_outside_file_drag(drag)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto* app = static_cast<ShellApp*>(data);
    app->drag_over = false;
    const guchar* bytes = gtk_selection_data_get_data(selection);
    gint length = gtk_selection_data_get_length(selection);
    std::vector<std::string> paths;
    // The length is negative when the source could not supply the data. The page still gets its
    // "drop" message then, with an empty list.
    if (bytes && length > 0) paths = paths_from_uri_list({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)});
    // TRUE reports success to the source. FALSE says not to delete the originals, since the files
    // are copied from its point of view, not moved.
    gtk_drag_finish(drag, TRUE, FALSE, time);
    app->deliver_later("drag", Json{{"type", "drop"}, {"paths", paths}});
}

// --- Closing --------------------------------------------------------------
// Nothing prevents the close: a running batch is cancelled and its workers,
// like a synchronous command already running, get a bounded time to wind
// down before the process ends with status 0; the queued commands never
// start.

gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
    // TRUE on both returns keeps GTK from destroying the window, which is just hidden, so the view
    // stays valid for messages that are still on their way. The real end is quit(0), called from
    // the timer below.
    auto* app = static_cast<ShellApp*>(data);
    if (app->closing) return TRUE;
    app->closing = true;
    gtk_widget_hide(widget);
    app->runner->run({"cancel_compression", Json::object()}, [](auto) {});
    app->runner->stop_taking_commands();
    // A steady clock, so that changing the system time cannot shorten or stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + CLOSE_WAIT;
    auto* waiting = new std::pair<ShellApp*, std::chrono::steady_clock::time_point>(app, deadline);
    // Polls each 20 ms instead of blocking: the main loop keeps running, so jobs posted by
    // finishing workers are still carried out. The heap-allocated pair is deleted when the source
    // is removed.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
            auto [app, deadline] = *static_cast<std::pair<ShellApp*, std::chrono::steady_clock::time_point>*>(data);
            // The second argument says whether the time limit has passed; closing_may_end weighs
            // it together with the runner's state.
            if (!closing_may_end(*app->runner, std::chrono::steady_clock::now() >= deadline)) {
                // A batch that registered its cancel flag just after the first
                // cancel is cancelled by a later one.
                if (++app->close_ticks % 10 == 0)
                    app->runner->run({"cancel_compression", Json::object()}, [](auto) {});
                return G_SOURCE_CONTINUE;
            }
            app->quit(0);
            return G_SOURCE_REMOVE;
        },
        waiting, [](gpointer data) { delete static_cast<std::pair<ShellApp*, std::chrono::steady_clock::time_point>*>(data); });
    return TRUE;
}

// --- Automation -----------------------------------------------------------

// The driver closes the window through its web view; the page itself cannot.
void on_view_close(WebKitWebView*, gpointer data) {
    auto* app = static_cast<ShellApp*>(data);
    // The event argument may be null because on_delete_event does not read it.
    if (app->automation) on_delete_event(GTK_WIDGET(app->main_window.window), nullptr, app);
}

// The driver is given the existing window's view instead of a new one. create_window has marked
// that view as controlled by automation.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<ShellApp*>(data)->main_window.view;
}

// Runs when a driver opens a session. The session object does not exist before that, so its
// "create-web-view" handler is connected here and not while the context is set up.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quorvel");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

// --- Building the window --------------------------------------------------

GdkPixbuf* icon_pixbuf(const PixelImage& icon) {
    // The pixbuf uses the memory it is given without copying it, so it gets its own copy, which
    // the callback frees together with the pixbuf.
    auto* pixels = static_cast<guchar*>(g_memdup2(icon.pixels.data(), icon.pixels.size()));
    // Four channels of 8 bits with no padding between rows, so a row takes width * 4 bytes: 256
    // for an icon 64 pixels wide. The pixel data must hold at least that many bytes for each row.
    return gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
        static_cast<int>(icon.width * 4), [](guchar* data, gpointer) { g_free(data); }, nullptr);
}

// Prepares all that the views share, before any view exists. The caller receives the reference to
// the new context.
WebKitWebContext* create_web_context(ShellApp& app) {
    // Storage is kept between runs, under the data and cache folders named by
    // the identifier.
    GText data(g_build_filename(g_get_user_data_dir(), app.context.config.identifier.c_str(), nullptr));
    // The list of path parts given to g_build_filename ends at the null.
    GText cache(g_build_filename(g_get_user_cache_dir(), app.context.config.identifier.c_str(), nullptr));
    // Both directories can be set just at construction, hence g_object_new. The context keeps its
    // own reference to the manager, so the local one may go at the end of this function.
    GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr)));
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager.get());

    std::vector<std::string> names;
    // GLib owns this null-terminated array, sorted by the user's preference; it is read here and
    // not freed.
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    auto tags = preferred_language_tags(names);
    // Holds pointers into the strings of `tags`, which must not change or go away before the call
    // below. WebKit expects a null at the end.
    std::vector<const gchar*> languages;
    for (const auto& tag : tags) languages.push_back(tag.c_str());
    languages.push_back(nullptr);
    // With no usable tag, WebKit keeps its own default languages.
    if (!tags.empty()) webkit_web_context_set_preferred_languages(web_context, languages.data());

    std::string scheme(APP_SCHEME);
    // Registered before the first load, as the interface itself is fetched through this scheme.
    // `app` is passed on without a destroy callback, because it outlives the context's use of it.
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_request, &app, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context);
    // The first setting puts the scheme beside https in mixed-content checks, and the second lets
    // it take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (app.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &app);
    }
    return web_context;
}

// Wires the view's signals first, then builds the window around it, records both in `app`, and
// starts the load last, so that no page runs before its handlers are connected.
void create_window(ShellApp& app, const WindowSettings& settings, WebKitWebContext* web_context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The variant with a reply makes the page's postMessage return a promise, which
    // on_page_message settles. The null world name means the page's normal script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, MESSAGE_CHANNEL, nullptr);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + MESSAGE_CHANNEL).c_str(),
                     G_CALLBACK(on_page_message), &app);

    WebKitSettings* web_settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(web_settings, TRUE);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);

    // The context, the content manager and the automation flag can be given just at construction,
    // so no setter could supply them later.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "settings", web_settings, "is-controlled-by-automation",
                                              app.automation ? TRUE : FALSE, nullptr));
    // The view holds its own references to both objects by now.
    g_object_unref(content);
    g_object_unref(web_settings);
    // GDK takes channels from 0 to 1, so 51 becomes 0.2 and 255 becomes 1.
    GdkRGBA background{settings.background.red / 255.0, settings.background.green / 255.0,
                       settings.background.blue / 255.0, settings.background.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
    g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), &app);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &app);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &app);
    // Connected to the view, which is the widget the drag is over. Without this setting, WebKit
    // handles outside drags by itself.
    if (settings.report_file_drops) {
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &app);
        g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &app);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &app);
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &app);
    }

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    // The other fields stay zero and are not read, since the mask names the minimum size alone.
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    // The hints limit the window as a whole; this request makes the layout keep the same minimum
    // for the view.
    gtk_widget_set_size_request(GTK_WIDGET(view), settings.min_width, settings.min_height);
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_accept_focus(window, settings.focus);
    if (settings.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // The window takes its own reference to the icon, so this one is released when the function
    // returns.
    GObjectPtr<GdkPixbuf> icon(icon_pixbuf(app.context.default_window_icon));
    gtk_window_set_icon(window, icon.get());

    // Gives the window itself the same colour as the view, for the moments when the view has not
    // painted yet.
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    // With channels up to 255 the longest rule is 56 characters and a terminator, so it fits;
    // snprintf would cut a longer one short.
    char rule[96];
    std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d, %d, %d, %.3f); }", settings.background.red,
                  settings.background.green, settings.background.blue, settings.background.alpha / 255.0);
    gtk_css_provider_load_from_data(css.get(), rule, -1, nullptr);
    // Added to this window's style context alone, so other widgets, dialogs among them, keep the
    // theme's colours.
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &app);

    // Recorded before the load begins: on_page_message reads the view from here, and deliver drops
    // messages while it is null.
    app.main_window.window_label = settings.label;
    app.main_window.automation = app.automation;
    app.main_window.window = window;
    app.main_window.view = view;

    auto address = std::string(APP_ORIGIN) + "/" + settings.url;
    webkit_web_view_load_uri(view, address.c_str());
    if (settings.maximized) gtk_window_maximize(window);
    if (settings.fullscreen) gtk_window_fullscreen(window);
    // Shows the view together with its window. With `visible` off, both stay hidden here.
    if (settings.visible) gtk_widget_show_all(GTK_WIDGET(window));
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

}  // namespace

// Starts the toolkit, fills a ShellApp, makes the runner and the reader, then the windows, runs
// the set-up hook and stays in the main loop until quit. A failure to open the display returns an
// error, while a failing set-up hook ends the process directly.
Result<int> run_application(ShellBuilder builder, AppContext context, std::vector<std::string> arguments) {
    // Match the installed desktop entry and icons.
    g_set_prgname(context.config.identifier.c_str());
    g_set_application_name(context.config.product_name.c_str());
    // The checking variant returns FALSE where gtk_init would end the process, so the caller gets
    // a text that tells a wrong DISPLAY from a missing one.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return fail(display && *display ? "cannot open display \"" + std::string(display) + "\""
                                        : std::string("cannot open a display: DISPLAY is not set"));
    }

    // Lives until the process ends: threads of the back-end may still hold it.
    auto* app = new ShellApp();
    app->context = std::move(context);
    app->launch_arguments = std::move(arguments);
    app->state = std::move(builder.state);
    app->file_dialogs = builder.file_dialogs;
    // Settled before the web context and the windows are made, because both are set up differently
    // under automation.
    app->automation = automation_mode_requested();
    // The same folder that create_web_context gives WebKit as its base data directory.
    app->local_data = (std::filesystem::path(g_get_user_data_dir()) / app->context.config.identifier).string();
    app->loop = g_main_loop_new(nullptr, FALSE);

    // Taken out of the builder because the runner's callback keeps its own copy for as long as the
    // runner exists.
    auto handler = std::move(builder.command_handler);
    bool automation = app->automation;
    app->runner = std::make_unique<CommandRunner>(
        [app, handler, automation](const CommandRequest& request, CommandReply reply) {
            // Automation commands are tried first. The reply is not moved here, as the normal
            // handler still needs it when this returns false.
            if (automation && run_automation_command(request, reply, *app)) return true;
            return handler(request, std::move(reply), *app);
        },
        [app](std::function<void()> job) { app->post_to_main(std::move(job)); });
    // Made before the windows, like the runner: a page can send messages as soon as it loads, and
    // on_page_message uses the reader without a null check.
    app->reader = std::make_unique<PageMessageReader>(
        [app](std::function<void()> job) { app->post_to_main(std::move(job)); },
        [app](PageMessage message, PageTextReply answer) {
            take_page_message(*app, std::move(message), std::move(answer));
        });

    WebKitWebContext* web_context = create_web_context(*app);
    for (const auto& window : app->context.config.windows)
        if (window.create) create_window(*app, window, web_context);

    // Ready: the configured windows exist; the set-up hook runs once.
    if (auto setup = builder.setup(*app); !setup) {
        // _Exit skips destructors and exit handlers, which could clash with back-end threads that
        // are still running. It may also skip flushing, so the streams are flushed by hand first.
        std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
        std::fflush(nullptr);
        std::_Exit(STARTUP_FAILURE_STATUS);
    }

    // High priority keeps the beat ahead of ordinary sources, so a late beat points to a handler
    // that blocks the loop and not to a full queue. The timer runs for as long as the loop does.
    if (app->automation)
        g_timeout_add_full(
            G_PRIORITY_HIGH, static_cast<guint>(MAIN_LOOP_BEAT.count()),
            [](gpointer) -> gboolean {
                note_main_loop_beat();
                return G_SOURCE_CONTINUE;
            },
            nullptr, nullptr);
    // Blocks here until quit is called; the status read next is the one quit has stored.
    g_main_loop_run(app->loop);
    return app->exit_status;
}

}  // namespace quorvel::desktop
