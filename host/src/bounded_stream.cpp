#include "shell.h"

#include <cerrno>
#include <unistd.h>

// WebKit reads a scheme's answer to the end of its stream whatever length it was told, so the
// stream itself stops where the answer does: at the range's end, and never past the limit.
// It reads with pread at its own offset, so the descriptor needs no seeking and nothing else
// moves it. A regular file is always readable, and the stream says so (it is pollable): WebKit
// reads it 8 KiB at a time, and an asynchronous read of a stream that cannot be polled is
// handed to GIO's thread pool, a thread hop for every 8 KiB. Read in place on the main loop,
// a book's first megabyte arrives in about half the time (40-50 ms rather than 80-110 here);
// each read is one short pread, so the loop is never held for long.

G_DECLARE_FINAL_TYPE(VelleafFileRangeStream, velleaf_file_range_stream, VELLEAF,
                     FILE_RANGE_STREAM, GInputStream)

struct _VelleafFileRangeStream {
    GInputStream parent_instance;
    int fd;
    guint64 offset;
    guint64 remaining;
};

static void range_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(VelleafFileRangeStream, velleaf_file_range_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, range_pollable_init))

static gssize range_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                         GError** error) {
    auto* self = VELLEAF_FILE_RANGE_STREAM(stream);
    if (self->remaining == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = ::pread(self->fd, buffer, MIN(count, self->remaining),
                                  static_cast<off_t>(self->offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int code = errno;
            g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code),
                                g_strerror(code));
            return -1;
        }
        self->offset += static_cast<guint64>(n);
        self->remaining = n == 0 ? 0 : self->remaining - static_cast<guint64>(n);
        return n;
    }
}

static gboolean range_is_readable(GPollableInputStream*) {
    return TRUE;
}

static GSource* range_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    // Never waits: the source is ready at once, as a memory stream's is.
    GSource* ready = g_timeout_source_new(0);
    GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
    g_source_unref(ready);
    return source;
}

static gssize range_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                                     GError** error) {
    return range_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

static void range_pollable_init(GPollableInputStreamInterface* iface) {
    iface->is_readable = range_is_readable;
    iface->create_source = range_create_source;
    iface->read_nonblocking = range_read_nonblocking;
}

static gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = VELLEAF_FILE_RANGE_STREAM(stream);
    if (self->fd >= 0) {
        ::close(self->fd);
        self->fd = -1;
    }
    return TRUE;
}

static void range_finalize(GObject* object) {
    range_close(G_INPUT_STREAM(object), nullptr, nullptr);
    G_OBJECT_CLASS(velleaf_file_range_stream_parent_class)->finalize(object);
}

static void velleaf_file_range_stream_class_init(VelleafFileRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = range_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = range_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = range_close;
}

static void velleaf_file_range_stream_init(VelleafFileRangeStream* self) {
    self->fd = -1;
}

namespace velleaf {

GInputStream* file_range_stream_new(int fd, guint64 offset, guint64 length) {
    auto* self =
        VELLEAF_FILE_RANGE_STREAM(g_object_new(velleaf_file_range_stream_get_type(), nullptr));
    self->fd = fd;
    self->offset = offset;
    self->remaining = MIN(length, kMaxLocalFileBytes);
    return G_INPUT_STREAM(self);
}

} // namespace velleaf
