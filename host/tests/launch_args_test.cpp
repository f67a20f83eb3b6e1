/*
 * Runs one table of argument lists through filter_launch_args, once per PathStyle, and compares
 * the whole returned list, so order and count matter as much as content. Each row states both
 * results, because the same argument can be a path in one style and a web address or nothing in
 * the other. A last test covers LaunchPdf, a slot for a single path that take() empties.
 */
#include "launch_args.h"
#include "launch_pdf.h"

#include <gtest/gtest.h>

namespace velleaf {
namespace {

using Paths = std::vector<std::string>;

// A row is filled by position: the arguments, then what Windows keeps, then what Posix keeps. An
// empty list means that every argument is dropped. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct FilterCase {
    const char* name;
    Paths args;
    Paths windows;
    Paths posix;
};

class LaunchArgs : public testing::TestWithParam<FilterCase> {};

TEST_P(LaunchArgs, KeepsThePdfPaths) {
    // Both are EXPECT, so a failure in one style still shows the result of the other.
    EXPECT_EQ(filter_launch_args(GetParam().args, PathStyle::Windows), GetParam().windows);
    EXPECT_EQ(filter_launch_args(GetParam().args, PathStyle::Posix), GetParam().posix);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LaunchArgs,
    testing::Values(
        FilterCase{"windows_path_with_space", {"C:\\Books\\a b.pdf"}, {"C:\\Books\\a b.pdf"}, {}},
        FilterCase{
            "posix_path_with_space", {"/home/a b/x.pdf"}, {"/home/a b/x.pdf"}, {"/home/a b/x.pdf"}},
        FilterCase{"options_and_other_files_dropped",
                   {"-x", "C:\\A.PDF", "notes.txt", "D:\\b.pdf"},
                   {"C:\\A.PDF", "D:\\b.pdf"},
                   {}},
        FilterCase{"posix_counterpart",
                   {"-x", "/A.PDF", "notes.txt", "/b.pdf"},
                   {"/A.PDF", "/b.pdf"},
                   {"/A.PDF", "/b.pdf"}},
        FilterCase{"file_url_with_drive",
                   {"file:///C:/My%20Books/x.pdf"},
                   {"C:\\My Books\\x.pdf"},
                   {"/C:/My Books/x.pdf"}},
        FilterCase{"file_url_localhost",
                   {"file://localhost/C:/My%20Books/x.pdf"},
                   {"C:\\My Books\\x.pdf"},
                   {"/C:/My Books/x.pdf"}},
        FilterCase{
            "file_url_encoded_drive_colon", {"file:///c%3a/x.pdf"}, {"c:\\x.pdf"}, {"/c:/x.pdf"}},
        FilterCase{"file_url_posix", {"file:///home/a%20b/x.pdf"}, {}, {"/home/a b/x.pdf"}},
        FilterCase{"file_url_posix_localhost",
                   {"file://localhost/home/%E4%B8%AD.pdf"},
                   {},
                   {"/home/\u4E2D.pdf"}},
        FilterCase{
            "file_url_other_host", {"file://server/share/x.pdf"}, {"\\\\server\\share\\x.pdf"}, {}},
        // %FF decodes to a byte that is no UTF-8: no path at all rather than a wrong one.
        FilterCase{"file_url_invalid_utf8", {"file:///C:/a%FF.pdf", "file:///a%FF.pdf"}, {}, {}},
        // An encoded separator smuggles "..\\" into one segment, and a NUL cuts the path
        // short where it is opened: both path styles refuse them.
        FilterCase{"file_url_encoded_slash",
                   {"file:///a%2F..%2Fb.pdf", "file:///C:/a%2F..%2Fb.pdf"},
                   {},
                   {}},
        FilterCase{"file_url_encoded_backslash",
                   {"file:///C:/x/..%5C..%5Cwin.pdf", "file://server/s/a%5cb.pdf"},
                   {},
                   {"/C:/x/..\\..\\win.pdf"}},
        FilterCase{"file_url_nul",
                   {"file:///C:/x/win.ini%00.pdf", "file://server/s/a%00.pdf", "file:///x%00.pdf"},
                   {},
                   {}},
        FilterCase{"web_address", {"https://example.com/x.pdf", "mailto:x.pdf"}, {}, {}},
        FilterCase{"unparsable_url_is_a_path",
                   {"http://a b/x.pdf"},
                   {"http://a b/x.pdf"},
                   {"http://a b/x.pdf"}},
        FilterCase{"drive_path_on_posix_reads_as_url", {"C:\\A.pdf"}, {"C:\\A.pdf"}, {}},
        FilterCase{"network_path",
                   {"\\\\server\\share\\x.pdf"},
                   {"\\\\server\\share\\x.pdf"},
                   {"\\\\server\\share\\x.pdf"}},
        FilterCase{
            "relative", {"a.pdf", "dir/b.pdf"}, {"a.pdf", "dir/b.pdf"}, {"a.pdf", "dir/b.pdf"}},
        FilterCase{
            "extension_rules",
            {".pdf", "a.pdf.", "a.pdf.lnk", "a.pd", "a.pdfx", "a.Pdf", "..pdf", "x/.pdf", "a.pdf/"},
            {"a.Pdf", "..pdf", "a.pdf/"},
            {"a.Pdf", "..pdf", "a.pdf/"}},
        FilterCase{"backslash_paths", {"dir\\a.pdf", "a.pdf\\b"}, {"dir\\a.pdf"}, {"dir\\a.pdf"}},
        FilterCase{"empty_and_dash", {"", "-", "--help.pdf"}, {}, {}},
        FilterCase{"not_utf8", {"/home/\xFF.pdf"}, {}, {}},
        FilterCase{"program_path_falls_out",
                   {"/usr/bin/velleaf", "/tmp/one.pdf", "/tmp/two.pdf"},
                   {"/tmp/one.pdf", "/tmp/two.pdf"},
                   {"/tmp/one.pdf", "/tmp/two.pdf"}}),
    [](const auto& row) { return std::string(row.param.name); });

// An empty slot answers nullopt both before the first put and after a take, so one path cannot be
// opened twice.
TEST(LaunchPdf, IsHandedOverOnce) {
    LaunchPdf slot;
    EXPECT_EQ(slot.take(), std::nullopt);
    slot.put("/tmp/a.pdf");
    // Replaces the path still waiting instead of queueing behind it: the take below yields b, and
    // the next one yields nothing.
    slot.put("/tmp/b.pdf");
    EXPECT_EQ(slot.take(), "/tmp/b.pdf");
    EXPECT_EQ(slot.take(), std::nullopt);
}

} // namespace
} // namespace velleaf
