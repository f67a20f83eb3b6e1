/*
 * Shows the native open and save dialogs and answers the caller through a callback once the user
 * has responded. Each show function refuses at once when there is no window or a dialog is already
 * up; otherwise it puts the dialog in the shell's single slot and hands a heap-allocated run to
 * the response handler. The handler takes over that run, empties the slot, drops the dialog and
 * sends the reply. Opened paths also join the shell's scope, while a save writes its text and
 * replies with the file's name.
 */
#include "bridge_protocol.h"
#include "shell.h"
#include "utf8.h"

#include <memory>

namespace velleaf {
namespace {

// Carries one open dialog's callback from show_open_dialog to on_response, which frees it.
struct DialogRun {
    std::function<void(std::string)> done;
    bool multiple;
};

// A single choice gives a path or null, a multiple one an array. A file without a local path
// becomes null in the first case and is left out in the second: two files chosen, one of them
// remote, give an array of one.
nlohmann::json chosen(GtkFileChooser* chooser, bool multiple) {
    if (!multiple) {
        g_autoptr(GFile) file = gtk_file_chooser_get_file(chooser);
        g_autofree char* path = file ? g_file_get_path(file) : nullptr;
        return path ? nlohmann::json(escape_non_utf8(path)) : nlohmann::json(nullptr);
    }
    nlohmann::json paths = nlohmann::json::array();
    g_autoptr(GListModel) files = gtk_file_chooser_get_files(chooser);
    for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
        g_autoptr(GFile) file = G_FILE(g_list_model_get_item(files, i));
        g_autofree char* path = g_file_get_path(file);
        if (path) {
            paths.push_back(escape_non_utf8(path));
        }
    }
    return paths;
}

void on_response(GtkNativeDialog* native, int response, gpointer data) {
    std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
    const nlohmann::json result = response == GTK_RESPONSE_ACCEPT
                                      ? chosen(GTK_FILE_CHOOSER(native), run->multiple)
                                      : nlohmann::json(nullptr);
    // What the user chose, the page may read.
    std::vector<std::string> paths;
    // A single result is wrapped in an array so that one loop serves both shapes; the null of a
    // cancelled dialog is no string and adds nothing.
    for (const auto& path : result.is_array() ? result : nlohmann::json::array({result})) {
        if (path.is_string()) {
            paths.push_back(path.get<std::string>());
        }
    }
    // Allowed before the reply goes out, so the page can ask for the file as soon as it learns the
    // path.
    shell().scope.allow(paths);
    // Emptied before the callback runs, or a dialog asked for from there would be refused as
    // already open.
    shell().dialog = nullptr;
    g_object_unref(native);
    run->done(reply_value(result));
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const DialogFilter& wanted : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        for (const std::string& extension : wanted.extensions) {
            // A suffix matches in any letter case: "pdf" takes a.PDF too.
            gtk_file_filter_add_suffix(filter, extension.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
        g_object_unref(filter);
    }
}

struct SaveRun {
    std::string content;
    std::function<void(std::string)> done;
};

/// Writes the text to the chosen file, as the reading data is written: whole or not at all.
std::string write_chosen(const std::string& path, const std::string& content) {
    try {
        save_data_file(path, content);
    } catch (const DataFileError& e) {
        return reply_error(e.message);
    }
    // The reply carries the base name alone, not the folder: /home/a/notes.md is answered as
    // notes.md.
    g_autofree char* name = g_path_get_basename(path.c_str());
    return reply_value(escape_non_utf8(name));
}

void on_save_response(GtkNativeDialog* native, int response, gpointer data) {
    std::unique_ptr<SaveRun> run(static_cast<SaveRun*>(data));
    g_autoptr(GFile) file =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)) : nullptr;
    // A cancelled dialog and a file without a local path both leave this null; nothing is written
    // and the reply is null.
    g_autofree char* path = file ? g_file_get_path(file) : nullptr;
    shell().dialog = nullptr;
    g_object_unref(native);
    run->done(path ? write_chosen(path, run->content) : reply_value(nullptr));
}

} // namespace

void show_save_dialog(Shell& s, SaveTextCall call, std::function<void(std::string)> done) {
    // A test path stands in for the user's choice, so this comes before the window check and works
    // without one.
    if (const auto path = test_save_path()) {
        done(write_chosen(*path, call.content));
        return;
    }
    if (!s.window) {
        done(reply_error("the save dialog cannot be shown: there is no window"));
        return;
    }
    // The slot is shared with the open dialog, so either kind blocks the other.
    if (s.dialog) {
        done(reply_error("the save dialog cannot be shown: a dialog is already open"));
        return;
    }
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        "导出划线与笔记", s.window, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_current_name(chooser, export_file_name(call.name).c_str());
    add_filters(chooser, {DialogFilter{"Markdown", {"md"}}});
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);

    s.dialog = native;
    // The text must outlive this call, as it is written only on the response; on_save_response
    // frees the run.
    auto* run = new SaveRun{std::move(call.content), std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(on_save_response), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show_open_dialog(Shell& s, const OpenDialogCall& call, std::function<void(std::string)> done) {
    if (!s.window) {
        done(reply_error("the open dialog cannot be shown: there is no window"));
        return;
    }
    if (s.dialog) {
        done(reply_error("the open dialog cannot be shown: it is already open"));
        return;
    }
    const auto action =
        call.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(call.title.c_str(), s.window, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, call.multiple);
    add_filters(chooser, call.filters);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);

    s.dialog = native;
    // Ownership passes to on_response through the signal's data pointer, so the run must not be
    // touched after this function.
    auto* run = new DialogRun{std::move(done), call.multiple};
    g_signal_connect(native, "response", G_CALLBACK(on_response), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

} // namespace velleaf
