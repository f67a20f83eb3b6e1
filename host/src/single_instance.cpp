#include "launch_args.h"
#include "shell.h"

namespace velleaf {
namespace {

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
    int argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    return {argv, argv + argc};
}

/// Runs once, right after the window exists and before the page can call: files the first
/// PDF among the process's own arguments for the page's take_launch_pdf.
void run_setup_step(Shell& s, std::vector<std::string> args) {
    if (!args.empty()) {
        args.erase(args.begin()); // The program's own path.
    }
    const auto paths = filter_launch_args(args, PathStyle::Posix);
    if (paths.empty()) {
        return;
    }
    for (const std::string& path : paths) {
        s.scope.allow(path);
    }
    s.launch_pdf.put(paths.front());
}

/// A later launch: its first PDF goes to the page as open-pdf and the window comes forward.
/// Its working directory is not used: a relative path is read from the running process's.
void on_second_instance(Shell& s, const std::vector<std::string>& args) {
    // The other process's program path does not end in .pdf and falls out here.
    const auto paths = filter_launch_args(args, PathStyle::Posix);
    if (paths.empty()) {
        return;
    }
    for (const std::string& path : paths) {
        s.scope.allow(path);
    }
    emit_event(s, "open-pdf", paths.front());
    if (s.window) {
        gtk_widget_set_visible(GTK_WIDGET(s.window), TRUE);
        gtk_window_unminimize(s.window);
        gtk_window_present(s.window);
    }
}

/// The primary's own launch builds the window; a remote one (a second process, which waits
/// for this to return and then exits 0) is the hand-off.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer) {
    Shell& s = shell();
    const auto args = arguments_of(command_line);
    if (g_application_command_line_get_is_remote(command_line) || s.window) {
        on_second_instance(s, args);
        return 0;
    }
    if (!init_window(s)) {
        return kFatalStatus;
    }
    run_setup_step(s, args);
    return 0;
}

} // namespace

void init_single_instance(Shell& s) {
    g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
}

} // namespace velleaf
