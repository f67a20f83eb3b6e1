// Text drawn like the page's canvas draws it (page_like_text.h).
//
// Poppler draws a glyph from a cache of whole-pixel masks of unhinted outlines. The page's
// canvas (Skia, in both web engines) puts each glyph at a quarter of a pixel across and on a
// whole pixel down (an upright line's baseline is snapped), leaves the fonts a book embeds
// unhinted, and hints a font the system stands in with lightly (up and down only). Side by side,
// at a reading size, the difference is a pixel's shift of half the letters, which shows as the
// text trembling when the host's picture gives way to the page's.
//
// Poppler's library takes no say in how it draws text, so this program provides two of cairo's
// functions itself, which the library then calls instead of cairo's (this executable's symbols
// come first), and hands on to cairo's own:
// - a font face created from a font file (not from bytes in the book) asks for light hinting;
// - glyphs shown with a FreeType font on an upright line are filled as outlines, at places
//   snapped as the canvas snaps them.
// Anything else, and everything while printing (where text must stay text in the PDF), goes
// to cairo unchanged.

#include "page_like_text.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <cmath>
#include <dlfcn.h>
#include <vector>

namespace velleaf {
namespace {

bool like_page = false;

template <typename Fn>
Fn cairos(Fn, const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

/// Whether the device transform of `cr` keeps text upright: no rotation or skew (flips allowed).
bool upright(cairo_t* cr) {
    cairo_matrix_t ctm;
    cairo_matrix_t font;
    cairo_get_matrix(cr, &ctm);
    cairo_get_font_matrix(cr, &font);
    cairo_matrix_t device;
    cairo_matrix_multiply(&device, &font, &ctm);
    return device.xy == 0 && device.yx == 0;
}

/// `glyphs` moved to where the canvas puts them: a quarter pixel across, a whole one down.
std::vector<cairo_glyph_t> snapped(cairo_t* cr, const cairo_glyph_t* glyphs, int count) {
    std::vector<cairo_glyph_t> out(glyphs, glyphs + count);
    for (cairo_glyph_t& g : out) {
        cairo_user_to_device(cr, &g.x, &g.y);
        g.x = std::round(g.x * 4) / 4;
        g.y = std::round(g.y);
        cairo_device_to_user(cr, &g.x, &g.y);
    }
    return out;
}

} // namespace

void draw_text_like_page(bool on) {
    like_page = on;
}

} // namespace velleaf

extern "C" cairo_font_face_t* cairo_ft_font_face_create_for_ft_face(FT_Face face, int load_flags) {
    static const auto create = velleaf::cairos(&cairo_ft_font_face_create_for_ft_face,
                                               "cairo_ft_font_face_create_for_ft_face");
    const bool from_file = face && face->stream && face->stream->pathname.pointer;
    if (velleaf::like_page && from_file) {
        load_flags &= ~(FT_LOAD_NO_HINTING | FT_LOAD_TARGET_(15));
        load_flags |= FT_LOAD_TARGET_LIGHT;
    }
    return create(face, load_flags);
}

extern "C" void cairo_show_glyphs(cairo_t* cr, const cairo_glyph_t* glyphs, int num_glyphs) {
    static const auto show = velleaf::cairos(&cairo_show_glyphs, "cairo_show_glyphs");
    // A Type 3 font is drawn by the book's own operators, which need not make an outline.
    if (!velleaf::like_page || num_glyphs <= 0 ||
        cairo_font_face_get_type(cairo_get_font_face(cr)) != CAIRO_FONT_TYPE_FT) {
        show(cr, glyphs, num_glyphs);
        return;
    }
    const bool snap = velleaf::upright(cr);
    const auto placed = snap ? velleaf::snapped(cr, glyphs, num_glyphs) : std::vector<cairo_glyph_t>();
    // Showing glyphs leaves the path under construction alone; filling them must as well.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_glyph_path(cr, snap ? placed.data() : glyphs, num_glyphs);
    cairo_fill(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) {
        cairo_append_path(cr, path);
    }
    cairo_path_destroy(path);
}
