#include "print_pages.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace velleaf {
namespace {

constexpr std::size_t kMagicSize = 4;
constexpr char kInfoMagic[] = "VRPI";
constexpr char kDoneMagic[] = "VRPD";
constexpr char kLockedMagic[] = "VRPW";
constexpr char kFailedMagic[] = "VRNO";

std::string with_count(const char* magic, std::uint32_t count) {
    std::string out(magic, kMagicSize);
    char bytes[sizeof count];
    std::memcpy(bytes, &count, sizeof count);
    out.append(bytes, sizeof count);
    return out;
}

std::uint32_t count_at(std::string_view bytes) {
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + kMagicSize, sizeof count);
    return count;
}

/// A positive decimal number of at most seven digits at the front of `text`, taken off it.
std::optional<int> take_number(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits > 7 || text[0] == '0') {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(digits);
    return value;
}

} // namespace

std::vector<int> pages_in_spans(const std::vector<PageSpan>& spans, int page_count) {
    std::set<int> pages;
    for (const PageSpan& span : spans) {
        int first = span.first;
        int last = span.last;
        if (last < 0) {
            last = page_count - 1; // An open end; its start may lie beyond the book.
        } else if (last < first) {
            std::swap(first, last);
        }
        if (first < 0) {
            continue;
        }
        for (int p = first; p <= std::min(last, page_count - 1); ++p) {
            pages.insert(p + 1);
        }
    }
    return {pages.begin(), pages.end()};
}

bool is_whole_book(const std::vector<int>& pages, int page_count) {
    return page_count > 0 && pages.size() == std::size_t(page_count) && pages.front() == 1 &&
           pages.back() == page_count;
}

std::string page_list_text(const std::vector<int>& pages) {
    std::string out;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) {
            ++j;
        }
        if (!out.empty()) {
            out += ',';
        }
        out += std::to_string(pages[i]);
        if (j > i) {
            out += '-' + std::to_string(pages[j]);
        }
        i = j + 1;
    }
    return out;
}

std::optional<std::vector<int>> parse_page_list(std::string_view text, int page_count) {
    std::vector<int> pages;
    while (true) {
        const auto first = take_number(text);
        if (!first) {
            return std::nullopt;
        }
        int last = *first;
        if (!text.empty() && text[0] == '-') {
            text.remove_prefix(1);
            const auto end = take_number(text);
            if (!end || *end <= *first) {
                return std::nullopt;
            }
            last = *end;
        }
        if ((!pages.empty() && *first <= pages.back()) || last > page_count) {
            return std::nullopt;
        }
        for (int p = *first; p <= last; ++p) {
            pages.push_back(p);
        }
        if (text.empty()) {
            return pages;
        }
        if (text[0] != ',') {
            return std::nullopt;
        }
        text.remove_prefix(1);
    }
}

std::string encode_print_info(std::uint32_t pages, bool may_print) {
    std::string out = with_count(kInfoMagic, pages);
    out += may_print ? '\1' : '\0';
    return out;
}

std::string encode_print_done(std::uint32_t pages) {
    return with_count(kDoneMagic, pages);
}

std::string encode_print_locked() {
    return {kLockedMagic, kMagicSize};
}

std::string encode_print_failed() {
    return {kFailedMagic, kMagicSize};
}

std::optional<PrintReply> decode_print_reply(std::string_view bytes) {
    if (bytes.size() < kMagicSize) {
        return std::nullopt;
    }
    const std::string_view magic = bytes.substr(0, kMagicSize);
    PrintReply reply;
    if (magic == kLockedMagic || magic == kFailedMagic) {
        if (bytes.size() != kMagicSize) {
            return std::nullopt;
        }
        reply.kind = magic == kLockedMagic ? PrintReply::Kind::Locked : PrintReply::Kind::Failed;
        return reply;
    }
    const bool info = magic == kInfoMagic;
    if (!info && magic != kDoneMagic) {
        return std::nullopt;
    }
    const std::size_t size = kMagicSize + sizeof(std::uint32_t) + (info ? 1 : 0);
    if (bytes.size() != size) {
        return std::nullopt;
    }
    reply.kind = info ? PrintReply::Kind::Info : PrintReply::Kind::Done;
    reply.pages = count_at(bytes);
    if (reply.pages == 0 || reply.pages > kMaxPrintPages) {
        return std::nullopt;
    }
    if (info) {
        const char flag = bytes.back();
        if (flag != '\0' && flag != '\1') {
            return std::nullopt;
        }
        reply.may_print = flag == '\1';
    }
    return reply;
}

} // namespace velleaf
