#include "local_file.h"

#include "percent.h"
#include "utf8.h"

#include <algorithm>
#include <charconv>

namespace velleaf {
namespace {

bool has_parent_component(std::string_view path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("/\\", start);
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<std::uint64_t> parse_number(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::string> admitted_local_path(std::string_view request_path,
                                               const LocalFileScope& scope) {
    if (request_path.starts_with('/')) {
        request_path.remove_prefix(1);
    }
    // A name that is not UTF-8 reaches the page, and comes back, escaped (utf8.h).
    std::string path = unescape_non_utf8(percent_decode_lossy(request_path));
    // A NUL would cut the path short in every C call that opens it.
    if (path.empty() || path.find('\0') != std::string::npos || has_parent_component(path) ||
        !scope.admits(path)) {
        return std::nullopt;
    }
    return path;
}

std::optional<ByteRange> parse_range_header(std::string_view header) {
    header = trim(header);
    if (!header.starts_with("bytes=")) {
        return std::nullopt;
    }
    const std::string_view bounds = trim(header.substr(6));
    const std::size_t dash = bounds.find('-');
    if (dash == std::string_view::npos || bounds.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view first_text = trim(bounds.substr(0, dash));
    const std::string_view last_text = trim(bounds.substr(dash + 1));
    ByteRange range;
    if (first_text.empty()) {
        range.last = parse_number(last_text);
        return range.last ? std::optional(range) : std::nullopt;
    }
    range.first = parse_number(first_text);
    if (!range.first) {
        return std::nullopt;
    }
    if (!last_text.empty()) {
        range.last = parse_number(last_text);
        if (!range.last || *range.last < *range.first) {
            return std::nullopt;
        }
    }
    return range;
}

std::optional<ByteSpan> resolve_range(const ByteRange& range, std::uint64_t size) {
    if (!range.first) {
        const std::uint64_t suffix = std::min(*range.last, size);
        if (suffix == 0) {
            return std::nullopt;
        }
        return ByteSpan{size - suffix, suffix};
    }
    if (*range.first >= size) {
        return std::nullopt;
    }
    const std::uint64_t last = std::min(range.last.value_or(size - 1), size - 1);
    return ByteSpan{*range.first, last - *range.first + 1};
}

std::string ByteSpan::content_range(std::uint64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
}

} // namespace velleaf
