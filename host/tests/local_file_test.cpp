/*
 * Follows a local file from request to open descriptor: LocalFileScope holds what was granted,
 * admitted_local_path decodes a request and checks it against that scope, and open_local_file
 * opens the path only if it is still the file its key was taken from. Other tests cover the record
 * that carries grants into a later run, the reading of the recent list, byte ranges and a backward
 * search in a file. The fixtures work on real files, links and FIFOs in a temporary folder named
 * after the process id, so test processes running side by side do not disturb each other.
 */
#include "local_file.h"
#include "opened_books.h"
#include "utf8.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velleaf {
namespace {

namespace fs = std::filesystem;

// The request is the URL path as it arrives, with its leading slash and percent-encoding; the path
// is the decoded text expected back. The unnamed namespace keeps this type apart from the PathCase
// in page_files_test.cpp.
struct PathCase {
    const char* name;
    const char* request;
    std::optional<std::string> path; ///< nullopt: answered 403.
};

/// The files this run's user opened, as the shell admits them.
LocalFileScope opened_files() {
    // Two of these paths hold a ".." component, one of them between backslashes. The rows
    // parent_component and parent_with_backslash ask for exactly these and expect a refusal, so a
    // call to allow does not by itself get a path admitted.
    LocalFileScope scope;
    for (const char* path : {"/home/a b/\u4E66.pdf", "/tmp/100%.pdf", "/a..b/.../x..pdf",
                             "/home/../etc/passwd", "/books/a.pdf\\..\\x.pdf",
                             // Not absolute: never admitted, whatever the working folder.
                             "a.pdf", "C:\\Books\\a b.pdf"}) {
        scope.allow(path);
    }
    return scope;
}

class LocalFilePath : public testing::TestWithParam<PathCase> {};

TEST_P(LocalFilePath, IsAdmittedOrForbidden) {
    // The scope is built anew for each row, so no row depends on what another one did.
    EXPECT_EQ(admitted_local_path(GetParam().request, opened_files()), GetParam().path);
}

// One leading slash belongs to the URL and the rest is decoded: "/%2Ftmp%2F100%25.pdf" gives
// "/tmp/100%.pdf", which was granted. Sent unencoded, "/tmp/100%25.pdf" leaves "tmp/100%.pdf",
// which is relative and refused. The NUL row decodes to a granted path followed by a NUL and
// ".txt"; a comparison that stopped at the NUL would admit it.
INSTANTIATE_TEST_SUITE_P(
    Requests, LocalFilePath,
    testing::Values(
        // The page sends fileUrl(path): the whole path as one encoded component.
        PathCase{"encoded_absolute", "/%2Fhome%2Fa%20b%2F%E4%B9%A6.pdf", "/home/a b/\u4E66.pdf"},
        PathCase{"percent_sign_survives", "/%2Ftmp%2F100%25.pdf", "/tmp/100%.pdf"},
        PathCase{"dots_in_names_are_fine", "/%2Fa..b%2F...%2Fx..pdf", "/a..b/.../x..pdf"},
        PathCase{"never_opened", "/%2Fhome%2Fa%20b%2Fother.pdf", std::nullopt},
        PathCase{"system_file", "/%2Fetc%2Fpasswd", std::nullopt},
        PathCase{"environment", "/%2Fproc%2Fself%2Fenviron", std::nullopt},
        // Unencoded, the leading "/" is the URL's: what is left would be read as relative.
        PathCase{"unencoded_absolute", "//etc/passwd", std::nullopt},
        PathCase{"unencoded_reads_relative", "/tmp/100%25.pdf", std::nullopt},
        PathCase{"relative", "/a.pdf", std::nullopt},
        PathCase{"windows_path", "/C%3A%5CBooks%5Ca%20b.pdf", std::nullopt},
        PathCase{"parent_component", "/%2Fhome%2F..%2Fetc%2Fpasswd", std::nullopt},
        PathCase{"parent_component_raw", "//home/../etc/passwd", std::nullopt},
        PathCase{"parent_with_backslash", "/%2Fbooks%2Fa.pdf%5C..%5Cx.pdf", std::nullopt},
        PathCase{"leading_parent", "/..%2Fx.pdf", std::nullopt},
        PathCase{"nul_would_cut_the_path", "/%2Ftmp%2F100%25.pdf%00.txt", std::nullopt},
        PathCase{"no_path", "/", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Each byte that is not part of valid UTF-8 is carried as the code point U+10FF00 plus the byte.
// Here C4 becomes U+10FFC4, in UTF-8 F4 8F BF 84, which is the first encoded group in the request
// below. The four bytes of the name thus give four groups, and unescaping turns them back into the
// bytes the file system knows.
TEST(LocalFilePath, NamesThatAreNotUtf8TravelEscapedAndComeBackAsTheirBytes) {
    const std::string gbk = "/tmp/\xC4\xE3\xBA\xC3.pdf"; // 你好.pdf, as an old GBK archive names it
    const std::string carried = escape_non_utf8(gbk);
    EXPECT_TRUE(is_valid_utf8(carried));
    EXPECT_EQ(unescape_non_utf8(carried), gbk);
    // As the page's fileUrl sends it: the escaped text percent-encoded as UTF-8.
    // The scope is handed the name as the page carries it, or as its bytes: the same file.
    for (const std::string& opened : {carried, gbk}) {
        // A fresh scope for each form, so that the grant made under one spelling cannot hide a
        // failure of the other.
        LocalFileScope scope;
        scope.allow(opened);
        EXPECT_EQ(admitted_local_path(
                      "/%2Ftmp%2F%F4%8F%BF%84%F4%8F%BF%A3%F4%8F%BE%BA%F4%8F%BF%83.pdf", scope),
                  gbk);
    }
    // UTF-8 names pass both ways unchanged, and so does a real name holding such code points
    // whose bytes would be UTF-8 (U+10FFC3 U+10FFA9 would give "é").
    for (const std::string text : {"/书/a b.pdf", "/x/\xF4\x8F\xBF\x83\xF4\x8F\xBE\xA9.pdf"}) {
        EXPECT_EQ(escape_non_utf8(text), text);
        // The second text would unescape to valid UTF-8, which escape_non_utf8 leaves alone and so
        // never writes in this form. That is how such a name is told from an escaped one.
        EXPECT_EQ(unescape_non_utf8(text), text);
    }
}

TEST(LocalFileScope, AdmitsRegisteredPathsOnly) {
    LocalFileScope scope;
    scope.allow("/books/a.pdf");
    EXPECT_EQ(admitted_local_path("/%2Fbooks%2Fa.pdf", scope), "/books/a.pdf");
    EXPECT_EQ(admitted_local_path("/%2Fbooks%2Fb.pdf", scope), std::nullopt);
}

// The data is the whole stored JSON text, and the paths are expected in the order of the list.
struct RecentsCase {
    const char* name;
    std::string data;
    std::vector<std::string> paths;
};

class RecentPaths : public testing::TestWithParam<RecentsCase> {};

TEST_P(RecentPaths, AreThePdfPathsTheListHolds) {
    EXPECT_EQ(recent_pdf_paths(GetParam().data), GetParam().paths);
}

// Builds a store with numbered books: a count of 2 gives
// {"recents":[{"path":"/b/0.pdf"},{"path":"/b/1.pdf"}]}. Its numbering must stay in step with
// paths_of, which supplies the expected result.
std::string recents_of(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        // The std::string around the raw literal is needed: two plain character pointers cannot be
        // added.
        list += (i ? "," : "") + std::string(R"({"path":"/b/)") + std::to_string(i) + R"(.pdf"})";
    }
    return R"({"recents":[)" + list + "]}";
}

// Gives the first count paths of recents_of. Comparing kRecentGrantLimit of them with a list five
// entries longer shows that the cut keeps the front of the list and drops its end.
std::vector<std::string> paths_of(std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        paths.push_back("/b/" + std::to_string(i) + ".pdf");
    }
    return paths;
}

// A bad entry is skipped by itself, but a bad text yields nothing at all: in too_deep the valid
// "/x.pdf" stands before the 100 nested arrays and is still not returned. An empty text is the
// normal state of a first start and gives an empty list, not an error.
INSTANTIATE_TEST_SUITE_P(
    DataTexts, RecentPaths,
    testing::Values(
        RecentsCase{"store",
                    R"({"progress":{},"recents":[{"path":"/home/a/x.pdf","name":"x.pdf","ts":1},)"
                    R"({"path":"/home/b/Y.PDF","name":"Y.PDF","ts":0}],"settings":{}})",
                    {"/home/a/x.pdf", "/home/b/Y.PDF"}},
        RecentsCase{"not_pdfs_relative_or_malformed_entries_skipped",
                    R"({"recents":[{"path":"/etc/passwd"},{"path":"a.pdf"},{"path":5},"/c.pdf",)"
                    R"(null,{"name":"n.pdf"},{"path":"/ok.pdf"}]})",
                    {"/ok.pdf"}},
        RecentsCase{"as_many_as_the_page_keeps", recents_of(kRecentGrantLimit + 5),
                    paths_of(kRecentGrantLimit)},
        RecentsCase{"first_start", "", {}},
        RecentsCase{"not_json", "{recents", {}},
        RecentsCase{"recents_not_a_list", R"({"recents":{"path":"/x.pdf"}})", {}},
        RecentsCase{"too_deep",
                    R"({"recents":[{"path":"/x.pdf"}],"deep":)" + std::string(100, '[') +
                        std::string(100, ']') + "}",
                    {}}),
    [](const auto& row) { return std::string(row.param.name); });

/// Files of every kind in a temporary folder, for open_local_file.
class OpenLocalFile : public testing::Test {
  protected:
    // Clears the folder first, since an earlier process with the same id may have ended without
    // TearDown. Each temporary ofstream closes at the end of its statement, so the contents are on
    // file before a test reads them.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velleaf-open-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "folder.pdf");
        // These are 9 bytes with the newline, the size the opening test expects for both a.pdf and
        // the link to it.
        std::ofstream(dir_ / "a.pdf", std::ios::binary) << "%PDF-1.4\n";
        fs::create_symlink(dir_ / "a.pdf", dir_ / "link.pdf");
        // A character device that never runs out of data: following this link must end in a
        // refusal, not in an endless read.
        fs::create_symlink("/dev/zero", dir_ / "zero.pdf");
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here. Code
        // that opened it in blocking mode would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo((dir_ / "fifo.pdf").c_str(), 0600), 0);
    }
    // remove_all deletes the links themselves and does not follow them, so /dev/zero is not
    // touched.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// A status of 0 means opened; any other value is the HTTP status to answer with. The link to a
// regular file counts as a regular file, because what matters is the file reached, not the
// directory entry.
TEST_F(OpenLocalFile, OpensRegularFilesOnlyAndNeverWaits) {
    struct Case {
        const char* name;
        unsigned status;
        std::uint64_t size;
    };
    LocalFileScope scope;
    for (const Case& c : {Case{"a.pdf", 0, 9}, Case{"link.pdf", 0, 9}, Case{"zero.pdf", 403, 0},
                          Case{"fifo.pdf", 403, 0}, Case{"folder.pdf", 403, 0},
                          Case{"gone.pdf", 500, 0}}) {
        const std::string path = (dir_ / c.name).string();
        // Every path is passed to allow first, so the 403 answers come from the kind of file and
        // not from a path nobody opened.
        scope.allow(path);
        const LocalFileOpening opened = open_local_file(path, scope.key_of(path));
        EXPECT_EQ(opened.status, c.status) << c.name;
        EXPECT_EQ(opened.size, c.size) << c.name;
        EXPECT_EQ(opened.fd >= 0, c.status == 0) << c.name;
        // The descriptor belongs to the caller once the opening succeeds, so it has to be closed
        // here.
        if (opened.fd >= 0) {
            ::close(opened.fd);
        }
        if (c.status == 500) {
            EXPECT_NE(opened.error.find("gone.pdf: No such file or directory [ENOENT]"),
                      std::string::npos)
                << opened.error;
        }
    }
}

// The name plays no part: "download" counts as a PDF by its content, while notes.txt holds only
// the four characters "%PDF", which are not enough. The FIFO and the device must give false
// without waiting for data.
TEST_F(OpenLocalFile, APdfIsKnownByItsFirstBytesWhateverItsName) {
    std::ofstream(dir_ / "download", std::ios::binary) << "%PDF-1.7\n";
    std::ofstream(dir_ / "notes.txt", std::ios::binary) << "%PDF";
    std::ofstream(dir_ / "empty", std::ios::binary) << "";
    EXPECT_TRUE(begins_like_pdf((dir_ / "download").string()));
    EXPECT_TRUE(begins_like_pdf((dir_ / "a.pdf").string()));
    for (const char* name : {"notes.txt", "empty", "gone", "fifo.pdf", "zero.pdf", "folder.pdf"}) {
        EXPECT_FALSE(begins_like_pdf((dir_ / name).string())) << name;
    }
    // Yields the kind as a character pointer, hence EXPECT_STREQ below: EXPECT_EQ would compare
    // addresses instead of text.
    const auto kind = [this](const char* name) {
        return launch_refusal_name(launch_file_kind((dir_ / name).string()));
    };
    EXPECT_STREQ(kind("download"), "pdf");
    EXPECT_STREQ(kind("notes.txt"), "not-a-pdf");
    EXPECT_STREQ(kind("empty"), "not-a-pdf");
    EXPECT_STREQ(kind("gone"), "missing");
    EXPECT_STREQ(kind("folder.pdf"), "not-a-file");
    EXPECT_STREQ(kind("fifo.pdf"), "not-a-file");
}

TEST_F(OpenLocalFile, RefusesAFilePutInTheGrantedOnesPlace) {
    const std::string book = (dir_ / "book.pdf").string();
    std::ofstream(book, std::ios::binary) << "%PDF-1.4 book\n";
    LocalFileScope scope;
    scope.allow(book);
    // The key is taken once, while the original file is in place, and is then held against
    // whatever stands under the same name later.
    const auto granted = scope.key_of(book);
    ASSERT_TRUE(granted);
    // Opens by the unchanged path and key each time, so the status can differ only through the
    // file now found there. It closes the descriptor before returning.
    const auto status_now = [&] {
        const LocalFileOpening opened = open_local_file(book, granted);
        if (opened.fd >= 0) {
            ::close(opened.fd);
        }
        return opened.status;
    };
    EXPECT_EQ(status_now(), 0u);
    // Swapped for a symbolic link to a file the user never opened.
    fs::rename(book, dir_ / "book.old");
    fs::create_symlink("/etc/passwd", book);
    EXPECT_EQ(status_now(), 403u);
    // Swapped for a link to the very file granted: still that file, so it is served.
    fs::remove(book);
    // book.old is the original under a new name. A rename keeps the inode, so this link leads back
    // to the very file that was granted.
    fs::create_symlink(dir_ / "book.old", book);
    EXPECT_EQ(status_now(), 0u);
    // Swapped for a copy: another file, whatever it holds.
    fs::remove(book);
    // The original still exists as book.old, so the copy is sure to get an inode of its own. Its
    // bytes and size are equal, which shows that equal content does not stand in for identity.
    fs::copy_file(dir_ / "book.old", book);
    EXPECT_EQ(status_now(), 403u);
    // Nothing granted: nothing served.
    EXPECT_EQ(open_local_file(book, std::nullopt).status, 403u);
}

/// Books in a temporary folder and the host's record of them beside.
class RecordedBooks : public testing::Test {
  protected:
    // The state folder is deliberately not created here: recording the first book has to make it.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velleaf-record-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* name : {"a.pdf", "b.pdf", "planted.pdf"}) {
            std::ofstream(dir_ / name, std::ios::binary) << "%PDF-1.4 " << name << "\n";
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string book(const char* name) const { return (dir_ / name).string(); }
    fs::path record() const { return dir_ / "state" / "velleaf" / "opened-books.json"; }

    fs::path dir_;
};

// Three scopes on one record stand for three runs of the host. A path is admitted in a later run
// only if the page lists it, the record holds it and the file still matches what was recorded.
TEST_F(RecordedBooks, ALaterRunReadsOnlyRecentsTheHostRecordedAsTheSameFile) {
    {
        // The inner block ends this scope before the next one is built, so only the record on disk
        // can carry the grants over.
        LocalFileScope run(record());
        run.allow(std::vector<std::string>{book("a.pdf"), book("b.pdf"), (dir_ / "x.txt").string()});
    }
    // Only the owner may enter the record's folder (0700). The mask leaves out bits such as
    // set-group-id, which a new folder can inherit from its parent.
    EXPECT_EQ(fs::status(record().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    // b changes in place (another size); the page lists a path it was never given.
    std::ofstream(book("b.pdf"), std::ios::app) << "more";
    LocalFileScope next(record());
    // Of these four, only a.pdf passes all conditions: b.pdf has grown since it was recorded, and
    // the other two are in the page's list but not in the record.
    next.allow_recorded({book("planted.pdf"), book("a.pdf"), book("b.pdf"), "/etc/passwd"});
    EXPECT_TRUE(next.admits(book("a.pdf")));
    EXPECT_FALSE(next.admits(book("b.pdf")));
    EXPECT_FALSE(next.admits(book("planted.pdf")));
    EXPECT_FALSE(next.admits("/etc/passwd"));

    // a replaced by another file under its name (a new inode): refused in the run after.
    fs::rename(book("planted.pdf"), book("a.pdf"));
    LocalFileScope third(record());
    third.allow_recorded({book("a.pdf")});
    EXPECT_FALSE(third.admits(book("a.pdf")));
}

// The record is kept with the newest book first and loses its oldest when full. This test shows
// that reading a book back through allow_recorded counts as fresh use, so a book still in the
// recent list is not pushed out by later ones.
TEST_F(RecordedBooks, BooksTheRecentListStillHoldsStayRecordedHoweverManyAreOpened) {
    // This scope is still alive when the next one reads the record, so allow itself must have
    // written it; waiting for the destructor would be too late.
    LocalFileScope run(record());
    run.allow(book("a.pdf"));
    std::vector<std::string> others;
    // With a.pdf this makes 1 + (kOpenedBooksLimit - 1) books, so the record is exactly full and
    // a.pdf is its oldest entry.
    for (std::size_t i = 0; i < kOpenedBooksLimit - 1; ++i) {
        others.push_back(book(("n" + std::to_string(i) + ".pdf").c_str()));
        std::ofstream(others.back()) << i;
    }
    run.allow(others);
    // Read from the recent list at the next start: back at the head of the record.
    LocalFileScope next(record());
    next.allow_recorded({book("a.pdf")});
    ASSERT_TRUE(next.admits(book("a.pdf")));
    // One book more than fits. Without its move to the head, a.pdf would be the one dropped; now
    // it is the last of the others.
    next.allow(book("b.pdf"));
    EXPECT_EQ(read_opened_books(record()).size(), kOpenedBooksLimit);
    LocalFileScope third(record());
    third.allow_recorded({book("b.pdf"), book("a.pdf"), others.front(), others.back()});
    EXPECT_TRUE(third.admits(book("b.pdf")));
    EXPECT_TRUE(third.admits(book("a.pdf")));
    EXPECT_TRUE(third.admits(others.front()));
    EXPECT_FALSE(third.admits(others.back())); // The oldest made room.
}

TEST_F(RecordedBooks, ARecordThatIsNoRegularFileOrNoRecordGrantsNothing) {
    fs::create_directories(record().parent_path());
    ASSERT_EQ(::mkfifo(record().c_str(), 0600), 0);
    LocalFileScope scope(record());
    scope.allow_recorded({book("a.pdf")}); // Neither blocks nor grants.
    EXPECT_FALSE(scope.admits(book("a.pdf")));
    // The FIFO must go first: opening it for writing would wait for a reader.
    fs::remove(record());
    // This entry names the right path but carries only a device number beside it, too little to
    // recognise the file by, so it must not grant anything.
    std::ofstream(record()) << R"({"books":[{"path":")" << book("a.pdf") << R"(","device":1}]})";
    scope.allow_recorded({book("a.pdf")});
    EXPECT_FALSE(scope.admits(book("a.pdf")));
}

// Three outcomes are told apart: parsed false means the header is ignored, parsed true without a
// span means the range cannot be satisfied, and a span gives the bytes to send.
struct RangeCase {
    const char* name;
    const char* header;
    std::uint64_t size;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> span; ///< {start, length}
    bool parsed;
};

class Range : public testing::TestWithParam<RangeCase> {};

TEST_P(Range, SelectsTheBytes) {
    // Parsing sees only the header; the file size enters in resolve_range. That is why
    // "bytes=1000-" parses well and fails only against a file of 1000 bytes.
    const auto range = parse_range_header(GetParam().header);
    ASSERT_EQ(range.has_value(), GetParam().parsed);
    if (!range) {
        return;
    }
    const auto span = resolve_range(*range, GetParam().size);
    // ASSERT leaves the test on a mismatch, so the expected span below is not dereferenced when it
    // is empty.
    ASSERT_EQ(span.has_value(), GetParam().span.has_value());
    if (span) {
        EXPECT_EQ(std::make_pair(span->start, span->length), *GetParam().span);
    }
}

// Both ends of a range are inclusive: "bytes=100-199" has 199 - 100 + 1 = 100 bytes. An end past
// the file is clamped, so "bytes=900-5000" of 1000 bytes stops at 999 and has length 100. A suffix
// counts from the end: "-10" starts at 990, and "-5000" is cut to the whole file.
INSTANTIATE_TEST_SUITE_P(
    Headers, Range,
    testing::Values(
        RangeCase{"closed", "bytes=0-99", 1000, std::pair{0ull, 100ull}, true},
        RangeCase{"middle", "bytes=100-199", 1000, std::pair{100ull, 100ull}, true},
        RangeCase{"open_ended", "bytes=990-", 1000, std::pair{990ull, 10ull}, true},
        RangeCase{"past_the_end_clamped", "bytes=900-5000", 1000, std::pair{900ull, 100ull}, true},
        RangeCase{"suffix", "bytes=-10", 1000, std::pair{990ull, 10ull}, true},
        RangeCase{"suffix_longer_than_file", "bytes=-5000", 1000, std::pair{0ull, 1000ull}, true},
        RangeCase{"last_byte", "bytes=999-999", 1000, std::pair{999ull, 1ull}, true},
        RangeCase{"spaces", " bytes= 5 - 9 ", 1000, std::pair{5ull, 5ull}, true},
        RangeCase{"start_past_end_unsatisfiable", "bytes=1000-", 1000, std::nullopt, true},
        RangeCase{"empty_file_unsatisfiable", "bytes=0-", 0, std::nullopt, true},
        RangeCase{"zero_suffix_unsatisfiable", "bytes=-0", 1000, std::nullopt, true},
        RangeCase{"backwards_ignored", "bytes=9-5", 1000, std::nullopt, false},
        RangeCase{"several_ranges_ignored", "bytes=0-1,5-6", 1000, std::nullopt, false},
        RangeCase{"other_unit_ignored", "items=0-1", 1000, std::nullopt, false},
        RangeCase{"garbage_ignored", "bytes=a-b", 1000, std::nullopt, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Range, ContentRangeNamesFirstAndLastByte) {
    // The last byte is start + length - 1, here 100 + 100 - 1 = 199. The extra parentheses keep
    // the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ((ByteSpan{100, 100}.content_range(1000)), "bytes 100-199/1000");
}

// The search reads from the end in steps, so a word lying across the border of two steps must
// still be found. Each case writes its text to one shared file and compares the offset of the last
// match.
TEST(FindLastInFile, FindsTheLastWordReadingBackwardsInSteps) {
    const fs::path file = fs::temp_directory_path() / ("velleaf-find-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint64_t> at;
    };
    // The last startxref begins at 27: 9 bytes of header line, 10 for the first startxref line, 2
    // for "9" and 6 for the first %%EOF, each with its newline.
    const std::string pdf = "%PDF-1.7\nstartxref\n9\n%%EOF\nstartxref\n40\n%%EOF\n";
    const Case cases[] = {
        {"the last of two", pdf, 27},
        {"far before zeros", pdf + std::string(100'000, '\0'), 27},
        {"cut by a step's edge", std::string(95, 'x') + "startxref" + std::string(100, 'x'), 95},
        {"at the very start", "startxref" + std::string(1000, '\0'), 0},
        {"at the very end", std::string(1000, '\0') + "startxref", 1000},
        {"nowhere", std::string(50'000, '\0') + "startxre", std::nullopt},
        {"shorter than the word", "start", std::nullopt},
    };
    for (const auto& c : cases) {
        // Truncation matters because the file is reused: leftovers of a longer text could hold a
        // match the current case does not expect.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Small steps, so that every case crosses several.
        EXPECT_EQ(find_last_in_file(fd, c.text.size(), "startxref", 100), c.at) << c.name;
        ::close(fd);
    }
    fs::remove(file);
}

} // namespace
} // namespace velleaf
