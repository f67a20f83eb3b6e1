// The first view of a book that has no kept view, drawn natively while the web view starts:
// `velleaf-render` draws the page in a process of its own (it gets the book as an open,
// read-only descriptor and nothing else), and the host lays it on the stage exactly where
// the page will put its own drawing of it (first_view.h). The picture then stands in as a
// kept view does, and fades into the page's own view when the page takes over.
//
// Whatever goes wrong (no renderer, a crash, a document it cannot open, a drawing that takes
// too long, a view the host cannot match) shows nothing early: the page opens the book as it
// always does.

#include "first_view.h"
#include "local_file.h"
#include "shell.h"
#include "utf8.h"

#include <cairo.h>
#include <cmath>
#include <memory>
#include <optional>

namespace velleaf {
namespace {

/// The renderer limits its own processor time (1.5 s; a page takes it a few hundred
/// milliseconds). Its picture is wanted until the page draws its own view, which ends it;
/// one that has not come by this time, busy machine or not, is not waited for any longer.
constexpr guint kRenderLimitMs = 6000;
constexpr gsize kReadChunk = 1 << 20;

struct FirstView {
    GSubprocess* renderer = nullptr;
    GCancellable* cancellable = nullptr;
    guint limit = 0;
    RenderReplyReader reader;
    RenderRequest asked;
    StoredView stored;
    std::optional<std::uint32_t> pages;
    PageBox box;
    /// The web view's frame, once it has been laid out.
    std::optional<StageFrame> frame;
    /// The picture asked for, and for which frame.
    std::optional<PagePlacement> drawing;
    StageFrame drawing_frame;
    gulong resize_handler = 0;
    GtkWidget* area = nullptr;
};

FirstView*& current() {
    static FirstView* instance = nullptr;
    return instance;
}

bool operator==(const StageFrame& a, const StageFrame& b) {
    return a.width == b.width && a.height == b.height && a.scale == b.scale;
}

/// Ends the attempt: the renderer is killed if still running, nothing more is shown.
void finish() {
    FirstView* f = std::exchange(current(), nullptr);
    if (!f) {
        return;
    }
    if (f->limit) {
        g_source_remove(f->limit);
    }
    if (f->cancellable) {
        g_cancellable_cancel(f->cancellable);
        g_object_unref(f->cancellable);
    }
    if (f->renderer) {
        g_subprocess_force_exit(f->renderer);
        g_object_unref(f->renderer);
    }
    if (f->area && f->resize_handler) {
        g_signal_handler_disconnect(f->area, f->resize_handler);
        g_object_remove_weak_pointer(G_OBJECT(f->area), reinterpret_cast<gpointer*>(&f->area));
    }
    delete f;
}

void ask(FirstView& f, const RenderRequest& request) {
    f.asked = request;
    f.reader.expect(request);
    const std::string bytes = encode_render_request(request);
    GOutputStream* in = g_subprocess_get_stdin_pipe(f.renderer);
    // Twelve bytes into an empty pipe: this never waits.
    if (!g_output_stream_write_all(in, bytes.data(), bytes.size(), nullptr, nullptr, nullptr)) {
        finish();
    }
}

/// Asks for the picture once both the page's box and the window's frame are known.
void ask_for_picture(FirstView& f) {
    if (!f.pages || !f.frame || f.drawing) {
        return;
    }
    StoredView shown = f.stored;
    shown.page = static_cast<int>(f.asked.page);
    const auto placed = place_first_view(*f.frame, f.box, static_cast<int>(*f.pages), shown);
    if (!placed || placed->page != shown.page) {
        finish();
        return;
    }
    f.drawing = placed;
    f.drawing_frame = *f.frame;
    ask(f, {f.asked.page, static_cast<std::uint32_t>(placed->pixel_width),
            static_cast<std::uint32_t>(placed->pixel_height), placed->scale * f.frame->scale});
}

/// The share of a blurred edge's shadow at `d` device pixels inside the edge (Gaussian).
double edge_cover(double d, double sigma) {
    return 0.5 * (1 + std::erf(d / (sigma * std::sqrt(2.0))));
}

void set_source(cairo_t* cr, std::uint32_t rgb, double alpha = 1) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                          (rgb & 255) / 255.0, alpha);
}

/// A box shadow of the rectangle (x, y, w, h) in device pixels: a blurred rectangle is the
/// product of its blurred edges across and down.
void paint_shadow(cairo_t* cr, int width, int height, double x, double y, double w, double h,
                  const StageLook::Shadow& shadow, double scale) {
    const double sigma = shadow.blur * scale / 2;
    y += shadow.offset_y * scale;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    const int stride = cairo_image_surface_get_stride(mask);
    unsigned char* bytes = cairo_image_surface_get_data(mask);
    std::vector<double> across(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) {
        const double c = i + 0.5;
        across[static_cast<std::size_t>(i)] =
            edge_cover(c - x, sigma) - edge_cover(c - (x + w), sigma);
    }
    for (int j = 0; j < height; ++j) {
        const double c = j + 0.5;
        const double down = edge_cover(c - y, sigma) - edge_cover(c - (y + h), sigma);
        unsigned char* row = bytes + static_cast<std::ptrdiff_t>(j) * stride;
        for (int i = 0; i < width; ++i) {
            row[i] = static_cast<unsigned char>(
                std::lround(255 * shadow.alpha * down * across[static_cast<std::size_t>(i)]));
        }
    }
    cairo_surface_mark_dirty(mask);
    set_source(cr, shadow.color);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_surface_destroy(mask);
}

/// The stage as the page draws it for `frame`, with the page's picture where the page puts it.
cairo_surface_t* compose(const StageFrame& frame, const PagePlacement& placed,
                         const StageLook& look, std::vector<unsigned char> pixels) {
    const int width = frame.width * frame.scale;
    const int height = frame.height * frame.scale;
    cairo_surface_t* stage = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(stage);
    // radial-gradient(ellipse at center, ...): the ellipse through the corners, its radii
    // the half sides times the square root of two.
    cairo_pattern_t* gradient = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    const auto stop = [&](double at, std::uint32_t rgb) {
        cairo_pattern_add_color_stop_rgb(gradient, at, ((rgb >> 16) & 255) / 255.0,
                                         ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
    };
    stop(0, look.paper);
    stop(0.55, look.paper);
    stop(1, look.deep);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, 1 / (width / 2.0 * M_SQRT2), 1 / (height / 2.0 * M_SQRT2));
    cairo_matrix_translate(&matrix, -width / 2.0, -height / 2.0);
    cairo_pattern_set_matrix(gradient, &matrix);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);

    // WebKit puts the page on whole pixels, rounding its centred place.
    const double x = std::floor(placed.x + 0.5) * frame.scale;
    const double y = std::floor(placed.y + 0.5) * frame.scale;
    const double w = placed.css_width * frame.scale;
    const double h = placed.css_height * frame.scale;
    // The shadow listed last lies lowest.
    paint_shadow(cr, width, height, x, y, w, h, look.shadows[1], frame.scale);
    paint_shadow(cr, width, height, x, y, w, h, look.shadows[0], frame.scale);

    cairo_surface_t* page = cairo_image_surface_create_for_data(
        pixels.data(), CAIRO_FORMAT_ARGB32, placed.pixel_width, placed.pixel_height,
        placed.pixel_width * 4);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // The page's canvas is shown at its CSS size, a pixel or so off its backing store's.
    cairo_scale(cr, w / placed.pixel_width, h / placed.pixel_height);
    cairo_set_source_surface(cr, page, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(page);
    cairo_destroy(cr);
    return stage;
}

void read_more(FirstView& f);

void on_read(GObject* stream, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) bytes =
        g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &error);
    FirstView* f = current();
    if (!f || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;
    }
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    if (!bytes || size == 0) {
        finish(); // The renderer ended or failed before answering.
        return;
    }
    switch (f->reader.feed(std::string_view(data, size))) {
    case RenderReplyReader::State::More:
        read_more(*f);
        return;
    case RenderReplyReader::State::Box:
        f->pages = std::nullopt;
        if (f->asked.page > f->reader.pages()) {
            // The page opens a book shorter than the stored page at its first page.
            if (f->asked.page == 1) {
                finish();
                return;
            }
            ask(*f, {1, 0, 0});
        } else {
            f->pages = f->reader.pages();
            f->box = f->reader.box();
            ask_for_picture(*f);
        }
        if (current() == f) {
            read_more(*f);
        }
        return;
    case RenderReplyReader::State::Picture: {
        if (!(*f->frame == f->drawing_frame)) {
            // The window changed size meanwhile: drawn again for the size it has now.
            f->drawing.reset();
            ask_for_picture(*f);
            if (current() == f) {
                read_more(*f);
            }
            return;
        }
        const auto look = stage_look(f->stored.tone);
        cairo_surface_t* picture =
            compose(*f->frame, *f->drawing, *look, f->reader.take_pixels());
        const ViewFrame frame{f->frame->width, f->frame->height, f->frame->scale};
        finish();
        show_early_picture(shell(), picture, frame, true);
        return;
    }
    case RenderReplyReader::State::Failed:
    case RenderReplyReader::State::Invalid:
        finish();
        return;
    }
}

void read_more(FirstView& f) {
    g_input_stream_read_bytes_async(g_subprocess_get_stdout_pipe(f.renderer), kReadChunk,
                                    G_PRIORITY_DEFAULT, f.cancellable, on_read, nullptr);
}

gboolean on_limit(gpointer) {
    if (FirstView* f = current()) {
        f->limit = 0;
        finish();
    }
    return G_SOURCE_REMOVE;
}

void on_resize(GtkDrawingArea* area, int width, int height, gpointer) {
    FirstView* f = current();
    if (!f) {
        return;
    }
    f->frame = StageFrame{width, height, gtk_widget_get_scale_factor(GTK_WIDGET(area))};
    ask_for_picture(*f);
}

} // namespace

/// The renderer beside this program (the build), else in the package's private folder.
std::string renderer_path() {
    if (const char* program = test_renderer_program()) {
        return program;
    }
    g_autofree char* self = g_file_read_link("/proc/self/exe", nullptr);
    if (self) {
        g_autofree char* dir = g_path_get_dirname(self);
        g_autofree char* beside = g_build_filename(dir, "velleaf-render", nullptr);
        if (g_file_test(beside, G_FILE_TEST_IS_EXECUTABLE)) {
            return beside;
        }
    }
    return VELLEAF_LIBEXECDIR "/velleaf-render";
}

void start_first_view(Shell&, const std::string& path, std::string_view data_text) {
    finish();
    const auto file = file_identity(path);
    if (!file) {
        return;
    }
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    const auto stored = stored_view(data_text, name + "|" + std::to_string(file->size));
    // A book read at its width is placed by a rule of the page's that is not drawn here.
    if (!stored || stored->fit_width || !stage_look(stored->tone)) {
        return;
    }
    // Not waiting on a FIFO named like a book, and only ever a regular file for the renderer.
    const int fd = open_regular_file(unescape_non_utf8(path));
    if (fd < 0) {
        return;
    }
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
        G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    // The renderer gets the book and nothing of this process's surroundings but the fonts'.
    g_subprocess_launcher_take_fd(launcher, fd, 3);
    g_subprocess_launcher_set_cwd(launcher, "/");
    const std::string program = renderer_path();
    const char* const argv[] = {program.c_str(), nullptr};
    GSubprocess* renderer = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
    if (!renderer) {
        return;
    }
    auto* f = new FirstView;
    current() = f;
    f->renderer = renderer;
    f->cancellable = g_cancellable_new();
    f->stored = *stored;
    f->limit = g_timeout_add(test_render_limit_ms().value_or(kRenderLimitMs), on_limit, nullptr);
    ask(*f, {static_cast<std::uint32_t>(stored->page), 0, 0});
    if (current() == f) {
        read_more(*f);
    }
}

void attach_first_view(Shell& s) {
    FirstView* f = current();
    if (!f || f->area) {
        return;
    }
    f->area = early_view_area(s);
    g_object_add_weak_pointer(G_OBJECT(f->area), reinterpret_cast<gpointer*>(&f->area));
    f->resize_handler = g_signal_connect(f->area, "resize", G_CALLBACK(on_resize), nullptr);
}

void stop_first_view(Shell&) {
    finish();
}

} // namespace velleaf
