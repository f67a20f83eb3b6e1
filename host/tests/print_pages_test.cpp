#include "print_pages.h"

#include <gtest/gtest.h>

namespace velleaf {
namespace {

using Pages = std::vector<int>;

TEST(PrintPages, SpansBecomeTheBooksPagesInPrintOrder) {
    struct Case {
        std::vector<PageSpan> spans;
        Pages pages;
    };
    const Case cases[] = {
        {{{1, 2}}, {2, 3}},
        {{{4, 4}}, {5}},
        // Overlapping and out of order: each page once, ascending.
        {{{3, 4}, {0, 0}, {2, 3}}, {1, 3, 4, 5}},
        // An open end runs to the last page; one starting beyond the book names nothing.
        {{{2, -1}}, {3, 4, 5}},
        {{{7, -1}}, {}},
        // Beyond the book is dropped, back to front counts.
        {{{3, 9}}, {4, 5}},
        {{{2, 0}}, {1, 2, 3}},
        {{{5, 8}, {-3, -1}}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pages_in_spans(c.spans, 5), c.pages);
    }
}

TEST(PrintPages, OnlyEveryPageInOrderIsTheWholeBook) {
    EXPECT_TRUE(is_whole_book({1, 2, 3}, 3));
    EXPECT_TRUE(is_whole_book({1}, 1));
    EXPECT_FALSE(is_whole_book({1, 2}, 3));
    EXPECT_FALSE(is_whole_book({2, 3}, 3));
    EXPECT_FALSE(is_whole_book({}, 0));
}

TEST(PrintPages, PageListRoundTripsCompactly) {
    const struct {
        Pages pages;
        const char* text;
    } cases[] = {
        {{1}, "1"},
        {{1, 2, 3, 5, 8, 9}, "1-3,5,8-9"},
        {{2, 4, 6}, "2,4,6"},
        {{10, 11, 12, 13}, "10-13"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_list_text(c.pages), c.text);
        EXPECT_EQ(parse_page_list(c.text, 20), c.pages) << c.text;
    }
}

TEST(PrintPages, PageListIsReadStrictly) {
    for (const char* text : {"", "0", "01", "3,2", "2,2", "2-2", "3-1", "1-", "-2", "1,,2", "1,",
                             " 1", "1 ", "1-3,3", "21", "1-21", "a", "1-2-3", "99999999"}) {
        EXPECT_EQ(parse_page_list(text, 20), std::nullopt) << '"' << text << '"';
    }
}

TEST(PrintPages, RendererAnswersAreCheckedBeforeUse) {
    const auto info = decode_print_reply(encode_print_info(12, true));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, PrintReply::Kind::Info);
    EXPECT_EQ(info->pages, 12u);
    EXPECT_TRUE(info->may_print);
    EXPECT_FALSE(decode_print_reply(encode_print_info(3, false))->may_print);

    const auto done = decode_print_reply(encode_print_done(2));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->kind, PrintReply::Kind::Done);
    EXPECT_EQ(done->pages, 2u);
    EXPECT_EQ(decode_print_reply(encode_print_locked())->kind, PrintReply::Kind::Locked);
    EXPECT_EQ(decode_print_reply(encode_print_failed())->kind, PrintReply::Kind::Failed);

    std::string bad_flag = encode_print_info(3, true);
    bad_flag.back() = '\2';
    for (const std::string& bytes :
         {std::string(), std::string("VRP"), encode_print_info(0, true),
          encode_print_done(kMaxPrintPages + 1), encode_print_info(3, true) + "x",
          encode_print_done(2).substr(0, 7), encode_print_failed() + "\1", bad_flag,
          std::string("VRPX\1\0\0\0", 8)}) {
        EXPECT_EQ(decode_print_reply(bytes), std::nullopt);
    }
}

} // namespace
} // namespace velleaf
