/*
 * Sorts an argument list into a request and checks what is printed for it. A table drives
 * read_command_line, which returns a verdict without touching a stream; later tests go through
 * answer_command_line, which writes to the two streams it is given and returns an exit status, or
 * nothing when the launch should go on. A launch may still carry options, so one test hands the
 * same arguments on to filter_launch_args.
 */
#include "command_line.h"
#include "launch_args.h"

#include <gtest/gtest.h>
#include <sstream>

namespace velleaf {
namespace {

using Args = std::vector<std::string>;
using enum CommandLineRequest;

// The option field holds the text expected back for UnknownOption and is empty for the other
// requests. The name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct VerdictCase {
    const char* name;
    Args args;
    CommandLineRequest request;
    std::string option;
};

class CommandLine : public testing::TestWithParam<VerdictCase> {};

TEST_P(CommandLine, ReadsWhatIsAsked) {
    const CommandLineVerdict verdict = read_command_line(GetParam().args);
    EXPECT_EQ(verdict.request, GetParam().request);
    EXPECT_EQ(verdict.option, GetParam().option);
}

// Help and version are looked for along the whole list up to a double dash, so {"--bogus", "-h"}
// is Help. An unknown option is reported when no plain name stands beside it, even one after the
// double dash.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        VerdictCase{"nothing_starts_the_reader", {}, Launch, ""},
        VerdictCase{"a_pdf", {"/home/a/book.pdf"}, Launch, ""},
        VerdictCase{"help_long", {"--help"}, Help, ""}, VerdictCase{"help_short", {"-h"}, Help, ""},
        VerdictCase{"help_after_a_pdf", {"book.pdf", "--help"}, Help, ""},
        VerdictCase{"version", {"--version"}, Version, ""},
        VerdictCase{"the_first_of_ours_wins", {"--version", "--help"}, Version, ""},
        VerdictCase{"ours_beat_an_unknown_one", {"--bogus", "-h"}, Help, ""},
        VerdictCase{"unknown_alone", {"--bogus"}, UnknownOption, "--bogus"},
        VerdictCase{"first_unknown_named", {"-x", "--bogus"}, UnknownOption, "-x"},
        VerdictCase{"lone_dash", {"-"}, UnknownOption, "-"},
        VerdictCase{"option_with_value", {"--page=3"}, UnknownOption, "--page=3"},
        // A launch that names a file keeps its options: the filter skips them, as before.
        VerdictCase{"unknown_beside_a_pdf", {"-x", "/A.pdf", "notes.txt"}, Launch, ""},
        VerdictCase{"unknown_beside_any_name", {"--bogus", "notes.txt"}, Launch, ""},
        VerdictCase{"toolkit_option_alone", {"--gapplication-service"}, Launch, ""},
        VerdictCase{"double_dash_ends_our_options", {"--", "--help"}, Launch, ""},
        VerdictCase{"double_dash_alone", {"--"}, Launch, ""},
        VerdictCase{
            "unknown_before_a_bare_double_dash", {"--bogus", "--"}, UnknownOption, "--bogus"},
        VerdictCase{
            "unknown_then_a_name_after_double_dash", {"--bogus", "--", "-a.pdf"}, Launch, ""}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, LaunchesStillReachTheFilterWithTheirOptions) {
    // What passes as a launch is filtered exactly as before: options dropped, PDFs kept.
    const Args args = {"-x", "/A.pdf", "--gapplication-service", "notes.txt", "/b.pdf"};
    ASSERT_EQ(read_command_line(args).request, Launch);
    // The text file is dropped along with the options, and the two PDFs keep their order.
    EXPECT_EQ(filter_launch_args(args, PathStyle::Posix), (Args{"/A.pdf", "/b.pdf"}));
}

struct Answer {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Separate string streams let a test tell which of the two was written to.
Answer answer(const Args& args) {
    std::ostringstream out;
    std::ostringstream err;
    const auto status = answer_command_line(args, out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, HelpPrintsTheUsageOnStandardOutput) {
    const Answer a = answer({"--help"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(a.out, usage_text());
    // The comparison with usage_text() would hold for whatever that returns, so this and the
    // searches below pin words of the text itself.
    EXPECT_TRUE(a.out.starts_with("Usage: velleaf [PDF]\n"));
    // What a reader needs to know: the argument, a second launch, where the data lives.
    EXPECT_NE(a.out.find("second launch"), std::string::npos);
    EXPECT_NE(a.out.find("$APPDATA/Ombrel/data.json"), std::string::npos);
    EXPECT_NE(a.out.find("${XDG_DATA_HOME:-~/.local/share}/Ombrel/data.json"), std::string::npos);
}

TEST(CommandLine, VersionPrintsOneLine) {
    const Answer a = answer({"--version"});
    EXPECT_EQ(a.status, 0);
    // The literals are joined at compile time, so VELLEAF_VERSION must be a quoted string.
    EXPECT_EQ(a.out, "Velleaf " VELLEAF_VERSION "\n");
    EXPECT_EQ(a.err, "");
}

TEST(CommandLine, AnUnknownOptionIsNamedOnOneLineThenTheUsage) {
    const Answer a = answer({"--bogus"});
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "velleaf: unknown option '--bogus'\n" + usage_text());
}

TEST(CommandLine, ALaunchIsLeftToTheShellWithoutAWord) {
    const Answer a = answer({"-x", "book.pdf"});
    EXPECT_EQ(a.status, std::nullopt);
    // The joined text is empty only if both streams are.
    EXPECT_EQ(a.out + a.err, "");
}

} // namespace
} // namespace velleaf
