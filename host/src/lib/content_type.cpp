#include "content_type.h"

#include <array>

// Content types for served files. This file depends on nothing but the standard library:
// the tables are plain data, so adding a type is adding a row.

namespace velleaf {
namespace {

struct Signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
};

// Only signatures that ordinary text does not start with: short printable ones ("BM", "MZ", "ID3")
// would misread a style sheet or a script as an image or a program.
// None of them yields "text/plain", which the page-file rule would have to pass over.
using namespace std::string_view_literals;
constexpr std::array kSignatures = {
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0, "\x89PNG\r\n\x1A\n"sv, "image/png"sv},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"sv},
    Signature{0, "OTTO"sv, "font/otf"sv},
    Signature{0, "PK\x03\x04"sv, "application/zip"sv},
    Signature{0, "\x1F\x8B\x08"sv, "application/gzip"sv},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"sv},
    Signature{4, "ftyp"sv, "video/mp4"sv},
    Signature{0, "\x1A\x45\xDF\xA3"sv, "video/webm"sv},
    Signature{0, "OggS"sv, "audio/ogg"sv},
};

struct Extension {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array kExtensions = {
    Extension{"css", "text/css"},
    Extension{"less", "text/css"},
    Extension{"sass", "text/css"},
    Extension{"styl", "text/css"},
    Extension{"csv", "text/csv"},
    Extension{"html", "text/html"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"js", "text/javascript"},
    Extension{"mjs", "text/javascript"},
    Extension{"json", "application/json"},
    Extension{"jsonld", "application/ld+json"},
    Extension{"mp4", "video/mp4"},
    Extension{"bin", "application/octet-stream"},
    Extension{"rtf", "application/rtf"},
    Extension{"svg", "image/svg+xml"},
    Extension{"txt", "text/plain"},
    // PDF.js's image decoders and colour-profile engine: the worker instantiates them.
    Extension{"wasm", "application/wasm"},
    Extension{"icc", "application/vnd.iccprofile"},
};

constexpr std::string_view kBytes = "application/octet-stream";

/// The part of the last path component after its last dot; nullopt when there is none.
std::optional<std::string_view> last_extension(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = base.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    return base.substr(dot + 1);
}

} // namespace

std::optional<std::string_view> type_by_signature(std::string_view head) {
    for (const Signature& s : kSignatures) {
        if (head.size() >= s.offset + s.magic.size() &&
            head.substr(s.offset, s.magic.size()) == s.magic) {
            return s.type;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> type_by_extension(std::string_view name) {
    const auto extension = last_extension(name);
    if (!extension) {
        return std::nullopt;
    }
    for (const Extension& e : kExtensions) {
        if (e.extension == *extension) {
            return e.type;
        }
    }
    return std::nullopt;
}

std::string_view page_content_type(std::string_view name, std::string_view head) {
    if (!name.ends_with(".svg")) {
        if (const auto sniffed = type_by_signature(head)) {
            return *sniffed;
        }
    }
    if (!last_extension(name)) {
        return kBytes;
    }
    return type_by_extension(name).value_or("text/html");
}

std::string_view local_file_content_type(std::string_view name, std::string_view head) {
    if (const auto sniffed = type_by_signature(head)) {
        return *sniffed;
    }
    return type_by_extension(name).value_or(kBytes);
}

} // namespace velleaf
