#include "launch_args.h"
#include "paths.h"
#include "utf8.h"
#include "shell.h"

namespace velleaf {
namespace {

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
    int argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    return {argv, argv + argc};
}

/// The PDF paths a launch names, made absolute against the folder it was started in (a
/// second instance sends its own along) and normalised, so that the page, the recent list
/// and the local-file scope all see the one name of each file. A relative path from a launch
/// whose folder is unknown is dropped: read from here it could be another file.
std::vector<std::string> launch_paths(GApplicationCommandLine* command_line,
                                      const std::vector<std::string>& args) {
    const char* cwd = g_application_command_line_get_cwd(command_line);
    // Names that are not UTF-8 travel escaped, as the page receives them (utf8.h).
    std::vector<std::string> escaped;
    for (const std::string& arg : args) {
        escaped.push_back(escape_non_utf8(arg));
    }
    std::vector<std::string> paths;
    for (const std::string& path : filter_launch_args(escaped, PathStyle::Posix)) {
        if (auto absolute = absolute_path(path, escape_non_utf8(cwd ? cwd : ""), PathStyle::Posix)) {
            paths.push_back(std::move(*absolute));
        }
    }
    return paths;
}

/// Runs once, right after the window exists and before the page can call: files the first
/// PDF among the process's own arguments for the page's take_launch_pdf.
void run_setup_step(Shell& s, GApplicationCommandLine* command_line,
                    std::vector<std::string> args) {
    if (!args.empty()) {
        args.erase(args.begin()); // The program's own path.
    }
    const auto paths = launch_paths(command_line, args);
    if (paths.empty()) {
        return;
    }
    s.scope.allow(paths);
    s.launch_pdf.put(paths.front());
    show_early_view(s, paths.front());
}

/// A later launch: its first PDF goes to the page and the window comes forward. Until the
/// page has taken its launch PDF it would not hear an event, so the path waits there instead.
void on_second_instance(Shell& s, GApplicationCommandLine* command_line,
                        const std::vector<std::string>& args) {
    // The other process's program path does not end in .pdf and falls out here.
    const auto paths = launch_paths(command_line, args);
    if (paths.empty()) {
        return;
    }
    s.scope.allow(paths);
    if (!s.launch_pdf.hand_off(paths.front())) {
        emit_event(s, "open-pdf", paths.front());
    }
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
        on_second_instance(s, command_line, args);
        return 0;
    }
    if (!init_window(s)) {
        return kFatalStatus;
    }
    run_setup_step(s, command_line, args);
    // Kept views a killed process was writing are of no use; cleared once the window is up.
    g_idle_add_once([](gpointer) { remove_interrupted_saves(shell().snapshots.dir()); }, nullptr);
    return 0;
}

} // namespace

void init_single_instance(Shell& s) {
    g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
}

} // namespace velleaf
