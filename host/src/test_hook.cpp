#include "shell.h"

#include <cstdio>

namespace velleaf {

// Test build only: VELLEAF_TEST_SCRIPT names a script that runs in the page after the page's
// own markup, so end-to-end tests can call the bridge and report through console.log.
void init_test_hook(WebKitUserContentManager* content) {
    const char* path = g_getenv("VELLEAF_TEST_SCRIPT");
    if (!path || !*path) {
        return;
    }
    g_autofree char* source = nullptr;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(path, &source, nullptr, &error)) {
        std::fprintf(stderr, "velleaf-testhost: %s\n", error->message);
        return;
    }
    const char* allow[] = {kPageUriPattern, nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// Test build only: VELLEAF_TEST_RENDERER names a program run in place of velleaf-render.
const char* test_renderer_program() {
    const char* program = g_getenv("VELLEAF_TEST_RENDERER");
    return program && *program ? program : nullptr;
}

// Test build only: VELLEAF_TEST_SAVE_PATH answers the save dialog with that path.
std::optional<std::string> test_save_path() {
    const char* path = g_getenv("VELLEAF_TEST_SAVE_PATH");
    if (!path || !*path) {
        return std::nullopt;
    }
    return std::string(path);
}

// Test build only: VELLEAF_TEST_RENDER_LIMIT_MS waits that long for the renderer instead.
std::optional<guint> test_render_limit_ms() {
    const char* limit = g_getenv("VELLEAF_TEST_RENDER_LIMIT_MS");
    if (!limit || !*limit) {
        return std::nullopt;
    }
    return static_cast<guint>(g_ascii_strtoull(limit, nullptr, 10));
}

// Test build only: VELLEAF_TEST_PRINT_SETTINGS names a print settings file (a key file with a
// "Print Settings" group) that answers the print dialog in its place.
GtkPrintSettings* test_print_settings() {
    const char* path = g_getenv("VELLEAF_TEST_PRINT_SETTINGS");
    if (!path || !*path) {
        return nullptr;
    }
    g_autoptr(GError) error = nullptr;
    GtkPrintSettings* settings = gtk_print_settings_new_from_file(path, &error);
    if (!settings) {
        std::fprintf(stderr, "velleaf-testhost: %s\n", error->message);
    }
    return settings;
}

} // namespace velleaf
