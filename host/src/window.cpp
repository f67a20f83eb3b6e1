#include "shell.h"

#include <cstdio>
#include <string>

namespace velleaf {
namespace {

constexpr int kWidth = 1100;
constexpr int kHeight = 800;
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 360;

/// A persistent session, so that the page's local storage survives from run to run.
WebKitNetworkSession* new_network_session() {
    g_autofree char* data = g_build_filename(g_get_user_data_dir(), "velleaf", nullptr);
    g_autofree char* cache = g_build_filename(g_get_user_cache_dir(), "velleaf", nullptr);
    return webkit_network_session_new(data, cache);
}

WebKitSettings* new_settings() {
    WebKitSettings* settings = webkit_settings_new();
    // The page's console reaches standard output, where the tests read it.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    return settings;
}

WebKitWebView* new_web_view() {
    WebKitWebContext* context = webkit_web_context_new();
    // One local document and no browsing history: the smallest memory caches, no page cache.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    init_schemes(context);
    WebKitNetworkSession* session = new_network_session();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    init_bridge(content);
    init_test_hook(content);
    WebKitSettings* settings = new_settings();

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "network-session", session, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(session);
    g_object_unref(context);
    init_navigation_policy(view);
    return view;
}

} // namespace

bool init_window(Shell& s) {
    s.view = new_web_view();
    if (!s.view) {
        std::fprintf(stderr, "velleaf: Failed to setup app: cannot create the web view\n");
        return false;
    }
    GtkWidget* window = gtk_application_window_new(s.app);
    s.window = GTK_WINDOW(window);
    gtk_window_set_title(s.window, kTitle);
    gtk_window_set_icon_name(s.window, kAppId);
    gtk_window_set_default_size(s.window, kWidth, kHeight);
    // The web view's size request is the window's minimum inner size.
    gtk_widget_set_size_request(GTK_WIDGET(s.view), kMinWidth, kMinHeight);
    // Before the kept view's key holding, so the closing keys still close while it shows.
    init_closing(s);
    init_early_view(s);
    gtk_window_set_child(s.window, GTK_WIDGET(s.overlay));
    init_window_dnd(s);
    init_user_activation(s);

    webkit_web_view_load_uri(s.view, kStartUri);
    gtk_window_present(s.window);
    return true;
}

} // namespace velleaf
