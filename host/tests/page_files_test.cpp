/*
 * Checks how a request path becomes a packed page and that the packed bytes equal their sources.
 * resolve_page_key turns the request into a key of the page table, and serve_page returns the
 * unpacked bytes with a content type chosen from name and first bytes. Some tests use small tables
 * made by hand, others the real packed_pages(). The comparisons read the source tree under
 * VELLEAF_SOURCE_DIR while running, so the pdfjs-dist package must be present in its node_modules
 * folder.
 */
#include "content_type.h"
#include "page_files.h"
#include "page_manifest.h"
#include "percent.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace velleaf {
namespace {

// The key is a plain string because the packed table has an /index.html to fall back on, so every
// request here resolves to something.
struct PathCase {
    const char* name;
    const char* request;
    const char* key;
};

class PageRequest : public testing::TestWithParam<PathCase> {};

TEST_P(PageRequest, ResolvesToPackedFile) {
    EXPECT_EQ(resolve_page_key(packed_pages(), GetParam().request), GetParam().key);
}

// Percent sequences are decoded and backslashes become slashes before the lookup, so
// "/vendor%5Cpdfjs%5Cpdf.min.mjs" finds its file. Just one trailing slash is dropped:
// "/styles.css//" becomes "/styles.css/", which is no key, and the index page answers.
INSTANTIATE_TEST_SUITE_P(
    Paths, PageRequest,
    testing::Values(PathCase{"root", "/", "/index.html"}, PathCase{"empty", "", "/index.html"},
                    PathCase{"unknown_name_falls_back", "/reader", "/index.html"},
                    PathCase{"one_trailing_slash_dropped", "/styles.css/", "/styles.css"},
                    PathCase{"two_trailing_slashes", "/styles.css//", "/index.html"},
                    PathCase{"cmap", "/vendor/pdfjs/cmaps/Adobe-GB1-UCS2.bcmap",
                             "/vendor/pdfjs/cmaps/Adobe-GB1-UCS2.bcmap"},
                    PathCase{"percent_encoded_dot", "/app%2Ejs", "/app.js"},
                    PathCase{"encoded_backslashes", "/vendor%5Cpdfjs%5Cpdf.min.mjs",
                             "/vendor/pdfjs/pdf.min.mjs"},
                    PathCase{"raw_backslash", "/vendor\\pdfjs/pdf.worker.min.mjs",
                             "/vendor/pdfjs/pdf.worker.min.mjs"},
                    // %FF is no UTF-8: it becomes U+FFFD, names nothing, and the page answers.
                    PathCase{"invalid_utf8_in_percent_sequence", "/app%FF.js", "/index.html"},
                    PathCase{"query_free_folder_name", "/vendor/pdfjs/", "/index.html"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PageRequest, FallsBackThroughHtmlThenIndexThenThePage) {
    // Only the keys matter in these tables. The second member of PageTable is null throughout, so
    // resolving has to work from names alone, without unpacking anything.
    const PackedFile both[] = {
        {"/index.html", 0, 0, 0}, {"/reader.html", 0, 0, 0}, {"/reader/index.html", 0, 0, 0}};
    const PackedFile folder_only[] = {{"/index.html", 0, 0, 0}, {"/reader/index.html", 0, 0, 0}};
    const PackedFile no_page[] = {{"/app.js", 0, 0, 0}};
    // For "/reader" the order is /reader.html, then /reader/index.html, then /index.html. The
    // first table holds all three and the most specific wins; the last holds none of them, which
    // is the one way to get nullopt.
    EXPECT_EQ(resolve_page_key(PageTable{both, nullptr}, "/reader"), "/reader.html");
    EXPECT_EQ(resolve_page_key(PageTable{folder_only, nullptr}, "/reader"), "/reader/index.html");
    EXPECT_EQ(resolve_page_key(PageTable{no_page, nullptr}, "/reader"), std::nullopt);
}

// One replacement stands for one ill-formed sequence, not for one byte: the cut-off E4 B8 gives a
// single U+FFFD. C0 AF gives two, since C0 can never start a character and AF alone is a stray
// continuation byte. A percent sign without two hex digits after it stays as written.
TEST(PercentDecoding, ReplacesEachIllFormedSequenceOnce) {
    EXPECT_EQ(percent_decode_lossy("/a%FFb"), "/a\uFFFDb");
    EXPECT_EQ(percent_decode_lossy("/%E4%B8%AD%E4%B8"), "/\u4E2D\uFFFD");
    EXPECT_EQ(percent_decode_lossy("/%C0%AF"), "/\uFFFD\uFFFD"); // overlong "/" is no slash
    EXPECT_EQ(percent_decode_lossy("/100%/%zz%4"), "/100%/%zz%4");
}

// Maps a key back to the file it was packed from: "/app.js" is read from web/app.js, and
// "/vendor/pdfjs/wasm/openjpeg.wasm" from the package's own wasm folder. The general vendor branch
// must come last, or it would send those folders and the viewer files to legacy/build. A file that
// cannot be read gives an empty string.
std::string read_source(const std::string& key) {
    std::string path = VELLEAF_SOURCE_DIR;
    const std::string vendor = "/vendor/pdfjs/";
    if (key.starts_with(vendor + "cmaps/") || key.starts_with(vendor + "standard_fonts/") ||
        key.starts_with(vendor + "wasm/") || key.starts_with(vendor + "iccs/")) {
        path += "/node_modules/pdfjs-dist/" + key.substr(vendor.size());
    } else if (key.starts_with(vendor + "pdf_viewer.")) {
        path += "/node_modules/pdfjs-dist/legacy/web/" + key.substr(vendor.size());
    } else if (key.starts_with(vendor)) {
        path += "/node_modules/pdfjs-dist/legacy/build/" + key.substr(vendor.size());
    } else {
        path += "/web" + key;
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackedPages, EveryFileUnpacksByteIdenticalToItsSource) {
    std::ifstream manifest(std::string(VELLEAF_SOURCE_DIR) + "/host/pages.manifest");
    const std::vector<std::string> keys = read_manifest(manifest);
    // The loop below walks the packed table only, so a manifest entry missing from it would go
    // unnoticed without this count.
    ASSERT_EQ(packed_pages().files.size(), keys.size());
    for (const PackedFile& file : packed_pages().files) {
        const std::string source = read_source(std::string(file.key));
        // Guards the comparison after it: an unreadable source and a file unpacked to nothing
        // would both be empty and pass as equal.
        ASSERT_FALSE(source.empty()) << file.key;
        EXPECT_EQ(packed_pages().unpack(file), source) << file.key;
    }
}

TEST(PackedPages, ServesTheCmapBytesAndScriptsAsJavaScript) {
    const auto cmap = serve_page(packed_pages(), "/vendor/pdfjs/cmaps/Adobe-GB1-UCS2.bcmap");
    ASSERT_TRUE(cmap);
    EXPECT_EQ(cmap->bytes, read_source("/vendor/pdfjs/cmaps/Adobe-GB1-UCS2.bcmap"));
    for (const char* script :
         {"/app.js", "/reader/state.js", "/vendor/pdfjs/pdf.min.mjs",
          "/vendor/pdfjs/pdf.worker.min.mjs"}) {
        EXPECT_EQ(serve_page(packed_pages(), script)->content_type, "text/javascript") << script;
    }
    EXPECT_EQ(serve_page(packed_pages(), "/")->content_type, "text/html");
}

TEST(PackedPages, ServesTheDecodersInTypesTheWorkerCanLoad) {
    // The worker compiles the .wasm files and imports the fall-back scripts as modules,
    // which the engine refuses in any type but a script's.
    const struct {
        const char* key;
        const char* type;
    } files[] = {
        {"/vendor/pdfjs/wasm/openjpeg.wasm", "application/wasm"},
        {"/vendor/pdfjs/wasm/jbig2.wasm", "application/wasm"},
        {"/vendor/pdfjs/wasm/qcms_bg.wasm", "application/wasm"},
        {"/vendor/pdfjs/wasm/openjpeg_nowasm_fallback.js", "text/javascript"},
        {"/vendor/pdfjs/wasm/jbig2_nowasm_fallback.js", "text/javascript"},
        {"/vendor/pdfjs/iccs/CGATS001Compat-v2-micro.icc", "application/vnd.iccprofile"},
    };
    for (const auto& file : files) {
        const auto served = serve_page(packed_pages(), file.key);
        ASSERT_TRUE(served) << file.key;
        EXPECT_EQ(served->content_type, file.type) << file.key;
        EXPECT_EQ(served->bytes, read_source(file.key)) << file.key;
    }
}

// One file name and its first bytes go through both rule sets. The expected types differ where the
// page rules trust .svg by name before looking at the content, and where an extension is unknown:
// text/html for pages, application/octet-stream for local files.
struct TypeCase {
    const char* name;
    const char* file;
    // A view with its own length, because several signatures contain NUL bytes. As a plain C
    // string, the font's head would end before its first byte; the sv suffix in the table keeps
    // the full length.
    std::string_view head;
    const char* page_type;
    const char* local_type;
};

class ContentType : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentType, PageAndLocalRules) {
    EXPECT_EQ(page_content_type(GetParam().file, GetParam().head), GetParam().page_type);
    EXPECT_EQ(local_file_content_type(GetParam().file, GetParam().head), GetParam().local_type);
}

using namespace std::string_view_literals;
// A known signature wins over the name, so "/doc.txt" starting with %PDF-1.7 is a PDF under both
// rules. Only a dot in the last component counts as an extension, which leaves "/a.css/LICENSE"
// without one. Extensions are matched with their case, so ".JS" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Names, ContentType,
    testing::Values(
        TypeCase{"module", "/app.mjs", "export {}", "text/javascript", "text/javascript"},
        TypeCase{"style", "/styles.css", ":root {}", "text/css", "text/css"},
        TypeCase{"pdf_signature_beats_name", "/doc.txt", "%PDF-1.7", "application/pdf",
                 "application/pdf"},
        TypeCase{"pdf_without_extension", "/home/a/book", "%PDF-1.4", "application/pdf",
                 "application/pdf"},
        TypeCase{"svg_never_sniffed", "/a.svg", "%PDF-1.7", "image/svg+xml", "application/pdf"},
        TypeCase{"font_by_signature", "/x/LiberationSans-Regular.ttf", "\x00\x01\x00\x00\x00\x12"sv,
                 "font/ttf", "font/ttf"},
        TypeCase{"unknown_extension", "/cmaps/78-H.bcmap", "\x02\x01"sv, "text/html",
                 "application/octet-stream"},
        TypeCase{"no_extension", "/cmaps/LICENSE", "Copyright", "application/octet-stream",
                 "application/octet-stream"},
        TypeCase{"dot_only_in_folder", "/a.css/LICENSE", "x", "application/octet-stream",
                 "application/octet-stream"},
        TypeCase{"wasm_by_signature", "/x/decoder.bin", "\0asm\1\0\0\0"sv, "application/wasm",
                 "application/wasm"},
        TypeCase{"wasm_by_name", "/x/decoder.wasm", "", "application/wasm", "application/wasm"},
        TypeCase{"colour_profile", "/iccs/CGATS001Compat-v2-micro.icc", "\x00\x00\x21\x10"sv,
                 "application/vnd.iccprofile", "application/vnd.iccprofile"},
        TypeCase{"extension_case_matters", "/APP.JS", "x", "text/html",
                 "application/octet-stream"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace velleaf
