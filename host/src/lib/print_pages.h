#pragma once

// Printing: which of a book's pages a print job prints, and the little protocol spoken with
// `velleaf-render` to cut those pages out of the book into a PDF of their own (the print
// system is handed the book itself when every page is printed, else that cut).
//
// The renderer reads outside input (the PDF), so its answers are checked here before use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velleaf {

/// A run of pages as the print dialog gives it: 0-based, `last` inclusive; a `last` below
/// zero runs to the book's end.
struct PageSpan {
    int first = 0;
    int last = 0;
};

/// The pages of a book of `page_count` pages that `spans` name, 1-based, ascending and each
/// once, in the order a printer prints them; parts beyond the book are dropped, and a span
/// given back to front counts as its pages. Empty when none of them is in the book.
std::vector<int> pages_in_spans(const std::vector<PageSpan>& spans, int page_count);

/// Whether `pages` (as pages_in_spans gives them) is the whole book.
bool is_whole_book(const std::vector<int>& pages, int page_count);

/// The pages as a compact list, "1-3,5,8-9".
std::string page_list_text(const std::vector<int>& pages);

/// The pages a page list names in a book of `page_count` pages, or nullopt when the text is
/// not exactly such a list of ascending, separate runs within the book.
std::optional<std::vector<int>> parse_page_list(std::string_view text, int page_count);

// ---- The renderer's print protocol ----
//
// `velleaf-render --print-info` answers, for the book on descriptor 3, "VRPI", its page count
// (u32) and whether its permissions allow printing (one byte, 0 or 1).
// `velleaf-render --print-pages LIST` draws the pages LIST names (parse_page_list) into a PDF
// written to descriptor 4 and answers "VRPD" and the number of pages written (u32).
// Either answers "VRPW" for a book that needs a password, "VRNO" for one it cannot open,
// whose printing is not allowed, or whose pages it cannot draw.

struct PrintReply {
    enum class Kind { Info, Done, Locked, Failed };
    Kind kind = Kind::Failed;
    std::uint32_t pages = 0;
    bool may_print = false;
};

std::string encode_print_info(std::uint32_t pages, bool may_print);
std::string encode_print_done(std::uint32_t pages);
std::string encode_print_locked();
std::string encode_print_failed();

/// The renderer's whole answer, or nullopt when it is not exactly one well-formed answer.
std::optional<PrintReply> decode_print_reply(std::string_view bytes);

/// The most pages a print job's book is believed to have.
inline constexpr std::uint32_t kMaxPrintPages = 1'000'000;

} // namespace velleaf
