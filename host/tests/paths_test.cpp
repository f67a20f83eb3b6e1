#include "paths.h"

#include <gtest/gtest.h>

namespace velleaf {
namespace {

struct PathCase {
    const char* path;
    const char* cwd;
    std::optional<std::string> absolute;
};

void expect_cases(PathStyle style, std::initializer_list<PathCase> cases) {
    for (const PathCase& c : cases) {
        EXPECT_EQ(absolute_path(c.path, c.cwd, style), c.absolute)
            << "path \"" << c.path << "\" in \"" << c.cwd << "\"";
    }
}

TEST(AbsolutePath, Posix) {
    expect_cases(PathStyle::Posix,
                 {
                     {"book.pdf", "/home/a/Books", "/home/a/Books/book.pdf"},
                     {"../book.pdf", "/home/a/Books", "/home/a/book.pdf"},
                     {"./x/../y/./book.pdf", "/home/a/", "/home/a/y/book.pdf"},
                     {"../../../../book.pdf", "/home/a", "/book.pdf"},
                     {"a//b///c.pdf", "/", "/a/b/c.pdf"},
                     {"book.pdf", "/home/a/Books/../Old/.", "/home/a/Old/book.pdf"},
                     // An absolute path ignores the folder, but is normalised all the same.
                     {"/srv/../tmp/./x.pdf", "/home/a", "/tmp/x.pdf"},
                     {"/x.pdf", "", "/x.pdf"},
                     // A backslash is an ordinary character in a POSIX name.
                     {"a\\..\\b.pdf", "/d", "/d/a\\..\\b.pdf"},
                     // Nothing sound to resolve against.
                     {"book.pdf", "", std::nullopt},
                     {"book.pdf", "relative/dir", std::nullopt},
                 });
}

TEST(AbsolutePath, Windows) {
    expect_cases(PathStyle::Windows,
                 {
                     {"book.pdf", "C:\\Users\\a", "C:\\Users\\a\\book.pdf"},
                     {"..\\book.pdf", "C:\\Users\\a", "C:\\Users\\book.pdf"},
                     {"../x/./book.pdf", "C:/Users/a/", "C:\\Users\\x\\book.pdf"},
                     {"..\\..\\..\\book.pdf", "D:\\a", "D:\\book.pdf"},
                     {"\\Books\\b.pdf", "D:\\a", "D:\\Books\\b.pdf"},
                     {"C:b.pdf", "C:\\a", "C:\\a\\b.pdf"},
                     {"c:b.pdf", "D:\\a", "c:\\b.pdf"},
                     {"E:\\x\\..\\y.pdf", "C:\\a", "E:\\y.pdf"},
                     {"..\\..\\..\\x.pdf", "\\\\srv\\share\\a", "\\\\srv\\share\\x.pdf"},
                     {"\\\\srv\\share\\..\\x.pdf", "", "\\\\srv\\share\\x.pdf"},
                     {"book.pdf", "", std::nullopt},
                     {"book.pdf", "\\a", std::nullopt},
                 });
}

TEST(NormalisePath, RelativePathsKeepTheirWayOut) {
    EXPECT_EQ(normalise_path("../a/./../../b.pdf", PathStyle::Posix), "../../b.pdf");
    EXPECT_EQ(normalise_path("a/..", PathStyle::Posix), ".");
    EXPECT_EQ(normalise_path("/..", PathStyle::Posix), "/");
    EXPECT_EQ(normalise_path("a/b/", PathStyle::Posix), "a/b");
}

} // namespace
} // namespace velleaf
