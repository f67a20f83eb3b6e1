#include "shell.h"

// WebKit reads a scheme's answer to the end of its stream whatever length it was told, so a
// byte-range answer needs a stream that itself stops where the range does.

G_DECLARE_FINAL_TYPE(VelleafBoundedStream, velleaf_bounded_stream, VELLEAF, BOUNDED_STREAM,
                     GInputStream)

struct _VelleafBoundedStream {
    GInputStream parent_instance;
    GInputStream* base;
    guint64 remaining;
};

G_DEFINE_TYPE(VelleafBoundedStream, velleaf_bounded_stream, G_TYPE_INPUT_STREAM)

static gssize bounded_read(GInputStream* stream, void* buffer, gsize count,
                           GCancellable* cancellable, GError** error) {
    auto* self = VELLEAF_BOUNDED_STREAM(stream);
    if (self->remaining == 0) {
        return 0;
    }
    const gssize n =
        g_input_stream_read(self->base, buffer, MIN(count, self->remaining), cancellable, error);
    if (n > 0) {
        self->remaining -= static_cast<guint64>(n);
    }
    return n;
}

static gboolean bounded_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
    // A stream disposed before it was closed is closed by the parent's dispose, after ours
    // has already let go of the base stream.
    GInputStream* base = VELLEAF_BOUNDED_STREAM(stream)->base;
    return base ? g_input_stream_close(base, cancellable, error) : TRUE;
}

static void bounded_dispose(GObject* object) {
    g_clear_object(&VELLEAF_BOUNDED_STREAM(object)->base);
    G_OBJECT_CLASS(velleaf_bounded_stream_parent_class)->dispose(object);
}

static void velleaf_bounded_stream_class_init(VelleafBoundedStreamClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = bounded_dispose;
    G_INPUT_STREAM_CLASS(klass)->read_fn = bounded_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = bounded_close;
}

static void velleaf_bounded_stream_init(VelleafBoundedStream*) {}

namespace velleaf {

GInputStream* bounded_input_stream_new(GInputStream* base, guint64 length) {
    auto* self = VELLEAF_BOUNDED_STREAM(g_object_new(velleaf_bounded_stream_get_type(), nullptr));
    self->base = G_INPUT_STREAM(g_object_ref(base));
    self->remaining = length;
    return G_INPUT_STREAM(self);
}

} // namespace velleaf
