#include "bridge_protocol.h"
#include "shell.h"
#include "utf8.h"

#include <memory>

namespace velleaf {
namespace {

struct DialogRun {
    std::function<void(std::string)> done;
    bool multiple;
};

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
    for (const auto& path : result.is_array() ? result : nlohmann::json::array({result})) {
        if (path.is_string()) {
            paths.push_back(path.get<std::string>());
        }
    }
    shell().scope.allow(paths);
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

} // namespace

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
    auto* run = new DialogRun{std::move(done), call.multiple};
    g_signal_connect(native, "response", G_CALLBACK(on_response), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

} // namespace velleaf
