/*
 * Turns JSON messages from the page into typed calls or worded refusals, runs the data commands
 * among them, and builds the reply and event texts that go back. A message passes the size,
 * nesting and grant checks of `parse_bridge_call`, then `parse_granted` reads its members; an
 * `InvokeCall` can go on to `run_command`. The commands share a `CommandContext`, which carries
 * the waiting save, the file scope and the launch refusals between calls. Saves are queued first
 * and written by `write_pending_save`, so several can share one write, and `run_command` writes a
 * waiting one before anything else. Window titles and export names are cleaned as code points, so
 * a cut never splits a character.
 */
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
constexpr std::array<std::string_view, 11> kGrantedOperations = {
    "invoke",    "listen",     "open_dialog", "set_fullscreen", "is_fullscreen",    "open_uri",
    "set_title", "watch_file", "print",       "save_text",      "double_click_time"};

std::string dump(const json& value) {
    // A path that is not UTF-8 (possible on Linux) must not stop the reply.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Gives argument refusals one wording: key `on` of `set_fullscreen` reads "invalid args `on` for
// operation `set_fullscreen`: " and then the reason. `kind` is "operation" for bridge calls and
// "command" for what `invoke` runs.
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
    // `get` throws when the value has another type, and the library's message becomes the refusal.
    // With T = json any value passes, so such a caller checks the type itself, as `print` does.
    try {
        return it->get<T>();
    } catch (const json::exception& e) {
        return invalid_args(key, "operation", op, e.what());
    }
}

std::variant<BridgeCall, Refusal> parse_open_dialog(const json& message) {
    OpenDialogCall call;
    // Absent options stand for an empty object and so for all the defaults; an explicit null is no
    // object and is refused.
    const json options = message.value("options", json::object());
    if (!options.is_object()) {
        return invalid_args("options", "operation", "open_dialog", "options must be an object");
    }
    // `value` falls back only when a key is absent and throws when it has the wrong type; `at`
    // throws when a filter lacks its name or extensions. One bad filter therefore refuses the
    // whole call.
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

// Expects an `op` from `kGrantedOperations` and a message already known to be an object. Each
// branch returns the first refusal it meets, so a call is built only once all its members have
// passed.
std::variant<BridgeCall, Refusal> parse_granted(const std::string& op, const json& message) {
    if (op == "invoke") {
        auto command = member<std::string>(message, "command", op);
        if (auto* refusal = std::get_if<Refusal>(&command)) {
            return *refusal;
        }
        // Absent args become null and are not refused here: which arguments are needed depends on
        // the command, so those that take some check for an object themselves.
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
        // The call carries the address as `without_mail_attachments` returns it, not the text the
        // page sent.
        return OpenUriCall{without_mail_attachments(std::get<std::string>(uri))};
    }
    if (op == "set_title") {
        auto title = member<std::string>(message, "title", op);
        if (auto* refusal = std::get_if<Refusal>(&title)) {
            return *refusal;
        }
        return SetTitleCall{std::get<std::string>(title)};
    }
    if (op == "watch_file") {
        auto path = member<std::string>(message, "path", op);
        if (auto* refusal = std::get_if<Refusal>(&path)) {
            return *refusal;
        }
        return WatchFileCall{std::get<std::string>(path)};
    }
    if (op == "print") {
        auto page = member<json>(message, "page", op);
        if (auto* refusal = std::get_if<Refusal>(&page)) {
            return *refusal;
        }
        const json& number = std::get<json>(page);
        // The type test must come first, since `get` throws on a value that is no number; 3.0 is
        // refused too, being stored as a float. An integer too large for int64 turns negative in
        // the conversion (18446744073709551615 becomes -1) and fails the lower bound.
        if (!number.is_number_integer() || number.get<std::int64_t>() < 1 ||
            number.get<std::int64_t>() > kMaxPrintPages) {
            return invalid_args("page", "operation", op, "page must be a page number");
        }
        return PrintCall{number.get<int>()};
    }
    if (op == "save_text") {
        auto name = member<std::string>(message, "name", op);
        if (auto* refusal = std::get_if<Refusal>(&name)) {
            return *refusal;
        }
        auto content = member<std::string>(message, "content", op);
        if (auto* refusal = std::get_if<Refusal>(&content)) {
            return *refusal;
        }
        // Counted in bytes of UTF-8, not characters; a text of exactly the limit passes.
        if (std::get<std::string>(content).size() > kMaxExportBytes) {
            return invalid_args("content", "operation", op,
                                "more than " + std::to_string(kMaxExportBytes) +
                                    " bytes; nothing was written");
        }
        return SaveTextCall{std::get<std::string>(name),
                            std::move(std::get<std::string>(content))};
    }
    if (op == "double_click_time") {
        return DoubleClickTimeCall{};
    }
    // Reached for `is_fullscreen`, the one granted name without a test above. A name added to the
    // grant needs its own branch, or it would come back as this call.
    return IsFullscreenCall{};
}

/// The code points of well-formed UTF-8 `text`, with U+FFFD for each ill-formed byte.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    // The loop below reads continuation bytes without checking the end of the string, which holds
    // only because this text is well formed.
    const std::string lossy = to_utf8_lossy(text);
    for (std::size_t i = 0; i < lossy.size();) {
        const auto c = static_cast<unsigned char>(lossy[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. E2 80 94 gives 0x2, then 0x80, then 0x2014, the em dash.
        char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(lossy[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

// The reverse of the decoding in `code_points`: U+FFFD becomes EF BF BD. The value is not checked,
// so a caller must pass a valid code point, not a surrogate or one above 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Counts the invisible U+200B and U+FEFF as blanks too, so a name made of nothing else ends up
// empty and gets the fallback title or file name.
bool is_blank(char32_t cp) {
    // C0 and C1 controls, DEL, and the Unicode spaces and line breaks a title may carry.
    return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200B) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string utf8_of(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) {
        append_utf8(out, cp);
    }
    return out;
}

std::string take_launch_pdf(CommandContext& context) {
    const auto path = context.launch_pdf.take();
    return reply_value(path ? json(*path) : json(nullptr));
}

std::string load_data(CommandContext& context) {
    try {
        StoredData stored = load_stored_data(context.data_path());
        if (!stored.set_aside.empty()) {
            // Remembered until the page asks with `take_broken_data_path`, which hands it over
            // once and then answers null.
            context.broken_data_path = stored.set_aside.string();
        }
        // Only the first successful load admits the recent books: a path that a later save adds to
        // the list gains no access by loading again. The flag stays unset while there is no scope,
        // or when the load throws.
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
        // Not a string, so `get` is bound to throw here; it is called for the library's wording of
        // the type error.
        try {
            (void)content.get<std::string>();
        } catch (const json::exception& e) {
            return invalid_args("content", "command", command, e.what());
        }
    }
    // A reference, so the size is checked before the text is copied.
    const auto& text = content.get_ref<const std::string&>();
    if (text.size() > kMaxReadingDataBytes) {
        return Refusal{"reading data too large: " + std::to_string(text.size()) +
                       " bytes, the most kept is " + std::to_string(kMaxReadingDataBytes) +
                       " bytes; nothing was written"};
    }
    return text;
}

// Prunes the kept pictures only after the data file is written: a failed write returns early and
// leaves them as they were.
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
    // Without exceptions, text that is not JSON yields a discarded value, which is no object and
    // so falls under the refusal below. `contains` must precede `[]`, which on a const object
    // requires the key to exist.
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

namespace {

/// The code points of `text` with every run of blanks made one space, none before the first
/// code point kept; each other code point as `each` maps it.
template <typename Map> std::u32string collapse_blanks(std::string_view text, Map each) {
    std::u32string kept;
    bool gap = false;
    for (char32_t cp : code_points(text)) {
        if (is_blank(cp)) {
            // Only noted here and written before the next kept code point, so blanks at the end
            // leave nothing: "  a \n b  " becomes "a b".
            gap = !kept.empty();
            continue;
        }
        if (gap) {
            kept.push_back(U' ');
            gap = false;
        }
        kept.push_back(each(cp));
    }
    return kept;
}

/// Cuts `kept` to `limit` code points when longer, its last an ellipsis with no space before it.
void cut_with_ellipsis(std::u32string& kept, std::size_t limit) {
    if (kept.size() <= limit) {
        return;
    }
    // One place is left for the ellipsis, so `limit` must be at least 1 or the subtraction wraps.
    // With a limit of 5, "abc defg" is cut to "abc ", loses its space and ends as "abc…".
    kept.resize(limit - 1);
    while (!kept.empty() && kept.back() == U' ') {
        kept.pop_back();
    }
    kept.push_back(U'…');
}

} // namespace

std::string window_title(std::string_view book) {
    // A byte of a file name that is not UTF-8, carried for the page, means nothing to a reader.
    std::u32string kept =
        collapse_blanks(book, [](char32_t cp) { return cp >= 0x10FF80 ? U'\uFFFD' : cp; });
    if (kept.empty()) {
        return "Velleaf";
    }
    // The limit applies to the book's part alone; the program's name comes on top of it.
    cut_with_ellipsis(kept, kMaxTitleChars);
    return utf8_of(kept) + " — Velleaf";
}

// Takes the extension off, trims and cuts the bare name, then puts it back, so it is neither
// doubled nor cut away: "  ..My/Notes.MD " becomes "..My_Notes.MD", "..My_Notes", "My_Notes" and
// at last "My_Notes.md".
std::string export_file_name(std::string_view name) {
    static const std::u32string kExtension = U".md";
    std::u32string kept = collapse_blanks(name, [](char32_t cp) {
        return cp == U'/' || cp == U'\\' ? U'_' : cp >= 0x10FF80 ? U'\uFFFD' : cp;
    });
    const auto ends_md = [&] {
        if (kept.size() < kExtension.size()) {
            return false;
        }
        std::u32string tail = kept.substr(kept.size() - kExtension.size());
        for (char32_t& c : tail) {
            c = (c >= U'A' && c <= U'Z') ? c + 32 : c;
        }
        return tail == kExtension;
    };
    if (ends_md()) {
        kept.resize(kept.size() - kExtension.size());
    }
    // A name that begins with a dot would be hidden in the folder.
    const auto first = kept.find_first_not_of(U". ");
    kept.erase(0, first == std::u32string::npos ? kept.size() : first);
    while (!kept.empty() && (kept.back() == U' ' || kept.back() == U'.')) {
        kept.pop_back();
    }
    // Nothing is left of a name made only of blanks and dots, or of ".md" alone, so a fixed name
    // stands in.
    if (kept.empty()) {
        return "笔记.md";
    }
    cut_with_ellipsis(kept, kMaxTitleChars - kExtension.size());
    return utf8_of(kept + kExtension);
}

// The envelope of every successful answer; a command with nothing to return passes null and gives
// {"ok":true,"value":null}.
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
    // The scope is asked with the file's real bytes, while the recent list below is compared with
    // the path in the form the page carries.
    if (!context.scope || !context.scope->admits(unescape_non_utf8(path))) {
        return "view not kept: " + path + " is not a file the user opened";
    }
    // A picture of a book off the list would not last: `write_save` keeps only those of listed
    // books.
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

// Returns true only when this call opened the waiting save, so the caller arranges one write for
// it. Three saves before a write return true, false, false; the last content is written once and
// all three get the same reply. A refused save is answered at once and leaves the waiting one
// untouched.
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
    // Taken out of the context before writing and answering, so a reply that queues another save
    // opens a new one instead of changing the list being walked.
    PendingSave save = std::move(*context.pending_save);
    context.pending_save.reset();
    const std::string reply = write_save(save.content, context);
    for (auto& waiting : save.replies) {
        waiting(reply);
    }
}

std::string run_command(const InvokeCall& call, CommandContext& context) {
    // Written first so the command sees the newest data: a `load_data` right after a queued save
    // reads what was saved.
    write_pending_save(context);
    if (call.command == "take_launch_pdf") {
        return take_launch_pdf(context);
    }
    if (call.command == "load_data") {
        return load_data(context);
    }
    if (call.command == "save_data") {
        std::string reply;
        // The reply is filled before this returns: at once by a refusal, otherwise by the write on
        // the next line. That is why capturing a local by reference holds.
        queue_save(call.args, context, [&reply](std::string text) { reply = std::move(text); });
        write_pending_save(context);
        return reply;
    }
    if (call.command == "take_broken_data_path") {
        return take_broken_data_path(context);
    }
    if (call.command == "take_launch_refusals") {
        // From here on `hold_launch_refusals` returns false and stores nothing, leaving later
        // refusals to its caller.
        context.launch_refusals_taken = true;
        return reply_value(std::exchange(context.launch_refusals, json::array()));
    }
    return reply_error("command " + call.command + " not found");
}

bool hold_launch_refusals(CommandContext& context, const json& refusals) {
    if (context.launch_refusals_taken) {
        return false;
    }
    for (const json& refusal : refusals) {
        context.launch_refusals.push_back(refusal);
    }
    return true;
}

std::string event_script(std::string_view event, const nlohmann::json& payload) {
    const std::string message = dump(json{{"event", event}, {"payload", payload}});
    const std::string dispatcher = "window." + std::string(kDispatcherName);
    // The test before the call makes the script do nothing while the page has not defined its
    // dispatcher; such an event is dropped, not kept for later.
    return dispatcher + " && " + dispatcher + "(" + message + ");";
}

} // namespace velleaf
