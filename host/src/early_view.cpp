// The early view: a picture painted natively over the web view while it starts behind it (the
// kept view of a reopened book, or a first opening's view drawn by first_view.cpp); and the
// keeping of those views. The page says when it has drawn the same view itself, and the
// picture goes without a change on screen (a first view's, drawn by another renderer, with a
// short cross-fade). Keys pressed meanwhile are held and handed to the page then.

#include "early_keys.h"
#include "shell.h"

#include <cairo.h>
#include <memory>
#include <stdexcept>

namespace velleaf {
namespace {

/// A page that has not drawn its view by then will not soon: the picture gives way.
constexpr guint kHandOverLimitMs = 10000;

/// A first view's picture is another renderer's drawing: it fades into the page's own
/// instead of giving way at once, quickly enough not to hold the reader up.
constexpr gint64 kCrossFadeUs = 120'000;

struct EarlyView {
    /// The area the picture is painted in; it owns the picture (kPictureKey).
    GtkWidget* area = nullptr;
    ViewFrame frame;
    guint limit = 0;
    /// The picture fades out when it gives way to the page.
    bool cross_fade = false;

    /// Keys held while the picture stands in for the page, until the page takes them.
    nlohmann::json keys = nlohmann::json::array();
    bool holding_keys = false;
};

constexpr const char* kPictureKey = "velleaf-picture";

EarlyView& early() {
    static EarlyView instance;
    return instance;
}

const std::string& build_id() {
    static const std::string id = reader_build_id(packed_pages());
    return id;
}

gboolean fade_step(GtkWidget* area, GdkFrameClock* clock, gpointer start) {
    const gint64 elapsed = gdk_frame_clock_get_frame_time(clock) - *static_cast<gint64*>(start);
    if (elapsed < kCrossFadeUs) {
        gtk_widget_set_opacity(area, 1.0 - static_cast<double>(elapsed) / kCrossFadeUs);
        return G_SOURCE_CONTINUE;
    }
    gtk_overlay_remove_overlay(shell().overlay, area);
    return G_SOURCE_REMOVE;
}

/// Whether the desktop wants motion (WebKit tells the page the same for reduced motion).
bool animations_enabled() {
    gboolean enabled = TRUE;
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &enabled, nullptr);
    return enabled;
}

/// Takes the picture away, fading it out when `fade` and it is a first view's; keys still
/// held go to the page when it asks for them.
void end_early_view(Shell& s, bool fade = false) {
    EarlyView& e = early();
    if (e.limit) {
        g_source_remove(e.limit);
        e.limit = 0;
    }
    GtkWidget* area = std::exchange(e.area, nullptr);
    if (!area) {
        return;
    }
    const bool shown = g_object_get_data(G_OBJECT(area), kPictureKey) != nullptr;
    if (fade && shown && e.cross_fade && animations_enabled()) {
        // No longer the early view: it goes once faded, with the picture it owns.
        auto* start = new gint64(g_get_monotonic_time());
        if (GdkFrameClock* clock = gtk_widget_get_frame_clock(area)) {
            *start = gdk_frame_clock_get_frame_time(clock);
        }
        gtk_widget_add_tick_callback(area, fade_step, start,
                                     [](gpointer p) { delete static_cast<gint64*>(p); });
        return;
    }
    gtk_overlay_remove_overlay(s.overlay, area);
}

gboolean on_hand_over_limit(gpointer) {
    early().limit = 0;
    end_early_view(shell());
    return G_SOURCE_REMOVE;
}

/// Paints the picture only into the frame it was taken in: a window the window manager
/// made another size, or a screen of another scale, would show it stretched, so it goes.
void draw_picture(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer) {
    EarlyView& e = early();
    auto* picture = static_cast<cairo_surface_t*>(
        g_object_get_data(G_OBJECT(area), kPictureKey));
    if (!picture) {
        return;
    }
    if (GTK_WIDGET(area) == e.area) {
        const ViewFrame now{width, height, gtk_widget_get_scale_factor(e.area)};
        if (now != e.frame) {
            g_idle_add_once([](gpointer) { end_early_view(shell()); }, nullptr);
            return;
        }
    }
    cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(picture),
                static_cast<double>(height) / cairo_image_surface_get_height(picture));
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
}

gboolean on_key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                        gpointer) {
    EarlyView& e = early();
    if (!e.holding_keys) {
        return FALSE;
    }
    const char* name = gdk_keyval_name(keyval);
    char typed[8] = {};
    if (const gunichar c = gdk_keyval_to_unicode(keyval)) {
        g_unichar_to_utf8(c, typed);
    }
    if (auto key = dom_key_name(name ? name : "", typed)) {
        e.keys.push_back(early_key(std::move(*key), state & GDK_CONTROL_MASK,
                                   state & GDK_ALT_MASK, state & GDK_SHIFT_MASK));
    }
    return TRUE; // Nothing behind the picture could act on it yet.
}

/// A kept view waiting to be written, off the main loop.
struct Keeping {
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    int stride = 0;
    ViewSnapshot snapshot;
    std::function<void(std::string)> reply;
};

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void encode_and_keep(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* k = static_cast<Keeping*>(data);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        k->pixels.data(), CAIRO_FORMAT_ARGB32, k->width, k->height, k->stride);
    std::string png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png, &png);
    cairo_surface_destroy(surface);
    try {
        if (status != CAIRO_STATUS_SUCCESS) {
            throw std::runtime_error(cairo_status_to_string(status));
        }
        shell().snapshots.keep(k->snapshot, png);
        g_task_return_boolean(task, TRUE);
    } catch (const std::exception& error) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", error.what());
    }
}

void on_kept(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Keeping> k(static_cast<Keeping*>(data));
    g_autoptr(GError) error = nullptr;
    if (g_task_propagate_boolean(G_TASK(result), &error)) {
        k->reply(reply_value(nullptr));
    } else {
        k->reply(reply_error(error->message));
    }
}

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Keeping> k(static_cast<Keeping*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkTexture) texture =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!texture) {
        k->reply(reply_error(std::string("view not kept: ") + error->message));
        return;
    }
    // Copied here, where the texture lives; compressed and written on a worker thread.
    k->width = gdk_texture_get_width(texture);
    k->height = gdk_texture_get_height(texture);
    k->stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, k->width);
    k->pixels.resize(static_cast<std::size_t>(k->stride) * k->height);
    gdk_texture_download(texture, k->pixels.data(), k->stride);
    GTask* task = g_task_new(nullptr, nullptr, on_kept, k.get());
    g_task_set_task_data(task, k.release(), nullptr);
    g_task_run_in_thread(task, encode_and_keep);
    g_object_unref(task);
}

/// Keeps a picture of what the web view shows now as the view of the book the page names.
void keep_view(Shell& s, const SnapshotAsk& ask, std::function<void(std::string)> reply) {
    auto* k = new Keeping;
    GtkWidget* view = GTK_WIDGET(s.view);
    k->snapshot = {ask.path, ask.file,
                   {gtk_widget_get_width(view), gtk_widget_get_height(view),
                    gtk_widget_get_scale_factor(view)},
                   build_id(), ask.fields};
    k->reply = std::move(reply);
    webkit_web_view_get_snapshot(s.view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, k);
}

} // namespace

void init_early_view(Shell& s) {
    s.overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(s.overlay, GTK_WIDGET(s.view));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(s.window), keys);
}

GtkWidget* early_view_area(Shell& s) {
    EarlyView& e = early();
    if (!e.area) {
        e.area = gtk_drawing_area_new();
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(e.area), draw_picture, nullptr, nullptr);
        gtk_widget_set_can_target(e.area, FALSE);
        gtk_widget_set_focusable(e.area, FALSE);
        gtk_overlay_add_overlay(s.overlay, e.area);
    }
    return e.area;
}

void show_early_picture(Shell& s, cairo_surface_t* picture, const ViewFrame& frame,
                        bool cross_fade) {
    EarlyView& e = early();
    GtkWidget* area = early_view_area(s);
    g_object_set_data_full(G_OBJECT(area), kPictureKey, picture,
                           reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
    e.frame = frame;
    e.cross_fade = cross_fade;
    e.holding_keys = true;
    if (!e.limit) {
        e.limit = g_timeout_add(kHandOverLimitMs, on_hand_over_limit, nullptr);
    }
    gtk_widget_queue_draw(area);
}

std::optional<SnapshotStore::Found> kept_view(Shell& s, const std::string& path,
                                              std::string_view data_text) {
    return s.snapshots.find(path, build_id(), data_text);
}

void show_early_view(Shell& s, const SnapshotStore::Found& kept) {
    cairo_surface_t* picture = cairo_image_surface_create_from_png(kept.picture.c_str());
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(picture);
        return;
    }
    show_early_picture(s, picture, kept.snapshot.frame, false);
}

bool answer_early_view(Shell& s, const InvokeCall& call, std::function<void(std::string)> reply) {
    if (call.command == "view_ready") {
        stop_first_view(s);
        end_early_view(s, true);
        EarlyView& e = early();
        e.holding_keys = false;
        reply(reply_value(std::exchange(e.keys, nlohmann::json::array())));
        return true;
    }
    if (call.command == "save_view_snapshot") {
        auto ask = check_snapshot_ask(call.args, commands(s));
        if (const auto* error = std::get_if<std::string>(&ask)) {
            reply(reply_error(*error));
        } else {
            keep_view(s, std::get<SnapshotAsk>(ask), std::move(reply));
        }
        return true;
    }
    return false;
}

} // namespace velleaf
