/*
 * Checks the path by which the host can draw a book's page before the web page does. stored_view
 * reads page, zoom, spread and tone from the saved data, place_first_view turns them into a size
 * and position or declines, and stage_look supplies the colours. The picture itself is asked of a
 * renderer through encoded requests and replies, which are checked on arrival. Much of this
 * repeats rules that the page also holds, so some tests compare against a shared case table and
 * the page's own style sheet.
 */
#include "first_view.h"

#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace velleaf {
namespace {

using json = nlohmann::json;

// A missing file gives empty text. The JSON parser throws on that and the searches in the style
// sheet find nothing, so a wrong path fails the tests.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The table the page's own test (tests/page/first-view.test.mjs) checks the page against.
TEST(FirstViewPlacement, MatchesThePagesRuleOnTheSharedCases) {
    const json cases = json::parse(read_file(VELLEAF_TESTS_DIR "/first_view_cases.json"));
    // With no cases the loop below would pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const json& c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const StageFrame frame{c["frame"][0], c["frame"][1], c["frame"][2]};
        const PageBox box{c["box"][0], c["box"][1]};
        StoredView stored;
        stored.page = c["page"];
        stored.zoom = c["zoom"];
        stored.spread = c["spread"];
        const auto placed = place_first_view(frame, box, c["pages"], stored);
        // A null view marks a case where nothing may be drawn early.
        if (c["view"].is_null()) {
            EXPECT_FALSE(placed);
            continue;
        }
        ASSERT_TRUE(placed);
        const json& v = c["view"];
        // Sizes are whole numbers and must agree exactly; the position is a fraction, compared
        // with the few units of rounding that EXPECT_DOUBLE_EQ allows.
        EXPECT_EQ(placed->page, v["page"].get<int>());
        EXPECT_EQ(placed->pixel_width, v["pixels"][0].get<int>());
        EXPECT_EQ(placed->pixel_height, v["pixels"][1].get<int>());
        EXPECT_EQ(placed->css_width, v["css"][0].get<int>());
        EXPECT_EQ(placed->css_height, v["css"][1].get<int>());
        EXPECT_DOUBLE_EQ(placed->x, v["at"][0].get<double>());
        EXPECT_DOUBLE_EQ(placed->y, v["at"][1].get<double>());
    }
}

TEST(FirstViewPlacement, RefusesWhatCannotBeDrawn) {
    const StoredView stored;
    // Refused in turn: a page without width, one of negative height, a frame whose third value is
    // zero, and a frame too small to hold a page.
    EXPECT_FALSE(place_first_view({1100, 800, 1}, {0, 842}, 1, stored));
    EXPECT_FALSE(place_first_view({1100, 800, 1}, {595, -1}, 1, stored));
    EXPECT_FALSE(place_first_view({1100, 800, 0}, {595, 842}, 1, stored));
    EXPECT_FALSE(place_first_view({40, 40, 1}, {595, 842}, 1, stored));
    // A sliver of a page would be drawn less than a pixel wide.
    EXPECT_FALSE(place_first_view({1100, 800, 1}, {0.001, 842}, 1, stored));
}

// A book read from right to left shows its spreads mirrored, which only the page composes:
// nothing of a two-page spread is drawn early, while a page standing alone in the middle (the
// cover, the last page of an even count) looks the same in either direction and still is.
TEST(FirstViewPlacement, ARightToLeftSpreadIsLeftToThePage) {
    const std::string id = "manga.pdf|5000";
    // Builds a saved record for a ten-page book with spreads switched on and runs it through both
    // steps, reading and placing, so the direction is tested as it arrives from the data.
    const auto view_at = [&](int page, const char* direction) {
        const std::string data = std::string(R"({"progress":{"manga.pdf|5000":{"page":)") +
                                 std::to_string(page) + R"(,"direction":")" + direction +
                                 R"("}},"settings":{"spread":true}})";
        const auto stored = stored_view(data, id);
        EXPECT_TRUE(stored);
        return place_first_view({1100, 800, 1}, {600, 800}, 10, *stored);
    };
    // The cover stands alone, so the pairs are 2-3, 4-5, 6-7 and 8-9. These pages cover both sides
    // of the first pair, the left of another and the right of the last.
    for (const int page : {2, 3, 4, 9}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(view_at(page, "rtl"));
    }
    // The same cover is placed in both directions, and the two results must agree.
    const auto cover = view_at(1, "rtl");
    const auto plain_cover = view_at(1, "ltr");
    ASSERT_TRUE(cover && plain_cover);
    EXPECT_EQ(cover->page, 1);
    EXPECT_DOUBLE_EQ(cover->x, plain_cover->x);
    EXPECT_EQ(cover->css_width, plain_cover->css_width);
    // After the cover and four pairs, page 10 of ten is left without a partner.
    const auto last = view_at(10, "rtl");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->page, 10);
}

TEST(StoredView, ReadsTheRecordAsThePageDoes) {
    const std::string id = "book.pdf|1234";
    struct Case {
        const char* data;
        int page;
        double zoom;
        bool spread;
        const char* tone;
    };
    // Bad values fall back one at a time and leave the rest of the record in force. Zoom is held
    // between 0.5 and 4, so 9 becomes 4 and 0.1 becomes 0.5, but -1 is no zoom at all and gives 1.
    // A page of 2.5, "4" or -2 gives page 1. Text in place of a number, a spread of 1 or an
    // unknown tone counts as absent, and so does an array where an object belongs; only a broken
    // or non-object top level, tested at the end, refuses the whole data.
    const Case cases[] = {
        {"", 1, 1, false, "paper"},
        {R"({})", 1, 1, false, "paper"},
        {R"({"progress":{"book.pdf|1234":{"page":5,"zoom":1.25}},"settings":{"spread":true,"tone":"night"}})",
         5, 1.25, true, "night"},
        // A whole number written with a point is still an integer to the page.
        {R"({"progress":{"book.pdf|1234":{"page":3.0,"zoom":9}}})", 3, 4, false, "paper"},
        {R"({"progress":{"book.pdf|1234":{"page":2.5,"zoom":0.1}}})", 1, 0.5, false, "paper"},
        {R"({"progress":{"book.pdf|1234":{"page":"4","zoom":"2"}},"settings":{"spread":1,"tone":"blue"}})",
         1, 1, false, "paper"},
        {R"({"progress":{"book.pdf|1234":{"page":-2,"zoom":-1}}})", 1, 1, false, "paper"},
        {R"({"progress":{"other.pdf|1234":{"page":5}}})", 1, 1, false, "paper"},
        {R"({"progress":[],"settings":[]})", 1, 1, false, "paper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const auto view = stored_view(c.data, id);
        ASSERT_TRUE(view);
        EXPECT_FALSE(view->fit_width);
        EXPECT_EQ(view->page, c.page);
        EXPECT_DOUBLE_EQ(view->zoom, c.zoom);
        EXPECT_EQ(view->spread, c.spread);
        EXPECT_EQ(view->tone, c.tone);
    }
    // Read at the stage's width: the page refits it, so the host has no place to give it.
    const auto fitted = stored_view(R"({"progress":{"book.pdf|1234":{"page":2,"fit":"width"}}})", id);
    // The record is still returned with the flag set, so it is for the caller to draw nothing.
    ASSERT_TRUE(fitted);
    EXPECT_TRUE(fitted->fit_width);
    // Data the page cannot read at all: it starts afresh and says so.
    EXPECT_FALSE(stored_view("[1,2]", id));
    EXPECT_FALSE(stored_view("{broken", id));
}

TEST(StageLook, IsTheStyleSheetsPaperTone) {
    const std::string css = read_file(VELLEAF_SOURCE_DIR "/web/styles.css");
    const auto look = stage_look("paper");
    ASSERT_TRUE(look);
    // Seven characters and the closing NUL fill the eight bytes exactly. The digits come out in
    // lower case with leading zeros, so the style sheet must write its colours the same way to be
    // found.
    const auto hex = [](std::uint32_t rgb) {
        char text[8];
        std::snprintf(text, sizeof text, "#%06x", rgb);
        return std::string(text);
    };
    EXPECT_NE(css.find("--paper-bg: " + hex(look->paper) + ";"), std::string::npos);
    EXPECT_NE(css.find("--paper-bg-deep: " + hex(look->deep) + ";"), std::string::npos);
    // The shadow and the gradient are searched for as literal text and not compared with the look,
    // so a change to them in the style sheet fails here, even one of spacing alone.
    EXPECT_NE(css.find("--shadow-page: 0 6px 24px rgba(90, 70, 40, 0.28), 0 2px 6px rgba(90, 70, 40, 0.18);"),
              std::string::npos);
    EXPECT_NE(css.find("radial-gradient(ellipse at center, var(--paper-bg) 55%, var(--paper-bg-deep) 100%)"),
              std::string::npos);
    // The other tones have no look, and callers must be ready for an empty result.
    EXPECT_FALSE(stage_look("sepia"));
    EXPECT_FALSE(stage_look("night"));
}

TEST(RenderProtocol, RequestsRoundTripAndOddOnesAreRefused) {
    // A width and height of zero ask for the page's box, with a scale of zero; otherwise the
    // request is for a picture of that size. The largest allowed side is itself accepted.
    for (const RenderRequest r : {RenderRequest{1, 0, 0, 0}, RenderRequest{7, 531, 752, 0.8932},
                                  RenderRequest{2, kMaxRenderSide, 1, 2.5}}) {
        const auto back = decode_render_request(encode_render_request(r));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->page, r.page);
        EXPECT_EQ(back->width, r.width);
        EXPECT_EQ(back->height, r.height);
        EXPECT_EQ(back->scale, r.scale);
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Encoding does not check its values, which lets the test send bad ones; the refusal happens
    // in decoding. A size with just one side zero is neither a box nor a picture request.
    for (const RenderRequest r :
         {RenderRequest{0, 0, 0, 0}, RenderRequest{1, 10, 0, 1}, RenderRequest{1, 0, 10, 1},
          RenderRequest{1, kMaxRenderSide + 1, 1, 1}, RenderRequest{1, 10000, 10000, 1},
          // The scale: none for a picture, one for a box, or a number that is not a scale.
          RenderRequest{1, 10, 10, 0}, RenderRequest{1, 0, 0, 1}, RenderRequest{1, 10, 10, -1},
          RenderRequest{1, 10, 10, nan}, RenderRequest{1, 10, 10, inf},
          RenderRequest{1, 10, 10, kMaxRenderSide * 2.0}}) {
        EXPECT_FALSE(decode_render_request(encode_render_request(r)));
    }
    // Without its first byte the message is too short, and must not be read as some other request.
    EXPECT_FALSE(decode_render_request(encode_render_request({1, 0, 0}).substr(1)));
}

/// Feeds `bytes` to a reader expecting the answer to `request`, `step` bytes at a time.
RenderReplyReader::State feed(RenderReplyReader& reader, const RenderRequest& request,
                              const std::string& bytes, std::size_t step) {
    // Sets the reader up for a new answer, which lets a test use one reader for several in a row.
    reader.expect(request);
    auto state = RenderReplyReader::State::More;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        // Pieces keep coming even after an answer is complete or refused, and only the last state
        // is returned. So Invalid must hold for the bytes that follow, and a finished box must
        // turn Invalid if another byte arrives. substr shortens the last piece by itself.
        state = reader.feed(std::string_view(bytes).substr(i, step));
    }
    return state;
}

TEST(RenderProtocol, RepliesAreReadInAnyPiecesAndCheckedAgainstTheAsk) {
    using State = RenderReplyReader::State;
    const std::string box = encode_box_reply(12, {595.5, 842});
    // Four bytes for each pixel: 3 by 2 makes 24.
    const std::string pixels(3 * 2 * 4, '\x7f');
    const std::string picture = encode_picture_header(3, 2) + pixels;
    // In steps of 1 the fields arrive split, steps of 5 may cut across them, and 1000 is far more
    // than the 24 bytes of pixels.
    for (std::size_t step : {1, 5, 1000}) {
        SCOPED_TRACE(step);
        RenderReplyReader reader;
        EXPECT_EQ(feed(reader, {3, 0, 0}, box, step), State::Box);
        EXPECT_EQ(reader.pages(), 12u);
        EXPECT_DOUBLE_EQ(reader.box().width, 595.5);
        EXPECT_EQ(feed(reader, {3, 3, 2}, picture, step), State::Picture);
        EXPECT_EQ(reader.take_pixels(), std::vector<unsigned char>(pixels.begin(), pixels.end()));
        // A reported failure is a proper answer, and is told apart from bytes that make no sense.
        EXPECT_EQ(feed(reader, {3, 3, 2}, encode_failure_reply(), step), State::Failed);
    }
    struct Bad {
        const char* name;
        RenderRequest asked;
        std::string bytes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The same bytes can be good or bad depending on what was asked: the picture here is the one
    // accepted above. The box that is not a number needs its own row because NaN compares false
    // with everything, so a test for "zero or less" would let it through.
    const Bad bad[] = {
        {"a picture of another size", {3, 4, 2}, picture},
        {"a picture when a box was asked for", {3, 0, 0}, picture},
        {"a box when a picture was asked for", {3, 3, 2}, box},
        {"bytes after the answer", {3, 0, 0}, box + "x"},
        {"an unknown answer", {3, 0, 0}, "VRZZ"},
        {"no pages", {3, 0, 0}, encode_box_reply(0, {595, 842})},
        {"a box of no size", {3, 0, 0}, encode_box_reply(2, {0, 842})},
        {"a box of no number", {3, 0, 0}, encode_box_reply(2, {nan, 842})},
        {"a box the size of a field", {3, 0, 0}, encode_box_reply(2, {1e12, 842})},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        RenderReplyReader reader;
        EXPECT_EQ(feed(reader, b.asked, b.bytes, 1), State::Invalid);
    }
    // A picture cut short is still awaited; the renderer's end then fails it.
    RenderReplyReader reader;
    // With 23 of the 24 pixel bytes the reader cannot know whether the last is late or lost, so it
    // goes on waiting.
    EXPECT_EQ(feed(reader, {3, 3, 2}, picture.substr(0, picture.size() - 1), 7), State::More);
}

} // namespace
} // namespace velleaf
