#include "shell.h"

#include <cstdio>

extern "C" void velleaf_register_resource(void);

namespace velleaf {
namespace {

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer) {
    Shell& s = shell();
    if (g_application_command_line_get_is_remote(command_line)) {
        return 0;
    }
    return init_window(s) ? 0 : kFatalStatus;
}

} // namespace

Shell& shell() {
    static Shell instance;
    return instance;
}

int run_shell(int argc, char** argv) {
    // Creating a web view without a display crashes, so find out first and say so.
    if (!gtk_init_check()) {
        std::fprintf(stderr, "velleaf: cannot open a display (no DISPLAY/WAYLAND_DISPLAY); "
                             "run it inside a desktop session or under xvfb-run\n");
        return kFatalStatus;
    }
    velleaf_register_resource();

    Shell& s = shell();
    s.app = gtk_application_new(kAppId, G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
    const int status = g_application_run(G_APPLICATION(s.app), argc, argv);
    g_object_unref(s.app);
    return status;
}

} // namespace velleaf
