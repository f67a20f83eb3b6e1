#pragma once

// The GTK/WebKitGTK shell around the portable core: one window labelled "main" holding one
// web view on the packed reader page. Each file adds one concern through its init_...().

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace velleaf {

inline constexpr const char* kAppId = "org.velleaf.Velleaf";
inline constexpr const char* kTitle = "Velleaf";
inline constexpr const char* kPageScheme = "velleaf";
inline constexpr const char* kFileScheme = "velleaf-file";
inline constexpr const char* kStartUri = "velleaf://app/index.html";

/// Exit status of a fatal start-up error.
inline constexpr int kFatalStatus = 101;

struct Shell {
    GtkApplication* app = nullptr;
    /// The main window and its web view; null until the first command line creates them.
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

/// The process's single shell; lives from start-up to exit.
Shell& shell();

/// Runs the application; returns the process's exit status.
int run_shell(int argc, char** argv);

/// Creates the main window and starts loading the page; false (after one line on stderr)
/// when it cannot be built.
bool init_window(Shell& shell);

/// Registers the page-file and local-file schemes on the web context.
void init_schemes(WebKitWebContext* context);

/// Keeps the web view on the page's own origin: no other navigation, no new windows.
void init_navigation_policy(WebKitWebView* view);

/// Runs the test build's extra page script, when there is one (no-op in the product).
void init_test_hook(WebKitUserContentManager* content);

} // namespace velleaf
