#include "page_files.h"
#include "shell.h"

#include <stdexcept>
#include <string>

namespace velleaf {
namespace {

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
    webkit_uri_scheme_response_set_content_type(response, std::string(page->content_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    answer_page_request(request);
}

} // namespace

void init_schemes(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, nullptr, nullptr);

    // Secure and CORS-enabled, so that module scripts and PDF.js's module worker load; a
    // scheme registered as local would refuse them.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

} // namespace velleaf
