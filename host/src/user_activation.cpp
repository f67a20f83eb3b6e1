#include "shell.h"

namespace velleaf {
namespace {

/// Input that counts as the user acting, as a browser counts it: a click (the button going
/// up), a touch ending, or a key other than a lone modifier or Escape. The toolkit delivers
/// it from the display server; nothing in the page can make it.
bool is_activation(GdkEvent* event) {
    switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_RELEASE:
    case GDK_TOUCH_END:
        return true;
    case GDK_KEY_PRESS:
        return !gdk_key_event_is_modifier(event) &&
               gdk_key_event_get_keyval(event) != GDK_KEY_Escape;
    default:
        return false;
    }
}

gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer) {
    // A key the page leaves unhandled comes back through the window from the web view, the
    // same event a second time: one press is one activation.
    static guint32 last_time = 0;
    static GdkEventType last_type = GDK_EVENT_LAST;
    const guint32 time = gdk_event_get_time(event);
    const GdkEventType type = gdk_event_get_event_type(event);
    if (is_activation(event) && (time != last_time || type != last_type)) {
        last_time = time;
        last_type = type;
        shell().activation.note_input(g_get_monotonic_time());
    }
    return FALSE; // Only noted: the event goes on to the page as ever.
}

} // namespace

void init_user_activation(Shell& s) {
    GtkEventController* input = gtk_event_controller_legacy_new();
    // Seen before the web view takes it.
    gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
    g_signal_connect(input, "event", G_CALLBACK(on_event), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(s.window), input);
}

} // namespace velleaf
