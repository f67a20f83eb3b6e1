#include "shell.h"
#include "utf8.h"

namespace velleaf {
namespace {

/// The drag under way: where the pointer is, and whether the page has heard of it yet.
struct Drag {
    double x = 0;
    double y = 0;
    bool announced = false;
    bool dropped = false;
};

nlohmann::json paths_of(const GValue* value) {
    nlohmann::json paths = nlohmann::json::array();
    if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        return paths;
    }
    auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
    GSList* files = gdk_file_list_get_files(list);
    for (GSList* item = files; item; item = item->next) {
        g_autofree char* path = g_file_get_path(G_FILE(item->data));
        if (path) {
            // A name that is not UTF-8 goes escaped, so the page can hand it back (utf8.h).
            paths.push_back(escape_non_utf8(path));
        }
    }
    g_slist_free(files);
    return paths;
}

nlohmann::json drag_payload(const GValue* value, double x, double y) {
    return {{"paths", paths_of(value)}, {"position", {{"x", x}, {"y", y}}}};
}

/// The file list arrives after "enter" (it is loaded from the source), so the page hears of
/// the drag once both have happened, whichever comes last.
void announce(GtkDropTarget* target, Drag* drag) {
    const GValue* value = gtk_drop_target_get_value(target);
    if (drag->announced || !value) {
        return;
    }
    drag->announced = true;
    emit_event(shell(), "drag-enter", drag_payload(value, drag->x, drag->y));
}

GdkDragAction on_enter(GtkDropTarget* target, double x, double y, gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    *drag = Drag{x, y};
    announce(target, drag);
    return GDK_ACTION_COPY;
}

GdkDragAction on_motion(GtkDropTarget*, double x, double y, gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    drag->x = x;
    drag->y = y;
    return GDK_ACTION_COPY;
}

void on_value(GtkDropTarget* target, GParamSpec*, gpointer data) {
    announce(target, static_cast<Drag*>(data));
}

void on_leave(GtkDropTarget*, gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    // GTK also leaves after a drop; the page has had its drag-drop then.
    if (!drag->dropped) {
        emit_event(shell(), "drag-leave", nullptr);
    }
    *drag = Drag{};
}

gboolean on_drop(GtkDropTarget*, const GValue* value, double x, double y, gpointer data) {
    static_cast<Drag*>(data)->dropped = true;
    const nlohmann::json payload = drag_payload(value, x, y);
    // Dropped files are opened files: the page may read them. Merely dragged ones are not.
    shell().scope.allow(payload["paths"].get<std::vector<std::string>>());
    emit_event(shell(), "drag-drop", payload);
    return TRUE;
}

} // namespace

void init_window_dnd(Shell& s) {
    GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_drop_target_set_preload(target, TRUE);
    // In the capture phase the host sees file drops before WebKit's own drop handling does.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    auto* drag = new Drag; // Lives as long as the window, which lives as long as the process.
    g_signal_connect(target, "enter", G_CALLBACK(on_enter), drag);
    g_signal_connect(target, "motion", G_CALLBACK(on_motion), drag);
    g_signal_connect(target, "notify::value", G_CALLBACK(on_value), drag);
    g_signal_connect(target, "leave", G_CALLBACK(on_leave), drag);
    g_signal_connect(target, "drop", G_CALLBACK(on_drop), drag);
    gtk_widget_add_controller(GTK_WIDGET(s.view), GTK_EVENT_CONTROLLER(target));
}

} // namespace velleaf
