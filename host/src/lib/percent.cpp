#include "percent.h"

#include "utf8.h"

namespace velleaf {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string percent_decode_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string percent_decode_lossy(std::string_view text) {
    return to_utf8_lossy(percent_decode_bytes(text));
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
    std::string bytes = percent_decode_bytes(text);
    if (!is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace velleaf
