#include "local_file.h"

#include "json_depth.h"
#include "launch_args.h"
#include "data_file.h"
#include "opened_books.h"
#include "percent.h"
#include "utf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velleaf {
namespace {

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

namespace {

std::optional<FileKey> regular_file_key(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

void LocalFileScope::allow(const std::vector<std::string>& paths) {
    std::vector<OpenedBook> opened;
    for (const std::string& path : paths) {
        if (!path.starts_with('/')) {
            continue;
        }
        const std::string file = unescape_non_utf8(path);
        // A book is looked at once, so that what is granted and what is recorded are one file.
        auto book = opened_book(path);
        allowed_[file] = book ? FileKey{book->device, book->inode} : regular_file_key(file);
        if (book) {
            opened.push_back(std::move(*book));
        }
    }
    if (record_.empty() || opened.empty()) {
        return;
    }
    try {
        write_opened_books(record_, with_books_first(read_opened_books(record_), opened));
    } catch (const DataFileError&) {
        // Unrecorded, the book is readable in this run only; the next opens it by hand.
    }
}

void LocalFileScope::allow_recorded(const std::vector<std::string>& recents) {
    if (record_.empty()) {
        return;
    }
    const std::vector<OpenedBook> books = read_opened_books(record_);
    std::vector<OpenedBook> still;
    for (const std::string& path : recents) {
        const auto now = opened_book(path);
        const auto recorded = std::find_if(books.begin(), books.end(),
                                           [&path](const OpenedBook& b) { return b.path == path; });
        if (now && recorded != books.end() && *recorded == *now) {
            allowed_[unescape_non_utf8(path)] = FileKey{now->device, now->inode};
            still.push_back(*now);
        }
    }
    // The books the page still lists stay at the head of the record, however many others
    // are opened before they are read again.
    const auto reordered = with_books_first(books, still);
    if (!still.empty() && reordered != books) {
        try {
            write_opened_books(record_, reordered);
        } catch (const DataFileError&) {
        }
    }
}

std::optional<FileKey> LocalFileScope::key_of(const std::string& path) const {
    const auto it = allowed_.find(path);
    return it == allowed_.end() ? std::nullopt : it->second;
}

std::vector<std::string> recent_pdf_paths(std::string_view data_text) {
    std::vector<std::string> paths;
    if (json_nests_deeper_than(data_text)) {
        return paths;
    }
    const auto data = nlohmann::json::parse(data_text, nullptr, false);
    if (!data.is_object() || !data.contains("recents") || !data["recents"].is_array()) {
        return paths;
    }
    const auto& recents = data["recents"];
    for (std::size_t i = 0; i < recents.size() && i < kRecentGrantLimit; ++i) {
        const auto& entry = recents[i];
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) {
            continue;
        }
        const auto& path = entry["path"].get_ref<const std::string&>();
        if (path.starts_with('/') && (has_pdf_extension(path, PathStyle::Posix) ||
                                      begins_like_pdf(unescape_non_utf8(path)))) {
            paths.push_back(path);
        }
    }
    return paths;
}

LocalFileOpening open_local_file(const std::string& path, const std::optional<FileKey>& granted) {
    const auto failed = [&path](int code) {
        // The page tells the reader why a file did not open; the system's wording follows the
        // locale, so the two causes it names travel under fixed tags as well.
        const char* tag = code == ENOENT || code == ENOTDIR ? " [ENOENT]"
                          : code == EACCES || code == EPERM ? " [EACCES]"
                                                            : "";
        return LocalFileOpening{-1, 0, 500,
                                "Error opening file " + path + ": " +
                                    std::system_category().message(code) + tag};
    };
    // Looked at before it is opened: opening a FIFO waits for a writer, and opening a device
    // can do things of its own.
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) {
        return failed(errno);
    }
    const auto is_granted = [&granted](const struct stat& st) {
        return S_ISREG(st.st_mode) && granted &&
               *granted == FileKey{static_cast<std::uint64_t>(st.st_dev),
                                   static_cast<std::uint64_t>(st.st_ino)};
    };
    if (!is_granted(seen)) {
        return {-1, 0, 403, ""};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return failed(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !is_granted(opened)) {
        ::close(fd);
        return {-1, 0, 403, ""};
    }
    return {fd, static_cast<std::uint64_t>(opened.st_size), 0, ""};
}

int open_regular_file(const std::string& path) {
    // Looked at before it is opened: a FIFO would wait for a writer, a device act on its own.
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) {
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool begins_like_pdf(const std::string& path) {
    const int fd = open_regular_file(path);
    if (fd < 0) {
        return false;
    }
    constexpr std::string_view kHeader = "%PDF-";
    char head[kHeader.size()] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got == static_cast<ssize_t>(kHeader.size()) &&
           std::string_view(head, sizeof head) == kHeader;
}

LaunchFileKind launch_file_kind(const std::string& path) {
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) {
        return errno == EACCES || errno == EPERM ? LaunchFileKind::kDenied
                                                 : LaunchFileKind::kMissing;
    }
    if (!S_ISREG(seen.st_mode)) {
        return LaunchFileKind::kNotAFile;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return LaunchFileKind::kDenied;
    }
    return begins_like_pdf(path) ? LaunchFileKind::kPdf : LaunchFileKind::kNotAPdf;
}

const char* launch_refusal_name(LaunchFileKind kind) {
    switch (kind) {
    case LaunchFileKind::kPdf:
        return "pdf";
    case LaunchFileKind::kMissing:
        return "missing";
    case LaunchFileKind::kDenied:
        return "denied";
    case LaunchFileKind::kNotAFile:
        return "not-a-file";
    case LaunchFileKind::kNotAPdf:
        break;
    }
    return "not-a-pdf";
}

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

std::optional<std::uint64_t> find_last_in_file(int fd, std::uint64_t size, std::string_view word,
                                               std::size_t step) {
    if (word.empty() || size < word.size()) {
        return std::nullopt;
    }
    step = std::max(step, word.size());
    std::string chunk;
    std::uint64_t end = size;
    for (;;) {
        const std::uint64_t begin = end > step ? end - step : 0;
        chunk.resize(static_cast<std::size_t>(end - begin));
        std::size_t got = 0;
        while (got < chunk.size()) {
            const ssize_t n = ::pread(fd, chunk.data() + got, chunk.size() - got,
                                      static_cast<off_t>(begin + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return std::nullopt;
            }
            got += static_cast<std::size_t>(n);
        }
        if (const auto at = std::string_view(chunk).rfind(word); at != std::string_view::npos) {
            return begin + at;
        }
        if (begin == 0) {
            return std::nullopt;
        }
        // Overlapping by the word's length less one, so that one cut in two is found.
        end = begin + word.size() - 1;
    }
}

} // namespace velleaf
