/* A tiny GTK drag source for the drag-and-drop tests: a window titled "velleaf-drag-source"
 * whose whole area drags the files named on the command line, as a file manager would. */

#include <gtk/gtk.h>

static GSList* files;

static GdkContentProvider* on_prepare(GtkDragSource* source, double x, double y, gpointer data) {
    GdkFileList* list = gdk_file_list_new_from_list(files);
    GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
    g_boxed_free(GDK_TYPE_FILE_LIST, list);
    return provider;
}

static void on_activate(GtkApplication* app, gpointer data) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "velleaf-drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
    GtkWidget* area = gtk_label_new("drag me");
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    g_signal_connect(source, "prepare", G_CALLBACK(on_prepare), NULL);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(source));
    gtk_window_set_child(GTK_WINDOW(window), area);
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
    for (int i = argc - 1; i >= 1; --i) {
        files = g_slist_prepend(files, g_file_new_for_commandline_arg(argv[i]));
    }
    GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
    int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
