#include "opened_books.h"

#include "data_file.h"
#include "json_depth.h"
#include "launch_args.h"
#include "utf8.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

namespace velleaf {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

/// A path is at most 4 KiB on Linux; a record of full-length paths stays within this.
constexpr std::size_t kMaxRecordBytes = kOpenedBooksLimit * 5 * 1024;

json to_json(const OpenedBook& book) {
    return {{"path", book.path}, {"device", book.device}, {"inode", book.inode},
            {"size", book.size}};
}

std::optional<OpenedBook> from_json(const json& entry) {
    try {
        OpenedBook book{entry.at("path").get<std::string>(), entry.at("device").get<std::uint64_t>(),
                        entry.at("inode").get<std::uint64_t>(), entry.at("size").get<std::uint64_t>()};
        return book;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace

fs::path opened_books_path() {
    // XDG says to ignore a relative XDG_STATE_HOME.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        return fs::path(state) / "velleaf" / "opened-books.json";
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return fs::path(home) / ".local" / "state" / "velleaf" / "opened-books.json";
    }
    return {};
}

std::optional<OpenedBook> opened_book(const std::string& path) {
    if (!path.starts_with('/') || !has_pdf_extension(path, PathStyle::Posix)) {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(unescape_non_utf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return OpenedBook{path, static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size)};
}

std::vector<OpenedBook> read_opened_books(const fs::path& file) {
    std::vector<OpenedBook> books;
    SmallFile read;
    try {
        read = read_small_file(file, kMaxRecordBytes);
    } catch (const DataFileError&) {
        return books;
    }
    if (read.state != SmallFile::State::Read || json_nests_deeper_than(read.bytes)) {
        return books;
    }
    const json record = json::parse(read.bytes, nullptr, false);
    if (!record.is_object() || !record.contains("books") || !record["books"].is_array()) {
        return books;
    }
    for (const json& entry : record["books"]) {
        if (books.size() == kOpenedBooksLimit) {
            break;
        }
        if (auto book = from_json(entry)) {
            books.push_back(std::move(*book));
        }
    }
    return books;
}

void write_opened_books(const fs::path& file, const std::vector<OpenedBook>& books) {
    // Which books a user reads is theirs alone to know.
    make_private_folder(file.parent_path());
    json list = json::array();
    for (std::size_t i = 0; i < books.size() && i < kOpenedBooksLimit; ++i) {
        list.push_back(to_json(books[i]));
    }
    const json record = {{"books", list}};
    save_data_file(file, record.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::vector<OpenedBook> with_books_first(const std::vector<OpenedBook>& books,
                                         const std::vector<OpenedBook>& first) {
    std::vector<OpenedBook> result;
    std::set<std::string> seen;
    for (const auto* list : {&first, &books}) {
        for (const OpenedBook& book : *list) {
            if (seen.insert(book.path).second) {
                result.push_back(book);
            }
        }
    }
    return result;
}

} // namespace velleaf
