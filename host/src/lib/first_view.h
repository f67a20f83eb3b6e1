#pragma once

// The first view of a book opened for the first time, drawn natively while the web view
// starts: where the page will put the book's page for a given window (the page's own fit
// rule, computed here the same way), what the reading data says about that view, and the
// little protocol spoken with `velleaf-render`, the separate process that draws the page.
//
// The renderer reads outside input (the PDF) with a PDF library, so the host trusts nothing
// it answers: every reply is checked here before it is used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velleaf {

/// A page's size in PDF points, as shown (its own rotation applied).
struct PageBox {
    double width = 0;
    double height = 0;
};

/// What the reading data decides about a book's first view.
struct StoredView {
    /// The stored page; the page opens at 1 instead when the book has fewer pages.
    int page = 1;
    double zoom = 1;
    bool spread = false;
    /// "paper", "sepia" or "night".
    std::string tone = "paper";
    /// The book is read fitted to the stage's width, which the page refits by itself.
    bool fit_width = false;
};

/// The view the reading data `data_text` stores for the document `doc_id` (the file's name,
/// "|" and its size), read as the page reads it: anything out of range falls back to the
/// page's default. An empty text is a data file not written yet. nullopt when the text is not
/// a JSON object: the page then starts afresh, after saying so.
std::optional<StoredView> stored_view(std::string_view data_text, const std::string& doc_id);

/// The page the page will show of a book with `pages` pages: the stored one when the book has
/// it, else the first.
int first_page(const StoredView& view, int pages);

/// The stage's size in CSS pixels and the screen's device pixels per CSS pixel.
struct StageFrame {
    int width = 0;
    int height = 0;
    int scale = 1;
};

/// Where and how large the page's view is drawn.
struct PagePlacement {
    int page = 1;          ///< The page shown.
    int pixel_width = 0;   ///< The canvas, in device pixels.
    int pixel_height = 0;
    int css_width = 0;     ///< Its size on the stage, in CSS pixels.
    int css_height = 0;
    double x = 0;          ///< Its top-left corner on the stage, in CSS pixels.
    double y = 0;
    double scale = 0;      ///< CSS pixels per PDF point.
};

/// The page's rule for its first view of the page `view` opens at (box `box`, which the fit
/// is computed for, as the page fits the page it shows) in a book of `pages` pages: fitted
/// inside the stage less its margin, one or two columns wide, times the zoom, centred.
/// nullopt for a view the host cannot draw as the page does: a spread of two pages, or a view
/// larger than the stage (which scrolls).
std::optional<PagePlacement> place_first_view(const StageFrame& frame, const PageBox& box,
                                              int pages, const StoredView& view);

/// How the stage around the page looks in a tone, as the page's style sheet draws it: a radial
/// gradient from the middle (`paper` up to 55 % of the way to the corners) out to `deep`, and
/// the page's two shadows. Colours are 0xRRGGBB.
struct StageLook {
    std::uint32_t paper = 0;
    std::uint32_t deep = 0;
    struct Shadow {
        double offset_y = 0;
        double blur = 0;
        std::uint32_t color = 0;
        double alpha = 0;
    };
    Shadow shadows[2];
};

/// The look of the stage in `tone`; nullopt for a tone the host does not draw (it recolours
/// the page, which only the page does).
std::optional<StageLook> stage_look(std::string_view tone);

/// The page the view holding `page` starts at: in a spread the cover stands alone, then 2-3,
/// 4-5, and so on.
int view_start(int page, bool spread);

// ---- The renderer's protocol ----
//
// The host writes requests to the renderer's standard input, each 20 bytes: the page, and a
// pixel width and height (three 32-bit unsigned integers in the machine's order), then the
// scale in device pixels per point (a double). A size of 0 x 0 (and a scale of 0) asks for
// the document's page count and the page's box; any other size asks for the page drawn at
// that scale from its top-left corner, cut to that size, as the page's canvas cuts its own
// drawing to whole pixels. The renderer answers each on its standard output:
//   box:     "VRBX", pages (u32), width and height in points (two doubles)
//   picture: "VRPX", width and height (u32 each), then width x height pixels of 4 bytes
//            (cairo's premultiplied ARGB32, rows without padding)
//   failure: "VRNO" and nothing else (the document cannot be opened, the page drawn).
// End of input ends the renderer.

inline constexpr std::size_t kRenderRequestSize = 20;
/// The largest picture asked for or accepted, in pixels a side and in all.
inline constexpr std::uint32_t kMaxRenderSide = 16384;
inline constexpr std::uint64_t kMaxRenderPixels = 8192ull * 8192ull;

struct RenderRequest {
    std::uint32_t page = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Device pixels per point; 0 for a box.
    double scale = 0;
    bool asks_box() const { return width == 0 && height == 0; }
};

std::string encode_render_request(const RenderRequest& request);
/// The request in `bytes` (exactly kRenderRequestSize of them), or nullopt when it is not
/// one: page 0, one side 0 and not the other, a picture larger than the limits, or a scale
/// that is not a positive finite number for a picture (or not 0 for a box).
std::optional<RenderRequest> decode_render_request(std::string_view bytes);

std::string encode_box_reply(std::uint32_t pages, const PageBox& box);
std::string encode_picture_header(std::uint32_t width, std::uint32_t height);
std::string encode_failure_reply();

/// Reads the renderer's answers from the bytes as they arrive.
class RenderReplyReader {
  public:
    enum class State { More, Box, Picture, Failed, Invalid };

    /// Takes more bytes; `expected` is the picture size asked for (0 x 0 while a box is).
    /// Returns More until a whole answer is in, then what it was; an answer that is not what
    /// was asked for, or malformed, is Invalid. Bytes past a whole answer are Invalid too.
    State feed(std::string_view bytes);

    /// Starts reading the answer to `request`.
    void expect(const RenderRequest& request);

    std::uint32_t pages() const { return pages_; }
    const PageBox& box() const { return box_; }
    /// The picture's pixels once State::Picture has been returned; taken away.
    std::vector<unsigned char> take_pixels() { return std::move(pixels_); }

  private:
    RenderRequest request_;
    std::string head_;
    std::vector<unsigned char> pixels_;
    std::size_t filled_ = 0;
    std::uint32_t pages_ = 0;
    PageBox box_;
    State state_ = State::More;
};

} // namespace velleaf
