#include "url.h"

#include "percent.h"
#include "utf8.h"

#include <array>
#include <cstdio>
#include <utility>

// A WHATWG basic URL parser, without a base URL and without state overrides: exactly the
// states an absolute URL given on a command line goes through. It works on UTF-8 bytes;
// every byte of a non-ASCII character falls into the percent-encode sets, as the
// character does.

namespace velleaf {
namespace {

constexpr int kEof = -1;

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_hex(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int lower(int c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
int hex_value(int c) {
    return is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
}

bool in_c0_control_set(unsigned char c) {
    return c < 0x20 || c > 0x7E;
}
bool in_path_set(unsigned char c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '?' || c == '`' || c == '{' || c == '}';
}

void percent_encode(std::string& out, unsigned char c, bool (*in_set)(unsigned char)) {
    if (!in_set(c)) {
        out += static_cast<char>(c);
        return;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

bool is_forbidden_host_byte(unsigned char c) {
    constexpr std::string_view forbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
    return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain_byte(unsigned char c) {
    return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

bool is_windows_drive_letter(std::string_view s, bool normalized) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

bool is_double_dot(std::string_view s) {
    if (s.size() == 2) {
        return s == "..";
    }
    std::string l;
    for (char c : s) {
        l += static_cast<char>(lower(c));
    }
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// --- IPv4 -------------------------------------------------------------------------------

/// One dotted part of an IPv4 address in decimal, octal ("0...") or hex ("0x..."); values
/// past 2^32 are held at 2^32 + 1, which every caller rejects.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : s) {
        const bool ok = radix == 16   ? is_hex(c)
                        : radix == 10 ? is_digit(c)
                                      : (c >= '0' && c <= '7');
        if (!ok) {
            return std::nullopt;
        }
        value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) +
                                            static_cast<std::uint64_t>(hex_value(c)),
                                        (1ull << 32) + 1);
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x' &&
           last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::optional<std::string> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto n = ipv4_number(part);
        if (!n) {
            return std::nullopt;
        }
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// --- IPv6 -------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) {
        return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof;
    };
    if (at(p) == ':') {
        if (at(p + 1) != ':') {
            return std::nullopt;
        }
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) {
            return std::nullopt;
        }
        if (at(p) == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0 || piece > 6) {
                return std::nullopt;
            }
            p -= length;
            int seen = 0;
            while (at(p) != kEof) {
                if (seen > 0) {
                    if (at(p) != '.' || seen >= 4) {
                        return std::nullopt;
                    }
                    ++p;
                }
                if (!is_digit(at(p))) {
                    return std::nullopt;
                }
                std::optional<unsigned> part;
                while (is_digit(at(p))) {
                    const unsigned digit = static_cast<unsigned>(at(p) - '0');
                    if (!part) {
                        part = digit;
                    } else if (*part == 0) {
                        return std::nullopt;
                    } else {
                        part = *part * 10 + digit;
                    }
                    if (*part > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
                ++seen;
                if (seen == 2 || seen == 4) {
                    ++piece;
                }
            }
            if (seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == kEof) {
                return std::nullopt;
            }
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces becomes "::".
    std::size_t best = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && a[j] == 0) {
            ++j;
        }
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        char piece[8];
        std::snprintf(piece, sizeof piece, "%x", a[i]);
        out += piece;
        if (i != 7) {
            out += ':';
        }
    }
    return out;
}

// --- Hosts ------------------------------------------------------------------------------

std::optional<std::string> parse_host(std::string_view input, bool opaque) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) {
            return std::nullopt;
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::nullopt;
        }
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (opaque) {
        std::string out;
        for (unsigned char c : input) {
            if (is_forbidden_host_byte(c)) {
                return std::nullopt;
            }
            percent_encode(out, c, in_c0_control_set);
        }
        return out;
    }
    std::string domain = to_utf8_lossy(percent_decode_bytes(input));
    for (char& c : domain) {
        c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    }
    if (domain.empty()) {
        return std::nullopt;
    }
    for (unsigned char c : domain) {
        if (is_forbidden_domain_byte(c)) {
            return std::nullopt;
        }
    }
    if (ends_in_number(domain)) {
        return parse_ipv4(domain);
    }
    return domain;
}

// --- The state machine ------------------------------------------------------------------

enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

std::string prepare(std::string_view input) {
    // Leading and trailing C0 controls and spaces go, then every tab and newline.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
        input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
        input.remove_suffix(1);
    }
    std::string out;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

class Parser {
  public:
    explicit Parser(std::string input) : in_(std::move(input)) {}

    std::optional<Url> run() {
        // As the standard runs it: a state may step the pointer back, so the end of the
        // input is reached only when a step leaves the pointer on it.
        for (;; ++p_) {
            if (!step(at(p_))) {
                return std::nullopt;
            }
            if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) {
                return url_;
            }
        }
    }

  private:
    int at(std::ptrdiff_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < in_.size()
                   ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
                   : kEof;
    }
    bool remaining_starts_with(char c) const { return at(p_ + 1) == c; }
    bool special() const { return is_special(url_.scheme); }
    bool path_end(int c) const {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }

    bool step(int c) {
        switch (state_) {
        case State::SchemeStart:
            if (!is_alpha(c)) {
                return false; // No scheme, and there is no base to resolve against.
            }
            buffer_ += static_cast<char>(lower(c));
            state_ = State::Scheme;
            return true;
        case State::Scheme:
            return scheme(c);
        case State::SpecialAuthoritySlashes:
            state_ = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining_starts_with('/')) {
                ++p_;
            } else {
                --p_;
            }
            return true;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state_ = State::Authority;
                --p_;
            }
            return true;
        case State::PathOrAuthority:
            if (c == '/') {
                state_ = State::Authority;
            } else {
                state_ = State::Path;
                --p_;
            }
            return true;
        case State::Authority:
            return authority(c);
        case State::Host:
            return host(c);
        case State::Port:
            return port(c);
        case State::File:
            url_.scheme = "file";
            url_.host = "";
            if (c == '/' || c == '\\') {
                state_ = State::FileSlash;
            } else {
                state_ = State::Path;
                --p_;
            }
            return true;
        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state_ = State::FileHost;
            } else {
                state_ = State::Path;
                --p_;
            }
            return true;
        case State::FileHost:
            return file_host(c);
        case State::PathStart:
            return path_start(c);
        case State::Path:
            path(c);
            return true;
        case State::OpaquePath:
            if (c == '?') {
                state_ = State::Query;
            } else if (c == '#') {
                state_ = State::Fragment;
            } else if (c != kEof) {
                percent_encode(*url_.opaque_path, static_cast<unsigned char>(c), in_c0_control_set);
            }
            return true;
        case State::Query:
            if (c == '#') {
                state_ = State::Fragment;
            }
            return true;
        case State::Fragment:
            return true;
        }
        return false;
    }

    bool scheme(int c) {
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_ += static_cast<char>(lower(c));
            return true;
        }
        if (c != ':') {
            return false;
        }
        url_.scheme = std::exchange(buffer_, "");
        if (url_.scheme == "file") {
            state_ = State::File;
        } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++p_;
        } else {
            url_.opaque_path = "";
            state_ = State::OpaquePath;
        }
        return true;
    }

    bool authority(int c) {
        if (c == '@') {
            // Credentials are not kept: nothing downstream reads them.
            at_sign_seen_ = true;
            buffer_.clear();
            return true;
        }
        if (path_end(c)) {
            if (at_sign_seen_ && buffer_.empty()) {
                return false;
            }
            p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::Host;
            return true;
        }
        buffer_ += static_cast<char>(c);
        return true;
    }

    bool host(int c) {
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) {
                return false;
            }
            url_.host = parse_host(std::exchange(buffer_, ""), !special());
            state_ = State::Port;
            return url_.host.has_value();
        }
        if (path_end(c)) {
            --p_;
            if (special() && buffer_.empty()) {
                return false;
            }
            url_.host = parse_host(std::exchange(buffer_, ""), !special());
            state_ = State::PathStart;
            return url_.host.has_value();
        }
        if (c == '[') {
            inside_brackets_ = true;
        } else if (c == ']') {
            inside_brackets_ = false;
        }
        buffer_ += static_cast<char>(c);
        return true;
    }

    bool port(int c) {
        if (is_digit(c)) {
            buffer_ += static_cast<char>(c);
            return true;
        }
        if (!path_end(c)) {
            return false;
        }
        if (!buffer_.empty()) {
            unsigned long value = 0;
            for (char d : buffer_) {
                value = value * 10 + static_cast<unsigned long>(d - '0');
                if (value > 65535) {
                    return false;
                }
            }
            const auto port = static_cast<std::uint16_t>(value);
            url_.port = port == default_port(url_.scheme) ? std::nullopt : std::optional(port);
            buffer_.clear();
        }
        state_ = State::PathStart;
        --p_;
        return true;
    }

    bool file_host(int c) {
        if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
            buffer_ += static_cast<char>(c);
            return true;
        }
        --p_;
        if (is_windows_drive_letter(buffer_, false)) {
            // The drive stays in the buffer and becomes the first path segment.
            state_ = State::Path;
            return true;
        }
        if (buffer_.empty()) {
            url_.host = "";
        } else {
            auto parsed = parse_host(std::exchange(buffer_, ""), false);
            if (!parsed) {
                return false;
            }
            url_.host = *parsed == "localhost" ? "" : *parsed;
        }
        state_ = State::PathStart;
        return true;
    }

    bool path_start(int c) {
        if (special()) {
            state_ = State::Path;
            if (c != '/' && c != '\\') {
                --p_;
            }
        } else if (c == '?') {
            state_ = State::Query;
        } else if (c == '#') {
            state_ = State::Fragment;
        } else if (c != kEof) {
            state_ = State::Path;
            if (c != '/') {
                --p_;
            }
        }
        return true;
    }

    void path(int c) {
        if (!path_end(c)) {
            percent_encode(buffer_, static_cast<unsigned char>(c), in_path_set);
            return;
        }
        const bool slash = c == '/' || (special() && c == '\\');
        if (is_double_dot(buffer_)) {
            shorten_path();
            if (!slash) {
                url_.path.emplace_back();
            }
        } else if (is_single_dot(buffer_)) {
            if (!slash) {
                url_.path.emplace_back();
            }
        } else {
            if (url_.scheme == "file" && url_.path.empty() &&
                is_windows_drive_letter(buffer_, false)) {
                buffer_[1] = ':';
            }
            url_.path.push_back(buffer_);
        }
        buffer_.clear();
        if (c == '?') {
            state_ = State::Query;
        } else if (c == '#') {
            state_ = State::Fragment;
        }
    }

    void shorten_path() {
        if (url_.scheme == "file" && url_.path.size() == 1 &&
            is_windows_drive_letter(url_.path[0], true)) {
            return;
        }
        if (!url_.path.empty()) {
            url_.path.pop_back();
        }
    }

    std::string in_;
    std::ptrdiff_t p_ = 0;
    State state_ = State::SchemeStart;
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    Url url_;
};

} // namespace

std::string Url::pathname() const {
    if (opaque_path) {
        return *opaque_path;
    }
    std::string out;
    for (const std::string& segment : path) {
        out += "/" + segment;
    }
    return out;
}

std::optional<Url> parse_url(std::string_view input) {
    return Parser(prepare(input)).run();
}

} // namespace velleaf
