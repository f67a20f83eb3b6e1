#include "external_uri.h"

#include "url.h"

#include <algorithm>

namespace velleaf {

bool is_external_uri(std::string_view uri) {
    // The URL parser would strip or encode these; the handler must get exactly what was checked.
    const bool clean = std::none_of(uri.begin(), uri.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
    if (uri.empty() || !clean) {
        return false;
    }
    const auto url = parse_url(uri);
    if (!url) {
        return false;
    }
    if (url->scheme == "http" || url->scheme == "https") {
        return url->host && !url->host->empty();
    }
    return url->scheme == "mailto" && url->opaque_path && !url->opaque_path->empty();
}

} // namespace velleaf
