/*
 * Checks how text posted by the page is parsed, refused or run, and how the host's answers, event
 * scripts, file names and window titles are built. The command tests go through a fixture that
 * sends raw JSON to parse_bridge_call and, for an invoke, on to run_command, with a data file in a
 * temporary directory of its own. The fixture's context lasts for a whole test, so successive
 * posts see what earlier ones saved, loaded or took, and their order matters. The remaining tests
 * call the parsing and formatting functions directly, mostly from tables of input and expected
 * output.
 */
#include "bridge_protocol.h"
#include "json_depth.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velleaf {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// One shape for success and failure, so a test checks `ok` before it reads `value`. On success the
// value may be null, a string or an array, depending on the command.
struct Outcome {
    bool ok;
    json value; ///< The resolved value, or the rejection text.
};

// Looks up just the key that belongs to the reply's `ok`: `r` is const, and indexing a const json
// by a key it lacks is undefined. Text that is not JSON throws in parse and fails the test.
Outcome outcome_of(const std::string& reply) {
    const json r = json::parse(reply);
    return {r["ok"].get<bool>(), r["ok"].get<bool>() ? r["value"] : r["error"]};
}

/// Runs one posted message the way the bridge does for `invoke`, against a temporary file.
class Dispatch : public testing::Test {
  protected:
    // Leaves the path unset on disk: neither data.json nor its folders exist when a test begins,
    // so a test that needs them creates them. The process id in the name keeps test processes
    // running at the same time apart.
    void SetUp() override {
        file_ = fs::temp_directory_path() / ("velleaf-dispatch-" + std::to_string(::getpid())) /
                "Ombrel" / "data.json";
        // Two levels up from data.json is the velleaf-dispatch-<pid> folder. One level more would
        // be the system's temporary directory itself.
        fs::remove_all(file_.parent_path().parent_path());
    }
    // Removes recursively, since some tests put a directory where the data file belongs.
    void TearDown() override { fs::remove_all(file_.parent_path().parent_path()); }

    // A message ends in one of three ways: a refusal from the parser, wrapped as an error reply so
    // that it reads like a failed command; an operation other than invoke, which is parsed but not
    // carried out; or a command that really runs against context_.
    Outcome post(const std::string& message) {
        const auto call = parse_bridge_call(message);
        if (const auto* refusal = std::get_if<Refusal>(&call)) {
            return outcome_of(reply_error(refusal->text));
        }
        const auto* invoke = std::get_if<InvokeCall>(&std::get<BridgeCall>(call));
        // "granted" is this fixture's own word, not a reply of the host: it shows that parsing let
        // the operation through, and nothing about its effect.
        if (!invoke) {
            return {true, "granted"};
        }
        return outcome_of(run_command(*invoke, context_));
    }

    // Declared before context_, whose initialiser uses it; members are initialised in the order of
    // declaration.
    LaunchPdf launch_pdf_;
    fs::path file_;
    // The path is given as a function because SetUp assigns file_ after this member is built. The
    // lambda reads file_ at the time of the call and so sees the final path.
    CommandContext context_{launch_pdf_, [this] { return file_; }};
};

// `name` becomes part of the test's name, so it must be unique within the table and made of
// letters, digits and underscores.
struct Rejection {
    const char* name;
    const char* message;
    std::vector<std::string> named; ///< Words the rejection text must contain.
};

// Takes WithParamInterface rather than TestWithParam, because Dispatch already derives from
// testing::Test and a second Test base would be ambiguous.
class DispatchRejects : public Dispatch, public testing::WithParamInterface<Rejection> {};

TEST_P(DispatchRejects, WithATextNamingWhatWasWrong) {
    const Outcome result = post(GetParam().message);
    // Stops here on an unexpected success, whose value may be null and would make the string
    // conversion below throw.
    ASSERT_FALSE(result.ok);
    const std::string text = result.value.get<std::string>();
    for (const std::string& word : GetParam().named) {
        EXPECT_NE(text.find(word), std::string::npos) << text << " lacks " << word;
    }
    // SetUp removed the file, so its presence here can only come from the call under test.
    EXPECT_FALSE(fs::exists(file_)) << "a rejected call wrote the data file";
}

// The rows cover unknown names, missing arguments, wrong types and values out of range; for a page
// number, 0, 1.5 and the text "3" are each refused. The words are matched as substrings, so the
// wording around them may change, but the operation and the field at fault have to stay in the
// text.
INSTANTIATE_TEST_SUITE_P(
    Calls, DispatchRejects,
    testing::Values(
        Rejection{"unknown_command", R"({"op":"invoke","command":"delete_data"})", {"delete_data"}},
        Rejection{
            "command_case_matters", R"({"op":"invoke","command":"Load_Data"})", {"Load_Data"}},
        Rejection{"save_without_content",
                  R"({"op":"invoke","command":"save_data","args":{}})",
                  {"save_data", "content"}},
        Rejection{"save_without_args",
                  R"({"op":"invoke","command":"save_data"})",
                  {"save_data", "content"}},
        Rejection{"content_a_number",
                  R"({"op":"invoke","command":"save_data","args":{"content":5}})",
                  {"save_data", "content", "type must be string, but is number"}},
        Rejection{"content_null",
                  R"({"op":"invoke","command":"save_data","args":{"content":null}})",
                  {"save_data", "content", "but is null"}},
        Rejection{"operation_outside_grant", R"({"op":"close_window"})", {"close_window"}},
        Rejection{"emit_not_offered", R"({"op":"emit","event":"open-pdf"})", {"emit"}},
        Rejection{"listen_without_event", R"({"op":"listen"})", {"listen", "event"}},
        Rejection{"fullscreen_not_boolean",
                  R"({"op":"set_fullscreen","on":"yes"})",
                  {"set_fullscreen", "on"}},
        Rejection{"open_uri_file_scheme",
                  R"({"op":"open_uri","uri":"file:///etc/passwd"})",
                  {"open_uri", "uri", "http, https and mailto"}},
        Rejection{"open_uri_without_uri", R"({"op":"open_uri"})", {"open_uri", "uri"}},
        Rejection{"title_not_text", R"({"op":"set_title","title":5})", {"set_title", "title"}},
        Rejection{"watch_without_path", R"({"op":"watch_file"})", {"watch_file", "path"}},
        Rejection{"print_without_page", R"({"op":"print"})", {"print", "page"}},
        Rejection{"print_page_zero", R"({"op":"print","page":0})", {"print", "page"}},
        Rejection{"print_page_fraction", R"({"op":"print","page":1.5})", {"print", "page"}},
        Rejection{"print_page_text", R"({"op":"print","page":"3"})", {"print", "page"}},
        Rejection{"save_text_without_content", R"({"op":"save_text","name":"a.md"})",
                  {"save_text", "content"}},
        Rejection{"save_text_name_not_text", R"({"op":"save_text","name":5,"content":""})",
                  {"save_text", "name"}},
        Rejection{"not_json", "load_data", {"malformed"}},
        Rejection{"no_op", R"({"command":"load_data"})", {"malformed"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The counterpart of the rejection table: one well-formed message for each operation listed, with
// no dialog, window or printer involved, since post stops after parsing them.
TEST_F(Dispatch, GrantedOperationsPass) {
    for (const char* message :
         {R"({"op":"listen","event":"open-pdf"})", R"({"op":"set_fullscreen","on":true})",
          R"({"op":"is_fullscreen"})", R"({"op":"open_dialog","options":{"title":"打开 PDF"}})",
          R"({"op":"open_uri","uri":"https://example.org/"})",
          R"({"op":"set_title","title":"三体"})", R"({"op":"watch_file","path":"/a.pdf"})",
          R"({"op":"print","page":3})", R"({"op":"double_click_time"})",
          R"({"op":"save_text","name":"三体 笔记.md","content":"# 三体\n"})"}) {
        EXPECT_TRUE(post(message).ok) << message;
    }
}

TEST_F(Dispatch, SaveThenLoadRoundTripsAndLoadIgnoresArguments) {
    // A missing data file is not an error: it loads as empty text.
    EXPECT_EQ(post(R"({"op":"invoke","command":"load_data"})").value, "");
    // The reading data travels as a string that itself holds JSON, so its quotes are escaped once
    // more. The expected value below is that string unescaped, byte for byte.
    const Outcome saved =
        post(R"({"op":"invoke","command":"save_data","args":{"content":"{\"书\":1}"}})");
    EXPECT_TRUE(saved.ok);
    EXPECT_TRUE(saved.value.is_null());
    // The stray "content" must be neither refused nor stored; the load still returns what was
    // saved before.
    const Outcome loaded = post(R"({"op":"invoke","command":"load_data","args":{"content":"x"}})");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, "{\"书\":1}");
}

// Being in the saved list is not enough for a file to become readable: it must also be in the
// record of files the user opened. Here `a` is in both, and `b` is in the list alone.
TEST_F(Dispatch, FirstLoadAdmitsTheRecordedRecentFilesAndNoLaterOne) {
    const fs::path root = file_.parent_path().parent_path();
    fs::create_directories(root);
    const std::string a = (root / "a.pdf").string();
    const std::string b = (root / "b.pdf").string();
    std::ofstream(a) << "%PDF-1.4 a";
    std::ofstream(b) << "%PDF-1.4 b";
    const fs::path record = root / "state" / "opened-books.json";
    // This scope is a temporary, gone before the next one is built, so the record on disk is all
    // that can carry `a` over to it.
    LocalFileScope(record).allow(a); // Opened by the user in an earlier run.
    LocalFileScope scope(record);
    context_.scope = &scope;
    // Encodes twice: the inner dump turns the list into the text of the data file, and the outer
    // one wraps that text as a string argument of save_data.
    const auto save_recents = [this](const std::vector<std::string>& paths) {
        json recents = json::array();
        for (const auto& path : paths) {
            recents.push_back({{"path", path}});
        }
        const json args = {{"content", json{{"recents", recents}}.dump()}};
        return post(json{{"op", "invoke"}, {"command", "save_data"}, {"args", args}}.dump());
    };
    // A failed load admits nothing and leaves the admission to the next load.
    fs::create_directories(file_);
    // A directory stands at the data file's path, so the read fails.
    EXPECT_FALSE(post(R"({"op":"invoke","command":"load_data"})").ok);
    // Clears the empty directory away so that the save below can put a file there.
    fs::remove(file_);
    // b was planted in the list (by a page that was then killed), never opened.
    save_recents({b, a});
    EXPECT_TRUE(post(R"({"op":"invoke","command":"load_data"})").ok);
    EXPECT_TRUE(scope.admits(a));
    EXPECT_FALSE(scope.admits(b));
    // Written by the page in this run, not opened by the user.
    save_recents({b});
    EXPECT_TRUE(post(R"({"op":"invoke","command":"load_data"})").ok);
    EXPECT_FALSE(scope.admits(b));
}

// The limit counts the decoded text, not its escaped form in the message. The expected error gives
// one byte over as 16777217, so the limit itself is 16777216 bytes.
TEST_F(Dispatch, OversizedMessagesAndReadingDataAreRefusedAndNothingIsWritten) {
    const std::string fits(kMaxReadingDataBytes, 'x');
    const auto save = [this](const std::string& content) {
        return post(R"({"op":"invoke","command":"save_data","args":{"content":")" + content +
                    R"("}})");
    };
    EXPECT_TRUE(save(fits).ok);
    const Outcome too_much = save(fits + "x");
    ASSERT_FALSE(too_much.ok);
    EXPECT_TRUE(too_much.value.get<std::string>().starts_with("reading data too large: 16777217 bytes"))
        << too_much.value;
    // The refused save left the earlier file whole, neither cut short nor replaced.
    EXPECT_EQ(fs::file_size(file_), kMaxReadingDataBytes);
    // Escaped quotes double the text in the message: the longest reading data still passes.
    std::string quotes;
    // Each pass adds two characters, a backslash and a quote, that decode to one byte. The text
    // therefore takes 33554432 bytes in the message yet only 16777216 once decoded, and the
    // message limit has to leave room for that.
    for (std::size_t i = 0; i < kMaxReadingDataBytes; ++i) {
        quotes += "\\\"";
    }
    EXPECT_TRUE(save(quotes).ok);
    // The event name alone is as long as a whole message may be, so the JSON around it takes the
    // message over the limit.
    const Outcome long_message = post(R"({"op":"listen","event":")" +
                                      std::string(kMaxBridgeMessageBytes, 'e') + R"("})");
    ASSERT_FALSE(long_message.ok);
    EXPECT_TRUE(long_message.value.get<std::string>().starts_with("bridge message too large: "));
}

// Queued saves share one pending write. The newest content replaces the older, and each caller
// still gets its own answer once that write is done.
TEST_F(Dispatch, SavesWaitingTogetherAreOneWriteOfTheLastAndAllAreAnswered) {
    std::vector<std::string> replies;
    int writes = 0;
    FileSystemCalls counting = FileSystemCalls::real();
    // Counts writes by their rename and still performs it, so the file is really saved and can be
    // loaded back.
    counting.rename = [&writes](const char* from, const char* to) {
        ++writes;
        return ::rename(from, to);
    };
    CommandContext context{launch_pdf_, [this] { return file_; }, counting};
    const auto answer = [&replies](std::string reply) { replies.push_back(std::move(reply)); };
    // True is returned for the save that starts the pending write. The ones that follow return
    // false, whether they join it or are refused.
    EXPECT_TRUE(queue_save({{"content", R"({"n":1})"}}, context, answer));
    EXPECT_FALSE(queue_save({{"content", R"({"n":2})"}}, context, answer));
    EXPECT_FALSE(queue_save({{"content", 5}}, context, answer)); // Refused at once.
    EXPECT_FALSE(queue_save({{"content", R"({"n":3})"}}, context, answer));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(outcome_of(replies[0]).ok);
    // A load waits for nothing: the pending save is written first.
    EXPECT_EQ(outcome_of(run_command({"load_data", nullptr}, context)).value, R"({"n":3})");
    EXPECT_EQ(writes, 1);
    // One refusal came at once, and the load's write then answered the three valid saves: 1 + 3 =
    // 4.
    ASSERT_EQ(replies.size(), 4u);
    for (std::size_t i = 1; i < replies.size(); ++i) {
        EXPECT_EQ(outcome_of(replies[i]).value, nullptr);
    }
    write_pending_save(context); // Nothing pending: nothing written.
    EXPECT_EQ(writes, 1);
}

// An existing file that cannot be read must not pass for a first start, or the page could take the
// reader's data for empty. Nothing is moved aside either, so there is no broken path to report.
TEST_F(Dispatch, UnreadableDataFileRejectsDistinctlyFromMissing) {
    fs::create_directories(file_);
    const Outcome loaded = post(R"({"op":"invoke","command":"load_data"})");
    ASSERT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.value.get<std::string>().starts_with("data file unreadable: "));
    EXPECT_TRUE(post(R"({"op":"invoke","command":"take_broken_data_path"})").value.is_null());
}

TEST_F(Dispatch, BrokenDataFileLoadsAsAFirstStartAndSaysOnceWhereItWent) {
    fs::create_directories(file_.parent_path());
    // The bytes FF and FE never occur in UTF-8, so the file can be read but its content is not
    // valid text.
    std::ofstream(file_, std::ios::binary) << "\xFF\xFE{}";
    EXPECT_EQ(post(R"({"op":"invoke","command":"load_data"})").value, "");
    const Outcome where = post(R"({"op":"invoke","command":"take_broken_data_path"})");
    ASSERT_TRUE(where.value.is_string());
    EXPECT_TRUE(where.value.get<std::string>().starts_with(file_.string() + ".broken-"));
    EXPECT_TRUE(post(R"({"op":"invoke","command":"take_broken_data_path"})").value.is_null());
}

// Taking the path empties the holder, so a page that asks again, after a reload for instance, gets
// null rather than the same file.
TEST_F(Dispatch, TakeLaunchPdfAnswersOnceThenNull) {
    launch_pdf_.put("/home/a b/书.pdf");
    EXPECT_EQ(post(R"({"op":"invoke","command":"take_launch_pdf"})").value, "/home/a b/书.pdf");
    EXPECT_TRUE(post(R"({"op":"invoke","command":"take_launch_pdf"})").value.is_null());
}

/// An invoke whose arguments nest `depth` arrays deep (the message itself adds one level).
std::string nested_invoke(std::size_t depth) {
    return R"({"op":"invoke","command":"load_data","args":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

// Refusals held before the page asks are joined into one list in order of arrival. The take
// returns that list and also changes what hold_launch_refusals answers: from then on it returns
// false, and the caller must send an event instead. A repeated take gives an empty array, not
// null.
TEST_F(Dispatch, LaunchRefusalsWaitForTheTakeThenGoAsEvents) {
    const json first = json::array({{{"path", "/a/notes.txt"}, {"reason", "not-a-pdf"}}});
    EXPECT_TRUE(hold_launch_refusals(context_, first));
    EXPECT_TRUE(
        hold_launch_refusals(context_, json::array({{{"path", "/b"}, {"reason", "missing"}}})));
    const Outcome taken = post(R"({"op":"invoke","command":"take_launch_refusals"})");
    ASSERT_TRUE(taken.ok);
    EXPECT_EQ(taken.value.size(), 2u);
    EXPECT_EQ(taken.value[0], first[0]);
    EXPECT_EQ(post(R"({"op":"invoke","command":"take_launch_refusals"})").value, json::array());
    EXPECT_FALSE(hold_launch_refusals(context_, first)) << "a later refusal is the event's";
}

// The error text gives the limit as 32 levels. With 31 nested arrays the enclosing message makes
// 32, which passes; with 32 arrays it makes 33, which is refused. load_data ignores its arguments,
// so the depth alone decides the first three cases.
TEST_F(Dispatch, DeepMessagesAreRefusedAndShallowOnesRun) {
    struct Case {
        std::string message;
        bool ok;
    };
    const std::vector<Case> cases = {
        {nested_invoke(kMaxJsonDepth - 1), true},
        {nested_invoke(kMaxJsonDepth), false},
        // Once copied level by level, this overflowed the stack.
        {nested_invoke(200'000), false},
        // Unbalanced: refused as deep all the same, never parsed.
        {R"({"op":"invoke","command":"load_data","args":)" + std::string(100'000, '{'), false},
        // Brackets inside strings are text, not nesting.
        {R"({"op":"invoke","command":"save_data","args":{"content":")" +
             std::string(1000, '[') + R"(\"{"}})",
         true},
    };
    for (const Case& c : cases) {
        const Outcome result = post(c.message);
        // Prints just the first 80 bytes of the message, as the longest one holds 400,000
        // brackets.
        EXPECT_EQ(result.ok, c.ok) << c.message.substr(0, 80) << " -> " << result.value.dump();
        if (!c.ok) {
            EXPECT_NE(result.value.get<std::string>().find("nested deeper than 32 levels"),
                      std::string::npos);
        }
    }
}

TEST(BridgeProtocol, ParsesDialogOptionsAsThePagePassesThem) {
    const auto call = parse_bridge_call(
        R"({"op":"open_dialog","options":{"title":"打开 PDF","filters":[{"name":"PDF","extensions":["pdf"]}],"multiple":false,"directory":false}})");
    // Both gets throw if the message was refused or parsed as another operation, which fails the
    // test.
    const auto& dialog = std::get<OpenDialogCall>(std::get<BridgeCall>(call));
    EXPECT_EQ(dialog.title, "打开 PDF");
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "PDF");
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"pdf"});
    EXPECT_FALSE(dialog.multiple);
}

// Text over the limit is refused outright rather than cut, so the user never gets a file that
// silently lacks its end. Each 'x' is one byte both in the message and decoded, so the sizes here
// are exact.
TEST(BridgeProtocol, SavedTextIsTakenWholeUpToItsBoundAndRefusedBeyond) {
    const auto message = [](std::size_t bytes) {
        return json{{"op", "save_text"}, {"name", "n.md"}, {"content", std::string(bytes, 'x')}}
            .dump();
    };
    const auto fits = parse_bridge_call(message(kMaxExportBytes));
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(fits));
    EXPECT_EQ(std::get<SaveTextCall>(std::get<BridgeCall>(fits)).content.size(), kMaxExportBytes);
    const auto over = parse_bridge_call(message(kMaxExportBytes + 1));
    ASSERT_TRUE(std::holds_alternative<Refusal>(over));
    EXPECT_NE(std::get<Refusal>(over).text.find("nothing was written"), std::string::npos);
}

struct NameCase {
    const char* name;
    std::string offered;
    std::string kept;
};

class ExportFileName : public testing::TestWithParam<NameCase> {};

TEST_P(ExportFileName, IsOneNameEndingInMarkdown) {
    EXPECT_EQ(export_file_name(GetParam().offered), GetParam().kept);
}

// In "../../etc/passwd" the leading dots go and each slash becomes "_", giving "_.._etc_passwd"
// before ".md" is added. The overlong name is cut to kMaxTitleChars - 4 characters, which leaves
// room for "…" and ".md" within kMaxTitleChars.
INSTANTIATE_TEST_SUITE_P(
    Names, ExportFileName,
    testing::Values(
        NameCase{"plain", "三体 笔记.md", "三体 笔记.md"},
        NameCase{"extension_added", "三体 笔记", "三体 笔记.md"},
        NameCase{"extension_any_case", "Notes.MD", "Notes.md"},
        // The page's suggestion is outside input: it must not lead the dialog to another folder.
        NameCase{"separators", "../../etc/passwd", "_.._etc_passwd.md"},
        NameCase{"backslashes", "a\\b.md", "a_b.md"},
        NameCase{"hidden", "...bashrc", "bashrc.md"},
        NameCase{"controls_and_runs", " A\r\n\tB\x01 .md", "A B.md"},
        NameCase{"nothing_left", " / ", "_.md"}, NameCase{"empty", "", "笔记.md"},
        NameCase{"only_extension", ".md", "笔记.md"},
        NameCase{"overlong_cut", std::string(200, 'x'),
                 std::string(kMaxTitleChars - 4, 'x') + "….md"}),
    [](const auto& row) { return std::string(row.param.name); });

// The script tests for the page's dispatcher before calling it, so an event sent before the page
// defines it does nothing instead of raising an error.
TEST(BridgeProtocol, EventScriptCarriesPayloadAsJsonEvenForNonUtf8Paths) {
    EXPECT_EQ(
        event_script("open-pdf", "/a \"b\".pdf"),
        R"(window.__velleafHostDispatch && window.__velleafHostDispatch({"event":"open-pdf","payload":"/a \"b\".pdf"});)");
    // By default the JSON library throws when it writes out a string that is not UTF-8. The stray
    // byte has to come out as U+FFFD instead, so that the event still reaches the page.
    const std::string script = event_script("drag-drop", json{{"paths", {"/x/\xFF.pdf"}}});
    EXPECT_NE(script.find("/x/\uFFFD.pdf"), std::string::npos) << script;
}

struct TitleCase {
    const char* name;
    std::string book;
    std::string window;
};

class WindowTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitle, NamesTheBookBeforeTheReader) {
    EXPECT_EQ(window_title(GetParam().book), GetParam().window);
}

// The limit applies to the book's part alone; " — Velleaf" comes on top. In the overlong case the
// two blanks first shrink to one, leaving kMaxTitleChars + 1 characters, one too many. The cut
// then falls just after that blank, which is dropped so that "…" directly follows the last x.
INSTANTIATE_TEST_SUITE_P(
    Books, WindowTitle,
    testing::Values(
        TitleCase{"none", "", "Velleaf"}, TitleCase{"only_blanks", " \t\n\u3000", "Velleaf"},
        TitleCase{"plain", "三体", "三体 — Velleaf"},
        TitleCase{"file_name", "report 2026.pdf", "report 2026.pdf — Velleaf"},
        // A title is outside input: line breaks and controls must not reach the task bar.
        TitleCase{"controls_and_runs", "  A\r\nB\x01\x7F  C\u2028D ", "A B C D — Velleaf"},
        TitleCase{"carried_byte", "\U0010FFC4.pdf", "\uFFFD.pdf — Velleaf"},
        TitleCase{"ill_formed",
                  "a\xFF"
                  "b",
                  "a\uFFFDb — Velleaf"},
        TitleCase{"longest_kept", std::string(kMaxTitleChars, 'x'),
                  std::string(kMaxTitleChars, 'x') + " — Velleaf"},
        TitleCase{"overlong_cut", std::string(kMaxTitleChars - 2, 'x') + "  yz",
                  std::string(kMaxTitleChars - 2, 'x') + "… — Velleaf"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace velleaf
