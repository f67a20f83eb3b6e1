#include "external_uri.h"

#include "percent.h"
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

namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return text;
}

} // namespace

std::string without_mail_attachments(std::string_view uri) {
    const std::size_t query = uri.find('?');
    if (lower_ascii(std::string(uri.substr(0, 7))) != "mailto:" ||
        query == std::string_view::npos) {
        return std::string(uri);
    }
    std::string kept(uri.substr(0, query));
    bool first = true;
    char before = '?'; // The separator in front of the parameter at hand.
    std::string_view rest = uri.substr(query + 1);
    for (;;) {
        const std::size_t end = rest.find_first_of("&;");
        const std::string_view parameter = rest.substr(0, end);
        const std::string name =
            lower_ascii(percent_decode_lossy(parameter.substr(0, parameter.find('='))));
        // Matched anywhere in the name: some mail programs trim or loosely match it.
        if (!parameter.empty() && name.find("attach") == std::string::npos) {
            kept += first ? '?' : before;
            kept += parameter;
            first = false;
        }
        if (end == std::string_view::npos) {
            return kept;
        }
        before = rest[end];
        rest.remove_prefix(end + 1);
    }
}

} // namespace velleaf
