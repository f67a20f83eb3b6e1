#include "utf8.h"

#include <cstdint>

namespace velleaf {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Length of the well-formed sequence starting at `i`, or 0 when the bytes there are
/// ill-formed; `bad` then says how many bytes form the maximal ill-formed subpart.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    bad = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        lo = lead == 0xE0 ? 0xA0 : 0x80;
        hi = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            return 0;
        }
        const std::uint8_t c = byte(i + k);
        const std::uint8_t low = k == 1 ? lo : 0x80;
        const std::uint8_t high = k == 1 ? hi : 0xBF;
        if (c < low || c > high) {
            return 0;
        }
        bad = k + 1;
    }
    return need + 1;
}

/// `bytes` with its well-formed sequences kept and each maximal ill-formed subpart handed to
/// `replace`, which appends what stands for it.
template <typename Replace>
std::string replace_ill_formed(std::string_view bytes, Replace replace) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            replace(out, bytes.substr(i, bad));
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    return replace_ill_formed(bytes, [](std::string& out, std::string_view) {
        out += kReplacement;
    });
}

std::string escape_non_utf8(std::string_view bytes) {
    return replace_ill_formed(bytes, [](std::string& out, std::string_view ill_formed) {
        for (const char c : ill_formed) {
            // U+10FF00 + b in UTF-8: F4 8F, then BE or BF, then 80 + the low six bits.
            const auto b = static_cast<std::uint8_t>(c);
            out += '\xF4';
            out += '\x8F';
            out += static_cast<char>(0xBC + (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    });
}

std::string unescape_non_utf8(std::string_view text) {
    if (text.find("\xF4\x8F") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
        if (i + 3 < text.size() && at(i) == 0xF4 && at(i + 1) == 0x8F &&
            (at(i + 2) == 0xBE || at(i + 2) == 0xBF) && (at(i + 3) & 0xC0) == 0x80) {
            out += static_cast<char>(((at(i + 2) - 0xBC) << 6) | (at(i + 3) & 0x3F));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return is_valid_utf8(out) ? std::string(text) : out;
}

} // namespace velleaf
