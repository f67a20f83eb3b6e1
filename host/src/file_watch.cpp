#include "bridge_protocol.h"
#include "local_file.h"
#include "shell.h"
#include "utf8.h"

#include <optional>
#include <sys/stat.h>

namespace velleaf {
namespace {

/// How long a watched file must stay unchanged before the page hears of it: a writer that
/// rebuilds a PDF (a LaTeX run) writes it in several goes.
constexpr guint kSettleMs = 500;

/// The one file watched: the open book, when it was opened by its path.
struct Watch {
    GFileMonitor* monitor = nullptr;
    std::string path; ///< As the page carries it (utf8.h).
    std::optional<FileIdentity> seen;
    guint timer = 0;
};

Watch& watch() {
    static Watch instance;
    return instance;
}

void stop_watching() {
    Watch& w = watch();
    if (w.timer) {
        g_source_remove(w.timer);
        w.timer = 0;
    }
    if (w.monitor) {
        g_file_monitor_cancel(w.monitor);
        g_clear_object(&w.monitor);
    }
    w.path.clear();
    w.seen.reset();
}

/// The file has been quiet for a moment: tell the page what became of it, once per change.
gboolean on_settled(gpointer) {
    Watch& w = watch();
    w.timer = 0;
    const auto now = file_identity(w.path);
    if (!now) {
        if (w.seen) {
            w.seen.reset();
            emit_event(shell(), "file-deleted", w.path);
        }
    } else if (now != w.seen) {
        w.seen = now;
        // Saved by writing a new file and renaming it over the book, the book is another
        // file now, which the page may not read until it is granted again. Only a PDF put
        // there as a plain file is: a link to anything else is not the user's book.
        const std::string real = unescape_non_utf8(w.path);
        struct stat link {};
        if (::lstat(real.c_str(), &link) == 0 && S_ISREG(link.st_mode) && begins_like_pdf(real)) {
            shell().scope.allow(w.path);
        }
        emit_event(shell(), "file-changed", w.path);
    }
    return G_SOURCE_REMOVE;
}

/// Every event (written in place, replaced by a rename, deleted) restarts the wait.
void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer) {
    Watch& w = watch();
    if (w.timer) {
        g_source_remove(w.timer);
    }
    w.timer = g_timeout_add(kSettleMs, on_settled, nullptr);
}

} // namespace

const std::string& watched_file() {
    return watch().path;
}

std::string watch_file(Shell& s, const std::string& path) {
    stop_watching();
    if (path.empty()) {
        return reply_value(nullptr);
    }
    const std::string bytes = unescape_non_utf8(path);
    if (!s.scope.admits(bytes)) {
        return reply_error("file not watched: " + path + " is not a file the user opened");
    }
    g_autoptr(GFile) file = g_file_new_for_path(bytes.c_str());
    g_autoptr(GError) error = nullptr;
    // Watching moves too, so a file replaced by a rename is seen as changed, not deleted.
    GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    if (!monitor) {
        return reply_error("file not watched: " + std::string(error->message));
    }
    Watch& w = watch();
    w.monitor = monitor;
    w.path = path;
    w.seen = file_identity(path);
    g_signal_connect(monitor, "changed", G_CALLBACK(on_changed), nullptr);
    return reply_value(nullptr);
}

} // namespace velleaf
