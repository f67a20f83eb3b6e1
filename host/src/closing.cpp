#include "bridge_protocol.h"
#include "shell.h"

#include <csignal>
#include <glib-unix.h>
#include <utility>

namespace velleaf {
namespace {

/// How long a closing waits for the page's last save and kept view; a hung page never keeps
/// the window.
constexpr guint kFlushWaitMs = 2000;

/// The one closing of the process: asked by the window's close button or by a signal.
struct Closing {
    bool started = false;
    bool done = false;
    guint timer = 0;
    GCancellable* cancellable = nullptr;
};

Closing& closing() {
    static Closing instance;
    return instance;
}

void finish() {
    Closing& c = closing();
    if (c.done) {
        return;
    }
    c.done = true;
    if (c.timer) {
        g_source_remove(c.timer);
        c.timer = 0;
    }
    if (c.cancellable) {
        g_cancellable_cancel(c.cancellable);
    }
    Shell& s = shell();
    if (GtkWindow* window = std::exchange(s.window, nullptr)) {
        s.view = nullptr;
        // Its close-request is not raised again: destroying is the close itself, and the
        // application ends with its last window.
        gtk_window_destroy(window);
    } else {
        g_application_quit(G_APPLICATION(s.app));
    }
}

void on_flushed(GObject* view, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    finish();
}

gboolean on_flush_timeout(gpointer) {
    closing().timer = 0;
    finish();
    return G_SOURCE_REMOVE;
}

/// Asks the page to write what its store still holds and ends once that write is done,
/// or after kFlushWaitMs. The page's own save goes through save_data as always, so the data
/// file is replaced atomically whatever happens meanwhile.
void start_closing() {
    Closing& c = closing();
    if (c.started) {
        return;
    }
    c.started = true;
    Shell& s = shell();
    if (!s.view) {
        finish();
        return;
    }
    const std::string body = "const dispatch = window." + std::string(kDispatcherName) +
                             ";\nif (dispatch) await dispatch({ event: 'flush-data', payload: null });\n"
                             "return null;";
    c.cancellable = g_cancellable_new();
    c.timer = g_timeout_add(kFlushWaitMs, on_flush_timeout, nullptr);
    webkit_web_view_call_async_javascript_function(s.view, body.c_str(),
                                                    static_cast<gssize>(body.size()), nullptr,
                                                    nullptr, nullptr, c.cancellable, on_flushed,
                                                    nullptr);
}

gboolean on_close_request(GtkWindow*, gpointer) {
    if (closing().done) {
        return FALSE;
    }
    start_closing();
    return TRUE; // The window goes once the page has saved.
}

/// Ctrl+W closes the window and Ctrl+Q quits; with the one window both are its closing.
gboolean on_close_key(GtkWidget*, GVariant*, gpointer) {
    start_closing();
    return TRUE;
}

/// Taken before the web view sees them, so a busy or unresponsive page cannot keep them.
void add_close_keys(GtkWindow* window) {
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    GtkShortcut* shortcut =
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control>w|<Control>q"),
                         gtk_callback_action_new(on_close_key, nullptr, nullptr));
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys), shortcut);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

gboolean on_signal(gpointer) {
    start_closing();
    return G_SOURCE_CONTINUE; // A repeated signal changes nothing; the wait is bounded.
}

} // namespace

void init_closing(Shell& s) {
    g_signal_connect(s.window, "close-request", G_CALLBACK(on_close_request), nullptr);
    add_close_keys(s.window);
    // Logging out, shutting down and `kill` end the reader as closing its window does.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, on_signal, nullptr);
    }
}

} // namespace velleaf
