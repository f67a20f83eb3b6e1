#pragma once

// What crosses the bridge between the page and the host. The injected script posts one JSON
// text per call, {"op": ..., ...}; the host answers each with {"ok":true,"value":...} or
// {"ok":false,"error":"..."}, which the script turns into a resolved or rejected promise.

#include "data_file.h"
#include "launch_pdf.h"
#include "local_file.h"
#include "print_pages.h"
#include "view_snapshots.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velleaf {

struct InvokeCall {
    std::string command;
    nlohmann::json args; ///< The arguments object; null when the page gave none.
};
struct ListenCall {
    std::string event;
};
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};
struct OpenDialogCall {
    std::string title;
    std::vector<DialogFilter> filters;
    bool multiple = false;
    bool directory = false;
};
struct SetFullscreenCall {
    bool on = false;
};
struct IsFullscreenCall {};
/// The desktop's double-click time, by which the web view counts the clicks it hands the page.
struct DoubleClickTimeCall {};
/// An address from a document's link, for the desktop's default handler; checked on parsing.
struct OpenUriCall {
    std::string uri;
};
/// The open book's own title (or its file name), for the window's title; empty with none open.
struct SetTitleCall {
    std::string title;
};

/// The open book's path, to be told when the file changes on disk; empty to stop watching.
struct WatchFileCall {
    std::string path;
};

/// Print the open book; the page the reader shows is offered as the current page.
struct PrintCall {
    int page = 1;
};

/// The most bytes of text the page may have written to a file of the reader's choosing. An
/// export of highlights is never larger than the reading data it comes from, and some markup.
inline constexpr std::size_t kMaxExportBytes = 16u * 1024 * 1024;

/// Text the page offers to save (the highlights as Markdown): the host asks the reader where,
/// in the save dialog that offers `name` (export_file_name), and writes it there. The page
/// never names the path.
struct SaveTextCall {
    std::string name;
    std::string content;
};

using BridgeCall = std::variant<InvokeCall, ListenCall, OpenDialogCall, SetFullscreenCall,
                                IsFullscreenCall, OpenUriCall, SetTitleCall, WatchFileCall,
                                PrintCall, SaveTextCall, DoubleClickTimeCall>;

/// A call the host refuses, with the text the page's promise rejects with.
struct Refusal {
    std::string text;
};

/// The longest message the host reads, in bytes. The largest the page sends is a save of the
/// reading data, whose text travels inside the message as a JSON string: escaping its quotes
/// and backslashes at most doubles it. Longer ones are refused unread.
inline constexpr std::size_t kMaxBridgeMessageBytes = 2 * kMaxReadingDataBytes + 64 * 1024;

/// Reads one posted message. Operations outside the page's grant, and messages that are
/// longer than `kMaxBridgeMessageBytes`, not well-formed or nest deeper than `kMaxJsonDepth`,
/// are refused with a text naming what was wrong. A mail address loses any attachment.
std::variant<BridgeCall, Refusal> parse_bridge_call(std::string_view message);

/// The longest book title the window shows, in code points; a longer one ends in "…".
inline constexpr std::size_t kMaxTitleChars = 120;

/// The window's title for a book titled `book`: "<book> — Velleaf", or "Velleaf" alone when
/// the title is empty. Control characters and runs of white space become one space, the
/// ends are trimmed, an overlong title is cut, and a carried non-UTF-8 byte (utf8.h) shows
/// as U+FFFD, so a title from outside input cannot break or flood the task bar.
std::string window_title(std::string_view book);

/// The file name the save dialog offers for the page's suggestion `name`: one name, never a
/// path (separators become "_", controls and leading dots go, runs of white space become one
/// space), at most kMaxTitleChars code points, ending in ".md"; "笔记.md" when nothing is left.
std::string export_file_name(std::string_view name);

/// The reply texts the injected script reads.
std::string reply_value(const nlohmann::json& value);
std::string reply_error(std::string_view text);

/// The reading data the page last asked to save, not yet written, and the calls that wait
/// for its writing: later saves replace the text, so a flood of them is one write.
struct PendingSave {
    std::string content;
    std::vector<std::function<void(std::string reply)>> replies;
};

/// What the host commands work on; lives as long as the page's host.
struct CommandContext {
    LaunchPdf& launch_pdf;
    std::function<std::filesystem::path()> data_path = data_file_path;
    const FileSystemCalls& calls = FileSystemCalls::real();
    /// Where `load_data` last moved a broken data file, until the page takes it to say so.
    std::optional<std::string> broken_data_path = {};
    /// Where the first successful `load_data` admits the files of the stored recent list,
    /// opened in earlier runs; none when null. Only the list as the run found it counts: a
    /// path the page writes into the reading data later is not a file the user opened.
    LocalFileScope* scope = nullptr;
    bool recents_admitted = false;
    /// The kept views; each save drops those of books that left the recent list. None when null.
    SnapshotStore* snapshots = nullptr;
    /// Files named at launch that are not opened ({path, reason}), until the page takes them
    /// with `take_launch_refusals`; from then on they travel as `launch-refused` events.
    nlohmann::json launch_refusals = nlohmann::json::array();
    bool launch_refusals_taken = false;
    std::optional<PendingSave> pending_save = {};
};

/// Keeps launch refusals for the page's take and answers true, or false once the page has
/// taken them: the caller then sends them as an event.
bool hold_launch_refusals(CommandContext& context, const nlohmann::json& refusals);

/// Takes a `save_data` call. Arguments that are not a text `content` of at most
/// kMaxReadingDataBytes are answered at once with the refusal; otherwise the content becomes
/// the one to write next, and `reply` gets the outcome of that write. True when no write was
/// pending before, so the caller must see to one (write_pending_save) soon.
bool queue_save(const nlohmann::json& args, CommandContext& context,
                std::function<void(std::string reply)> reply);

/// Writes the pending reading data, if any, and answers every call waiting for it.
void write_pending_save(CommandContext& context);

/// A page's ask to keep a picture of the view it shows of the book at `path`, checked.
struct SnapshotAsk {
    std::string path;
    nlohmann::json fields;
    FileIdentity file;
};

/// Checks the arguments of `save_view_snapshot` ({path, fields}): the book must be a file the
/// user opened and on the stored recent list, and the fields a view description
/// (view_snapshots.h). Otherwise the error text to reply with.
std::variant<SnapshotAsk, std::string> check_snapshot_ask(const nlohmann::json& args,
                                                          const CommandContext& context);

/// Runs one host command (`load_data`, `save_data`, `take_launch_pdf`,
/// `take_broken_data_path`, `take_launch_refusals`) to completion and returns the reply text.
/// A save still pending is written first, so commands act in the order they came.
std::string run_command(const InvokeCall& call, CommandContext& context);

/// The script that hands one host event to the listeners the page has at that moment.
std::string event_script(std::string_view event, const nlohmann::json& payload);

/// The global through which `event_script` reaches the bridge's dispatcher.
inline constexpr std::string_view kDispatcherName = "__velleafHostDispatch";

} // namespace velleaf
