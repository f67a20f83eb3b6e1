#include "data_file.h"
#include "launch_args.h"
#include "local_file.h"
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

/// What a launch names: the PDFs to open, and the files it named that are not opened, each
/// with why ({path, reason}).
struct LaunchFiles {
    std::vector<std::string> pdfs;
    nlohmann::json refused = nlohmann::json::array();
};

/// Sorts a launch's arguments (its program path already removed), made absolute against the
/// folder it was started in (a second instance sends its own along) and normalised, so that
/// the page, the recent list and the local-file scope all see the one name of each file. A
/// name ending in ".pdf" is a PDF; any other file is one when its first bytes say so (a
/// download saved without its extension); everything else named is refused aloud. Options
/// and web addresses are passed over. A relative path from a launch whose folder is unknown
/// is dropped: read from here it could be another file.
LaunchFiles launch_files(GApplicationCommandLine* command_line,
                         const std::vector<std::string>& args) {
    const char* cwd = g_application_command_line_get_cwd(command_line);
    LaunchFiles files;
    for (const std::string& arg : args) {
        // Names that are not UTF-8 travel escaped, as the page receives them (utf8.h).
        const auto path = launch_arg_path(escape_non_utf8(arg), PathStyle::Posix);
        if (!path) {
            continue;
        }
        auto absolute = absolute_path(*path, escape_non_utf8(cwd ? cwd : ""), PathStyle::Posix);
        if (!absolute) {
            continue;
        }
        // A name ending in .pdf is handed over unchecked: the page says why if it cannot open it.
        const LaunchFileKind kind = has_pdf_extension(*absolute, PathStyle::Posix)
                                        ? LaunchFileKind::kPdf
                                        : launch_file_kind(unescape_non_utf8(*absolute));
        if (kind == LaunchFileKind::kPdf) {
            files.pdfs.push_back(std::move(*absolute));
        } else {
            files.refused.push_back({{"path", *absolute}, {"reason", launch_refusal_name(kind)}});
        }
    }
    return files;
}

/// Tells the page of the named files it will not open: at its start-up when it has not yet
/// asked, by an event afterwards.
void refuse(Shell& s, const nlohmann::json& refused) {
    if (!refused.empty() && !hold_launch_refusals(commands(s), refused)) {
        emit_event(s, "launch-refused", refused);
    }
}

/// Runs once, right after the window exists and before the page can call: files the first
/// PDF among the process's own arguments for the page's take_launch_pdf, and shows its kept
/// view (`kept`), or else its first view once drawn.
void run_setup_step(Shell& s, const LaunchFiles& files,
                    const std::optional<SnapshotStore::Found>& kept) {
    refuse(s, files.refused);
    if (files.pdfs.empty()) {
        return;
    }
    s.scope.allow(files.pdfs);
    s.launch_pdf.put(files.pdfs.front());
    if (kept) {
        show_early_view(s, *kept);
    } else {
        attach_first_view(s);
    }
}

/// A later launch: its first PDF goes to the page and the window comes forward. Until the
/// page has taken its launch PDF it would not hear an event, so the path waits there instead.
/// A launch that named only files that are not opened brings the window forward too, to say
/// why; one that named nothing leaves it alone.
void on_second_instance(Shell& s, GApplicationCommandLine* command_line,
                        std::vector<std::string> args) {
    if (!args.empty()) {
        args.erase(args.begin()); // The other process's program path.
    }
    const LaunchFiles files = launch_files(command_line, args);
    if (files.pdfs.empty() && files.refused.empty()) {
        return;
    }
    s.scope.allow(files.pdfs);
    if (!files.pdfs.empty() && !s.launch_pdf.hand_off(files.pdfs.front())) {
        emit_event(s, "open-pdf", files.pdfs.front());
    }
    refuse(s, files.refused);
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
    // The program's own path is not among the launch's files.
    const LaunchFiles files =
        launch_files(command_line, {args.begin() + (args.empty() ? 0 : 1), args.end()});
    std::optional<SnapshotStore::Found> kept;
    if (!files.pdfs.empty()) {
        // The reading data, read once: it decides whether the kept view still holds and,
        // when none does, which view is drawn first.
        const std::string data = peek_stored_data(data_file_path());
        kept = kept_view(s, files.pdfs.front(), data);
        if (!kept) {
            // Drawn on the other core while the window and the web view start.
            start_first_view(s, files.pdfs.front(), data);
        }
    }
    if (!init_window(s)) {
        return kFatalStatus;
    }
    run_setup_step(s, files, kept);
    // Kept views a killed process was writing are of no use; cleared once the window is up.
    g_idle_add_once([](gpointer) { remove_interrupted_saves(shell().snapshots.dir()); }, nullptr);
    return 0;
}

} // namespace

void init_single_instance(Shell& s) {
    g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
}

} // namespace velleaf
