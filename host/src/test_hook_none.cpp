#include "shell.h"

namespace velleaf {

// The shipped program runs no page script but its own.
void init_test_hook(WebKitUserContentManager*) {}

// It always runs its own page renderer.
const char* test_renderer_program() {
    return nullptr;
}

// It always asks the reader where to save.
std::optional<std::string> test_save_path() {
    return std::nullopt;
}

std::optional<guint> test_render_limit_ms() {
    return std::nullopt;
}

// Its print dialog always asks the user.
GtkPrintSettings* test_print_settings() {
    return nullptr;
}

} // namespace velleaf
