#include "content_type.h"
#include "local_file.h"
#include "page_files.h"
#include "shell.h"

#include <algorithm>
#include <libsoup/soup.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>

namespace velleaf {
namespace {

/// What the page may load and run: scripts, workers, fonts and images of its own origin
/// only, WebAssembly (PDF.js's image decoders are; a policy cannot say which bytes may be
/// compiled, and WebAssembly reaches nothing beyond its worker), and fetches of its own files
/// and of local-file URLs. No inline script, no eval, no plug-ins, no frames, no
/// forms: a script that got into the page cannot load more. Inline styles stay allowed, as
/// PDF.js may write font rules into the page; they run nothing and can fetch nothing.
constexpr const char* kPagePolicy =
    "default-src 'none'; "
    "script-src 'self' 'wasm-unsafe-eval'; "
    "worker-src 'self'; "
    "connect-src 'self' velleaf-file://local; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; "
    "img-src 'self' data: blob:; "
    "object-src 'none'; frame-src 'none'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'none'";

GInputStream* stream_of(std::string bytes) {
    auto* owned = new std::string(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    return stream;
}

void finish_error(WebKitURISchemeRequest* request, GQuark domain, int code,
                  const std::string& text) {
    GError* error = g_error_new_literal(domain, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void answer_page_request(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedPage> page;
    try {
        page = serve_page(packed_pages(), path ? path : "");
    } catch (const std::runtime_error& e) {
        finish_error(request, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, e.what());
        return;
    }
    if (!page) {
        finish_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                     std::string("no page file for ") + (path ? path : ""));
        return;
    }
    const auto size = static_cast<gint64>(page->bytes.size());
    GInputStream* stream = stream_of(std::move(page->bytes));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    const std::string type(page->content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // On every page file, so that PDF.js's worker, which takes the policy of its own script's
    // answer, is held to it as well as the page.
    soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// --- Local files -------------------------------------------------------------------------

/// One local-file answer: status, body, and the headers every answer carries, errors too,
/// so that the page's cross-origin fetch can read status, body and sizes.
struct FileAnswer {
    guint status;
    GInputStream* body; // Owned.
    gint64 length;      // As announced in Content-Length.
    std::string content_type = "text/plain; charset=utf-8";
    std::string content_range;
    gint64 body_length = -1; // When the body is shorter than the announced length.
};

void finish(WebKitURISchemeRequest* request, FileAnswer answer) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(
        answer.body, answer.body_length >= 0 ? answer.body_length : answer.length);
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
    soup_message_headers_append(headers, "Access-Control-Expose-Headers",
                                "Content-Length, Content-Range, Accept-Ranges");
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(answer.length).c_str());
    if (!answer.content_range.empty()) {
        soup_message_headers_append(headers, "Content-Range", answer.content_range.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(answer.body);
}

FileAnswer text_answer(guint status, std::string text) {
    const auto length = static_cast<gint64>(text.size());
    return {status, stream_of(std::move(text)), length, "text/plain; charset=utf-8", ""};
}

std::optional<ByteRange> requested_range(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
    return range ? parse_range_header(range) : std::nullopt;
}

/// Closes a descriptor unless a stream has taken it over.
struct OwnedFd {
    int fd;
    ~OwnedFd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() { return std::exchange(fd, -1); }
};

std::string read_head(int fd, std::uint64_t size) {
    std::string head(std::min<std::uint64_t>(kSignatureBytes, size), '\0');
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return head;
}

FileAnswer file_answer(WebKitURISchemeRequest* request, const std::string& path) {
    LocalFileOpening opening = open_local_file(path, shell().scope.key_of(path));
    if (opening.status != 0) {
        return text_answer(opening.status, opening.error);
    }
    OwnedFd fd{opening.fd};
    const std::uint64_t size = opening.size;
    std::string type(local_file_content_type(path, read_head(fd.fd, size)));
    if (size > kMaxLocalFileBytes) {
        // Announced by its length, which the page refuses, and not read.
        FileAnswer oversized = text_answer(200, "");
        oversized.length = static_cast<gint64>(size);
        oversized.body_length = 0;
        oversized.content_type = type;
        return oversized;
    }

    const auto range = requested_range(request);
    if (!range) {
        return {200, file_range_stream_new(fd.release(), 0, size), static_cast<gint64>(size),
                type, ""};
    }
    const auto span = resolve_range(*range, size);
    if (!span) {
        FileAnswer unsatisfiable = text_answer(416, "");
        unsatisfiable.content_range = "bytes */" + std::to_string(size);
        return unsatisfiable;
    }
    return {206, file_range_stream_new(fd.release(), span->start, span->length),
            static_cast<gint64>(span->length), type, span->content_range(size)};
}

/// Whether a local-file URL is on the one origin the page's URLs use: another host name
/// would otherwise reach the same files.
bool on_file_origin(const char* uri) {
    const std::string_view origin = kFileOrigin;
    return uri && std::string_view(uri).starts_with(origin) && uri[origin.size()] == '/';
}

/// The word a PDF's trailer begins with, sought by "?trailer".
constexpr std::string_view kTrailerWord = "startxref";

struct TrailerSearch {
    int fd;
    std::uint64_t size;
    std::optional<std::uint64_t> at;
};

/// "?trailer": where the file's last trailer begins, as {"at": offset} or {"at": null}. The
/// search reads up to the whole file, so it runs off the main loop.
void answer_trailer_request(WebKitURISchemeRequest* request, const std::string& path) {
    LocalFileOpening opening = open_local_file(path, shell().scope.key_of(path));
    if (opening.status != 0) {
        finish(request, text_answer(opening.status, opening.error));
        return;
    }
    if (opening.size > kMaxLocalFileBytes) {
        ::close(opening.fd);
        finish(request, text_answer(413, ""));
        return;
    }
    GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
        auto* asked = static_cast<WebKitURISchemeRequest*>(data);
        auto* search = static_cast<TrailerSearch*>(g_task_get_task_data(G_TASK(result)));
        const std::string at = search->at ? std::to_string(*search->at) : "null";
        FileAnswer answer = text_answer(200, "{\"at\":" + at + "}");
        answer.content_type = "application/json";
        finish(asked, std::move(answer));
        g_object_unref(asked);
    }, g_object_ref(request));
    g_task_set_task_data(task, new TrailerSearch{opening.fd, opening.size, std::nullopt},
                         [](gpointer data) {
                             auto* search = static_cast<TrailerSearch*>(data);
                             ::close(search->fd);
                             delete search;
                         });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* search = static_cast<TrailerSearch*>(data);
        search->at = find_last_in_file(search->fd, search->size, kTrailerWord);
        g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
}

void answer_file_request(WebKitURISchemeRequest* request) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The origin and the scope are checked before the file is touched.
    const auto path = on_file_origin(uri) ? admitted_local_path(raw ? raw : "", shell().scope)
                                          : std::nullopt;
    if (!path) {
        finish(request, text_answer(403, ""));
    } else if (std::string_view(uri).ends_with("?trailer")) {
        answer_trailer_request(request, *path);
    } else {
        finish(request, file_answer(request, *path));
    }
}

// Each scheme's callback forwards to its handler; every handler ends in one finish.
void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    answer_page_request(request);
}

void on_file_request(WebKitURISchemeRequest* request, gpointer) {
    answer_file_request(request);
}

} // namespace

void init_schemes(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, kFileScheme, on_file_request, nullptr, nullptr);

    // Secure and CORS-enabled, so that module scripts and PDF.js's module worker load and the
    // page may fetch local files; a scheme registered as local would refuse them.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {kPageScheme, kFileScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

} // namespace velleaf
