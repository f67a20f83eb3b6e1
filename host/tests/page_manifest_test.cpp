#include "page_manifest.h"

#include <gtest/gtest.h>
#include <sstream>

namespace velleaf {
namespace {

TEST(PageManifest, ReadsKeysAndSkipsCommentsAndBlankLines) {
    std::istringstream in("# the page\n/index.html\r\n\n/app.js\n");
    EXPECT_EQ(read_manifest(in), (std::vector<std::string>{"/index.html", "/app.js"}));
}

TEST(PageManifest, EqualSetsInAnyOrderDoNotDiffer) {
    EXPECT_TRUE(compare_key_sets({"/a", "/b"}, {"/b", "/a"}).empty());
}

TEST(PageManifest, NamesEveryMissingAndExtraKey) {
    const auto diff =
        compare_key_sets({"/index.html", "/app.js", "/styles.css"}, {"/styles.css", "/app.mjs"});
    EXPECT_EQ(diff.missing, (std::vector<std::string>{"/app.js", "/index.html"}));
    EXPECT_EQ(diff.extra, (std::vector<std::string>{"/app.mjs"}));
    EXPECT_EQ(diff.describe(), "missing: /app.js, /index.html; extra: /app.mjs");
}

} // namespace
} // namespace velleaf
