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

/// Without a GPU, GTK's and WebKit's GL paths run on a software rasteriser: GTK's renderer alone
/// takes about 0.7 s to start before the window's first frame, and the GL buffers cost some
/// hundred megabytes. Their plain CPU paths are faster and smaller there (cairo for GTK; shared
/// memory instead of DMA-BUF buffers and CPU Skia for WebKit), so those are chosen. A machine with
/// a GPU keeps the defaults, and so does any choice already made in the environment. Set before
/// GTK or any web process starts.
void prefer_cpu_rendering_without_gpu() {
    static const char* const kChoices[][2] = {
        {"GSK_RENDERER", "cairo"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
        {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    };
    for (const auto& choice : kChoices) {
        if (g_getenv(choice[0])) {
            return;
        }
    }
    if (has_render_node()) {
        return;
    }
    for (const auto& choice : kChoices) {
        g_setenv(choice[0], choice[1], FALSE);
    }
}

} // namespace

Shell& shell() {
    static Shell instance;
    return instance;
}

int run_shell(int argc, char** argv) {
    prefer_cpu_rendering_without_gpu();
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
    // A closing that gave up waiting on the page may leave its last save unwritten.
    write_pending_save(commands(s));
    g_object_unref(s.app);
    return status;
}

} // namespace velleaf
