#pragma once

// The host's own record of the books the user opened: named at launch or by a later launch,
// chosen in the open dialog, dropped on the window. It lives in a file of the host's alone,
// which nothing the page sends can write, and it is what lets a book on the page's recent list
// be read again in a later run. The page's list is the page's: a path on it that this record
// does not hold, or that no longer names the same file, is not granted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velleaf {

/// One book as the user opened it: its path (in the form the page carries, utf8.h) and the
/// file that path named then.
struct OpenedBook {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool operator==(const OpenedBook&) const = default;
};

/// How many books the record keeps, newest first: far more than the page's recent list, so
/// a book still on the list is still here.
inline constexpr std::size_t kOpenedBooksLimit = 100;

/// The record's file: `$XDG_STATE_HOME/velleaf/opened-books.json` (the folder the XDG rules
/// give to the history of what a user did), else `~/.local/state/velleaf/...`; empty when no
/// home is known, and then nothing is kept from run to run.
std::filesystem::path opened_books_path();

/// The book `path` names now, when it is an absolute path to a regular file named as a PDF
/// (symbolic links followed); nullopt otherwise.
std::optional<OpenedBook> opened_book(const std::string& path);

/// The books recorded in `file`, newest first; none when there is no record or it cannot be
/// read as one (not a regular file, larger than any record is, not the record's JSON).
std::vector<OpenedBook> read_opened_books(const std::filesystem::path& file);

/// Replaces the record with `books` (the first kOpenedBooksLimit), atomically, in a folder
/// only the user may enter. Throws DataFileError.
void write_opened_books(const std::filesystem::path& file, const std::vector<OpenedBook>& books);

/// `books` with `first` in front, in that order, each path once.
std::vector<OpenedBook> with_books_first(const std::vector<OpenedBook>& books,
                                         const std::vector<OpenedBook>& first);

} // namespace velleaf
