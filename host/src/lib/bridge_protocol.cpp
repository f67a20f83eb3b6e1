#include "bridge_protocol.h"

#include "external_uri.h"
#include "json_depth.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velleaf {
namespace {

using json = nlohmann::json;

// The page's grant: every operation the bridge offers, and nothing else.
constexpr std::array<std::string_view, 6> kGrantedOperations = {
    "invoke", "listen", "open_dialog", "set_fullscreen", "is_fullscreen", "open_uri"};

std::string dump(const json& value) {
    // A path that is not UTF-8 (possible on Linux) must not stop the reply.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Refusal invalid_args(std::string_view key, std::string_view kind, std::string_view name,
                     std::string_view why) {
    return Refusal{"invalid args `" + std::string(key) + "` for " + std::string(kind) + " `" +
                   std::string(name) + "`: " + std::string(why)};
}

/// The member `key` of `object` as a T, or a refusal naming the key and the operation.
template <typename T>
std::variant<T, Refusal> member(const json& object, std::string_view key, std::string_view op) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return invalid_args(key, "operation", op,
                            "operation " + std::string(op) + " missing required key " +
                                std::string(key));
    }
    try {
        return it->get<T>();
    } catch (const json::exception& e) {
        return invalid_args(key, "operation", op, e.what());
    }
}

std::variant<BridgeCall, Refusal> parse_open_dialog(const json& message) {
    OpenDialogCall call;
    const json options = message.value("options", json::object());
    if (!options.is_object()) {
        return invalid_args("options", "operation", "open_dialog", "options must be an object");
    }
    try {
        call.title = options.value("title", std::string());
        call.multiple = options.value("multiple", false);
        call.directory = options.value("directory", false);
        for (const json& filter : options.value("filters", json::array())) {
            call.filters.push_back({filter.at("name").get<std::string>(),
                                    filter.at("extensions").get<std::vector<std::string>>()});
        }
    } catch (const json::exception& e) {
        return invalid_args("options", "operation", "open_dialog", e.what());
    }
    return call;
}

std::variant<BridgeCall, Refusal> parse_granted(const std::string& op, const json& message) {
    if (op == "invoke") {
        auto command = member<std::string>(message, "command", op);
        if (auto* refusal = std::get_if<Refusal>(&command)) {
            return *refusal;
        }
        return InvokeCall{std::get<std::string>(command), message.value("args", json())};
    }
    if (op == "listen") {
        auto event = member<std::string>(message, "event", op);
        if (auto* refusal = std::get_if<Refusal>(&event)) {
            return *refusal;
        }
        return ListenCall{std::get<std::string>(event)};
    }
    if (op == "open_dialog") {
        return parse_open_dialog(message);
    }
    if (op == "set_fullscreen") {
        auto on = member<bool>(message, "on", op);
        if (auto* refusal = std::get_if<Refusal>(&on)) {
            return *refusal;
        }
        return SetFullscreenCall{std::get<bool>(on)};
    }
    if (op == "open_uri") {
        auto uri = member<std::string>(message, "uri", op);
        if (auto* refusal = std::get_if<Refusal>(&uri)) {
            return *refusal;
        }
        if (!is_external_uri(std::get<std::string>(uri))) {
            return invalid_args("uri", "operation", op,
                                "only http, https and mailto addresses are opened");
        }
        return OpenUriCall{without_mail_attachments(std::get<std::string>(uri))};
    }
    return IsFullscreenCall{};
}

std::string take_launch_pdf(CommandContext& context) {
    const auto path = context.launch_pdf.take();
    return reply_value(path ? json(*path) : json(nullptr));
}

std::string load_data(CommandContext& context) {
    try {
        StoredData stored = load_stored_data(context.data_path());
        if (!stored.set_aside.empty()) {
            context.broken_data_path = stored.set_aside.string();
        }
        if (context.scope && !std::exchange(context.recents_admitted, true)) {
            context.scope->allow_recorded(recent_pdf_paths(stored.text));
        }
        return reply_value(stored.text);
    } catch (const DataFileError& e) {
        return reply_error(e.message);
    }
}

std::string take_broken_data_path(CommandContext& context) {
    const auto path = std::exchange(context.broken_data_path, std::nullopt);
    return reply_value(path ? json(*path) : json(nullptr));
}

/// The content of a `save_data` call, or the refusal's text.
std::variant<std::string, Refusal> save_data_content(const json& args) {
    const std::string_view command = "save_data";
    if (!args.is_object() || !args.contains("content")) {
        return invalid_args("content", "command", command,
                            "command save_data missing required key content");
    }
    const json& content = args.at("content");
    if (!content.is_string()) {
        try {
            (void)content.get<std::string>();
        } catch (const json::exception& e) {
            return invalid_args("content", "command", command, e.what());
        }
    }
    const auto& text = content.get_ref<const std::string&>();
    if (text.size() > kMaxReadingDataBytes) {
        return Refusal{"reading data too large: " + std::to_string(text.size()) +
                       " bytes, the most kept is " + std::to_string(kMaxReadingDataBytes) +
                       " bytes; nothing was written"};
    }
    return text;
}

std::string write_save(const std::string& content, CommandContext& context) {
    try {
        save_data_file(context.data_path(), content, context.calls);
    } catch (const DataFileError& e) {
        return reply_error(e.message);
    }
    if (context.snapshots) {
        // A book the user took off the list leaves no picture of its pages behind.
        context.snapshots->keep_only(recent_pdf_paths(content));
    }
    return reply_value(nullptr);
}

} // namespace

std::variant<BridgeCall, Refusal> parse_bridge_call(std::string_view text) {
    if (text.size() > kMaxBridgeMessageBytes) {
        return Refusal{"bridge message too large: " + std::to_string(text.size()) +
                       " bytes, the most read is " + std::to_string(kMaxBridgeMessageBytes) +
                       " bytes"};
    }
    // Refused before parsing: copying a deeply nested value recurses once per level.
    if (json_nests_deeper_than(text)) {
        return Refusal{"malformed bridge message: nested deeper than " +
                       std::to_string(kMaxJsonDepth) + " levels"};
    }
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("op") || !message["op"].is_string()) {
        return Refusal{"malformed bridge message: expected a JSON object with a text `op`"};
    }
    const std::string op = message["op"].get<std::string>();
    for (std::string_view granted : kGrantedOperations) {
        if (op == granted) {
            return parse_granted(op, message);
        }
    }
    return Refusal{"operation " + op + " not allowed: it is not granted to the page"};
}

std::string reply_value(const json& value) {
    return dump(json{{"ok", true}, {"value", value}});
}

std::string reply_error(std::string_view text) {
    return dump(json{{"ok", false}, {"error", text}});
}

std::variant<SnapshotAsk, std::string> check_snapshot_ask(const json& args,
                                                          const CommandContext& context) {
    const std::string_view command = "save_view_snapshot";
    if (!args.is_object() || !args.contains("path") || !args["path"].is_string() ||
        !args.contains("fields")) {
        return invalid_args("path", "command", command, "expected {path, fields}").text;
    }
    const std::string path = args["path"].get<std::string>();
    if (auto error = view_fields_error(args["fields"])) {
        return invalid_args("fields", "command", command, *error).text;
    }
    if (!context.scope || !context.scope->admits(unescape_non_utf8(path))) {
        return "view not kept: " + path + " is not a file the user opened";
    }
    const auto recents = recent_pdf_paths(peek_stored_data(context.data_path()));
    if (std::find(recents.begin(), recents.end(), path) == recents.end()) {
        return "view not kept: " + path + " is not on the recent list";
    }
    const auto file = file_identity(path);
    if (!file) {
        return "view not kept: " + path + " is not a file";
    }
    return SnapshotAsk{path, args["fields"], *file};
}

bool queue_save(const json& args, CommandContext& context,
                std::function<void(std::string reply)> reply) {
    auto content = save_data_content(args);
    if (const auto* refusal = std::get_if<Refusal>(&content)) {
        reply(reply_error(refusal->text));
        return false;
    }
    const bool first = !context.pending_save;
    if (first) {
        context.pending_save.emplace();
    }
    context.pending_save->content = std::move(std::get<std::string>(content));
    context.pending_save->replies.push_back(std::move(reply));
    return first;
}

void write_pending_save(CommandContext& context) {
    if (!context.pending_save) {
        return;
    }
    PendingSave save = std::move(*context.pending_save);
    context.pending_save.reset();
    const std::string reply = write_save(save.content, context);
    for (auto& waiting : save.replies) {
        waiting(reply);
    }
}

std::string run_command(const InvokeCall& call, CommandContext& context) {
    write_pending_save(context);
    if (call.command == "take_launch_pdf") {
        return take_launch_pdf(context);
    }
    if (call.command == "load_data") {
        return load_data(context);
    }
    if (call.command == "save_data") {
        std::string reply;
        queue_save(call.args, context, [&reply](std::string text) { reply = std::move(text); });
        write_pending_save(context);
        return reply;
    }
    if (call.command == "take_broken_data_path") {
        return take_broken_data_path(context);
    }
    return reply_error("command " + call.command + " not found");
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
    const std::string message = dump(json{{"event", event}, {"payload", payload}});
    const std::string dispatcher = "window." + std::string(kDispatcherName);
    return dispatcher + " && " + dispatcher + "(" + message + ");";
}

} // namespace velleaf
