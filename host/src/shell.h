#pragma once

// The GTK/WebKitGTK shell around the portable core: one window labelled "main" holding one
// web view on the packed reader page. Each file adds one concern through its init_...().

#include "bridge_protocol.h"
#include "launch_pdf.h"
#include "local_file.h"
#include "opened_books.h"
#include "user_activation.h"
#include "view_snapshots.h"

#include <functional>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <webkit/webkit.h>

namespace velleaf {

inline constexpr const char* kAppId = "org.velleaf.Velleaf";
inline constexpr const char* kTitle = "Velleaf";
inline constexpr const char* kPageScheme = "velleaf";
inline constexpr const char* kFileScheme = "velleaf-file";
/// The page's one origin; only its documents get the bridge, and the view never leaves it.
inline constexpr const char* kPageOrigin = "velleaf://app";
/// The page's documents, as a user-content URL pattern.
inline constexpr const char* kPageUriPattern = "velleaf://app/*";
inline constexpr const char* kStartUri = "velleaf://app/index.html";
/// The local-file URLs' one origin; the bridge's fileUrl builds every URL on it.
inline constexpr const char* kFileOrigin = "velleaf-file://local";

/// Exit status of a fatal start-up error.
inline constexpr int kFatalStatus = 101;

struct Shell {
    GtkApplication* app = nullptr;
    /// The main window and its web view; null until the first command line creates them.
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    /// The window's child: the web view, and over it a kept view while one stands in.
    GtkOverlay* overlay = nullptr;
    /// The PDF named at launch, until the page takes it.
    LaunchPdf launch_pdf;
    /// The files the page may read through local-file URLs: those the user opened, recorded
    /// in the host's own file so that the recent books of earlier runs can be read again.
    LocalFileScope scope{opened_books_path()};
    /// The user's last click or key press in the window, which lets the page open one link.
    UserActivation activation;
    /// The open dialog while it is shown; one at a time.
    GtkFileChooserNative* dialog = nullptr;
    /// The kept views of the recent books, under the user's cache folder.
    SnapshotStore snapshots{std::filesystem::path(g_get_user_cache_dir()) / "velleaf" / "views"};
};

/// The process's single shell; lives from start-up to exit.
Shell& shell();

/// Runs the application; returns the process's exit status.
int run_shell(int argc, char** argv);

/// Creates the main window and starts loading the page; false (after one line on stderr)
/// when it cannot be built.
bool init_window(Shell& shell);

/// Closing the window, Ctrl+W, Ctrl+Q, and SIGTERM, SIGINT or SIGHUP, first let the page
/// write its last change and keep its view (bounded to two seconds), then end the process
/// with status 0.
void init_closing(Shell& shell);

/// Registers the page-file and local-file schemes on the web context.
void init_schemes(WebKitWebContext* context);

/// Keeps the web view on the page's own origin: no other navigation, no new windows.
void init_navigation_policy(WebKitWebView* view);

/// Injects the bridge into the page and answers its calls.
void init_bridge(WebKitUserContentManager* content);

/// The host commands' state, which outlives each call.
CommandContext& commands(Shell& shell);

/// Puts the web view in the overlay a kept view is shown in, and holds keys while one is.
void init_early_view(Shell& shell);

/// The kept view of `path` when it shows what this launch will show with the reading data
/// `data_text` (view_snapshots.h); nullopt otherwise.
std::optional<SnapshotStore::Found> kept_view(Shell& shell, const std::string& path,
                                              std::string_view data_text);

/// Paints the kept view `kept` over the web view; nothing early is shown when its picture
/// cannot be read.
void show_early_view(Shell& shell, const SnapshotStore::Found& kept);

/// The area an early picture is painted in, created (empty, over the web view) if need be;
/// its size is the web view's.
GtkWidget* early_view_area(Shell& shell);

/// Paints `picture` (which it takes) over the web view for the window `frame`, holding keys
/// until the page takes over; a `cross_fade` picture fades out then instead of going at once.
void show_early_picture(Shell& shell, cairo_surface_t* picture, const ViewFrame& frame,
                        bool cross_fade);

/// Starts drawing the first view of the book at `path`, which has no kept view, in a
/// separate renderer, unless the view the reading data `data_text` gives it is not one the
/// host can draw as the page will; run before the window is built, so that the drawing goes
/// on meanwhile.
void start_first_view(Shell& shell, const std::string& path, std::string_view data_text);

/// Once the window is there: the first view is painted when it has been drawn.
void attach_first_view(Shell& shell);

/// The page has taken over (or the view has ended): the renderer, if still at work, is ended.
void stop_first_view(Shell& shell);

/// Answers the kept-view commands (`view_ready`, which ends the kept view and answers the
/// keys held meanwhile, and `save_view_snapshot`); false for any other command.
bool answer_early_view(Shell& shell, const InvokeCall& call,
                       std::function<void(std::string reply)> reply);

/// Hands a host event to the page's listeners of that moment; unheard events are lost.
void emit_event(Shell& shell, std::string_view event, const nlohmann::json& payload);

/// Notes the user's real clicks and key presses in the window (UserActivation).
void init_user_activation(Shell& shell);

/// Reports native file drags on the web view to the page as drag events.
void init_window_dnd(Shell& shell);

/// Answers a launch: the first builds the window and runs the setup step, a later one
/// (a second instance's arguments) hands its first PDF to the running page.
void init_single_instance(Shell& shell);

/// Shows the open dialog; `done` gets the reply text (a path, paths, null, or an error).
struct OpenDialogCall;
void show_open_dialog(Shell& shell, const OpenDialogCall& call,
                      std::function<void(std::string reply)> done);

/// Asks the reader where to save the page's text (the save dialog, offering the call's name
/// as export_file_name makes it) and writes it there atomically; `done` gets the reply text:
/// the chosen file's name, null when the reader cancelled, or the error.
struct SaveTextCall;
void show_save_dialog(Shell& shell, SaveTextCall call, std::function<void(std::string reply)> done);

/// A GInputStream over the bytes of the open file `fd` (which it owns and closes) from
/// `offset` on, ending after `length` bytes and never after more than kMaxLocalFileBytes.
GInputStream* file_range_stream_new(int fd, guint64 offset, guint64 length);

/// Watches the open book at `path` (a file the user opened) in place of the one watched
/// before, or none when `path` is empty; the page hears `file-changed` once the file has
/// changed and settled, `file-deleted` when it is gone. Returns the reply text.
std::string watch_file(Shell& shell, const std::string& path);

/// Where `velleaf-render` is: beside this program (the build), else in the package's private
/// folder, unless a test names a stand-in.
std::string renderer_path();

/// Prints the open book (the file being watched, which the user opened): checks with the
/// renderer that it may be printed, shows the print dialog with `page` as the current page,
/// and sends the chosen pages to the printer as a PDF. `done` gets the reply text, an object
/// {outcome, pages} once the job is sent or it ends otherwise.
void print_book(Shell& shell, int page, std::function<void(std::string reply)> done);

/// The path of the book being watched, as the page carries it; empty when none is.
const std::string& watched_file();

/// Runs the test build's extra page script, when there is one (no-op in the product).
void init_test_hook(WebKitUserContentManager* content);

/// The test build's stand-in for the page renderer, when a test names one (a renderer that
/// crashes or hangs); null in the product.
const char* test_renderer_program();

/// The test build's print settings (the printer named among them, an output file, the pages),
/// which then stand for the print dialog's answer; null in the product.
GtkPrintSettings* test_print_settings();

/// The test build's answer to the save dialog, when a test sets one: the path the reader
/// "chose", without a dialog being shown; nullopt in the product.
std::optional<std::string> test_save_path();

/// The test build's time limit for the page renderer, when a test sets one (a busy machine
/// may take longer than the product waits); nullopt in the product.
std::optional<guint> test_render_limit_ms();

} // namespace velleaf
