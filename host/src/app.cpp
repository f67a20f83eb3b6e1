#include "shell.h"

#include <cstdio>

extern "C" void velleaf_register_resource(void);

namespace velleaf {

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
    init_single_instance(s);
    const int status = g_application_run(G_APPLICATION(s.app), argc, argv);
    g_object_unref(s.app);
    return status;
}

} // namespace velleaf
