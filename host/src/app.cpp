#include "shell.h"

#include <cstdio>

extern "C" void velleaf_register_resource(void);

namespace velleaf {
namespace {

/// A DRM render node is how a GPU is offered to GL on Linux; without one, GL is a software
/// rasteriser.
bool has_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) {
        return false;
    }
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        found = found || g_str_has_prefix(name, "renderD");
    }
    g_dir_close(dir);
    return found;
}

/// Without a GPU, GTK's GL renderer runs on a software rasteriser, whose start-up alone (about
/// 0.7 s here, before the window's first frame) costs more than drawing the window with cairo
/// ever does; so the window is drawn with cairo there. The web view's own rendering is left to
/// WebKit, a machine with a GPU keeps GTK's default, and a choice made in the environment wins.
void prefer_cairo_without_gpu() {
    if (!g_getenv("GSK_RENDERER") && !has_render_node()) {
        g_setenv("GSK_RENDERER", "cairo", FALSE);
    }
}

} // namespace

Shell& shell() {
    static Shell instance;
    return instance;
}

int run_shell(int argc, char** argv) {
    prefer_cairo_without_gpu();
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
