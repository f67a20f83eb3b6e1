#include "bridge_protocol.h"
#include "shell.h"

#include <memory>

namespace velleaf {
namespace {

constexpr const char* kHandler = "velleaf";

/// One call's reply, kept until the host has its answer (at once, or after the dialog).
class Reply {
  public:
    Reply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    void send(const std::string& text) {
        g_autoptr(JSCValue) value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

void on_uri_launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        (*reply)->send(reply_value(nullptr));
    } else {
        (*reply)->send(reply_error(error->message));
    }
}

/// Hands a checked address to the desktop's default handler for its scheme (the browser,
/// the mail program); the web view itself never leaves the page.
void open_uri(Shell& s, const std::string& uri, std::shared_ptr<Reply> reply) {
    g_autoptr(GdkAppLaunchContext) context =
        gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(s.window)));
    g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr,
                                            on_uri_launched,
                                            new std::shared_ptr<Reply>(std::move(reply)));
}

gboolean on_save_due(gpointer) {
    write_pending_save(commands(shell()));
    return G_SOURCE_REMOVE;
}

void answer(Shell& s, const BridgeCall& call, std::shared_ptr<Reply> reply) {
    if (const auto* invoke = std::get_if<InvokeCall>(&call)) {
        const auto send = [reply](const std::string& text) { reply->send(text); };
        if (invoke->command == "save_data") {
            // Written once the messages already waiting have been read: a burst of saves,
            // however long, is one write of the last.
            if (queue_save(invoke->args, commands(s), send)) {
                g_timeout_add(0, on_save_due, nullptr);
            }
            return;
        }
        // Whatever comes after a save sees it written.
        write_pending_save(commands(s));
        if (!answer_early_view(s, *invoke, send)) {
            reply->send(run_command(*invoke, commands(s)));
        }
    } else if (std::holds_alternative<ListenCall>(call)) {
        // Subscriptions live in the page's bridge; the host only grants them.
        reply->send(reply_value(nullptr));
    } else if (const auto* dialog = std::get_if<OpenDialogCall>(&call)) {
        show_open_dialog(s, *dialog, [reply](const std::string& text) { reply->send(text); });
    } else if (const auto* fullscreen = std::get_if<SetFullscreenCall>(&call)) {
        fullscreen->on ? gtk_window_fullscreen(s.window) : gtk_window_unfullscreen(s.window);
        reply->send(reply_value(nullptr));
    } else if (const auto* open = std::get_if<OpenUriCall>(&call)) {
        if (s.activation.consume(g_get_monotonic_time())) {
            open_uri(s, open->uri, reply);
        } else {
            reply->send(reply_error("not opened: an address opens only when the user has just "
                                    "clicked or pressed a key in the window"));
        }
    } else if (const auto* title = std::get_if<SetTitleCall>(&call)) {
        gtk_window_set_title(s.window, window_title(title->title).c_str());
        reply->send(reply_value(nullptr));
    } else if (const auto* save = std::get_if<SaveTextCall>(&call)) {
        show_save_dialog(s, *save, [reply](const std::string& text) { reply->send(text); });
    } else if (const auto* watched = std::get_if<WatchFileCall>(&call)) {
        reply->send(watch_file(s, watched->path));
    } else if (const auto* print = std::get_if<PrintCall>(&call)) {
        print_book(s, print->page, [reply](const std::string& text) { reply->send(text); });
    } else if (std::holds_alternative<DoubleClickTimeCall>(call)) {
        // Read at each ask: the desktop's setting may change while the reader runs.
        int ms = 0;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
        reply->send(reply_value(ms));
    } else {
        // GTK updates this from the window manager's answer (notify::fullscreened).
        reply->send(reply_value(static_cast<bool>(gtk_window_is_fullscreen(s.window))));
    }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw,
                    gpointer) {
    auto reply = std::make_shared<Reply>(raw, jsc_value_get_context(message));
    if (!jsc_value_is_string(message)) {
        reply->send(reply_error("malformed bridge message: expected a JSON text"));
        return TRUE;
    }
    // Measured before it is copied out of the script engine: a UTF-16 unit is at most three
    // bytes of UTF-8, at least one.
    g_autoptr(JSCValue) length = jsc_value_object_get_property(message, "length");
    if (jsc_value_is_number(length) && jsc_value_to_double(length) > kMaxBridgeMessageBytes) {
        reply->send(reply_error("bridge message too large: more than " +
                                std::to_string(kMaxBridgeMessageBytes) + " bytes"));
        return TRUE;
    }
    g_autofree char* text = jsc_value_to_string(message);
    const auto call = parse_bridge_call(text);
    if (const auto* refusal = std::get_if<Refusal>(&call)) {
        reply->send(reply_error(refusal->text));
    } else {
        answer(shell(), std::get<BridgeCall>(call), reply);
    }
    return TRUE;
}

std::string bridge_source() {
    g_autoptr(GBytes) bytes = g_resources_lookup_data("/org/velleaf/Velleaf/bridge.js",
                                                      G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return {data, size};
}

} // namespace

/// The commands' state, which outlives each call (a note the page takes after loading, the
/// recent list admitted once).
CommandContext& commands(Shell& s) {
    static CommandContext context{
        .launch_pdf = s.launch_pdf, .scope = &s.scope, .snapshots = &s.snapshots};
    return context;
}

void init_bridge(WebKitUserContentManager* content) {
    // Only the page's own top-level documents get the bridge. Its message handler cannot see
    // which document calls, which is why the view never leaves the page's origin
    // (navigation_policy.cpp): nothing else can run there to call it.
    const char* allow[] = {kPageUriPattern, nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(bridge_source().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::velleaf", G_CALLBACK(on_message),
                     nullptr);
}

void emit_event(Shell& s, std::string_view event, const nlohmann::json& payload) {
    if (!s.view) {
        return;
    }
    const std::string script = event_script(event, payload);
    webkit_web_view_evaluate_javascript(s.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace velleaf
