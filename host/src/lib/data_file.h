#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velleaf {

/// The reading-data file, worked out anew from the environment at every call:
/// `APPDATA` when set and valid UTF-8 (empty means the working directory), else
/// `$XDG_DATA_HOME` or `~/.local/share`, and only when neither is known the working
/// directory; each followed by Ombrel/data.json.
std::filesystem::path data_file_path();

/// A failure of a data-file command, carrying the text the page receives.
struct DataFileError {
    std::string message;
};

/// The most bytes of reading data the host reads or writes. The page's document for a
/// thousand books, each with a long Chinese name and a hundred bookmarks, is about 0.55 MB, and
/// with twenty highlighted passages of a sentence each about 4 MB: the bound is well above any
/// real library and well below what would stall the host (the text is parsed and written on
/// the main loop).
inline constexpr std::size_t kMaxReadingDataBytes = 16u * 1024 * 1024;

/// What reading a small file of the host's own found.
struct SmallFile {
    enum class State { Missing, Read, TooLarge };
    State state = State::Missing;
    std::string bytes; ///< The whole file when Read.
};

/// Reads the file `path` names when it is a regular file of at most `limit` bytes, reading no
/// more than that. Opened without waiting, so a FIFO or a device put in its place neither
/// blocks the host nor feeds it without end. Throws DataFileError ("<system message> (os error
/// N)", or "not a regular file") when it exists but cannot be read as one.
SmallFile read_small_file(const std::filesystem::path& path, std::size_t limit);

/// Removes, from `folder`, the temporary files of saves (below) that processes no longer
/// running left behind when they were killed between writing and renaming one. A writer that
/// still runs keeps its own.
void remove_interrupted_saves(const std::filesystem::path& folder);

/// The system calls a save goes through; a test swaps one to fail part-way.
struct FileSystemCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;

    static const FileSystemCalls& real();
};

/// What the reader's start finds in the data file.
struct StoredData {
    /// The stored document's text, without a leading byte-order mark; "" when there is none.
    std::string text;
    /// Where a broken file was moved; empty when nothing was moved.
    std::filesystem::path set_aside;
};

/// Loads the data file for the reader's start. Temporary files that interrupted saves of
/// other, ended processes left beside it are removed first. A leading UTF-8 byte-order mark
/// is skipped. A file that is not UTF-8 or not a JSON object is moved aside, byte for byte,
/// to "data.json.broken-YYYYMMDD-HHMMSS" (local time) beside it, and "" is answered as for a
/// first start, so the reader starts afresh without destroying what was there; so is a file
/// larger than kMaxReadingDataBytes, which the reader never writes. Throws DataFileError
/// ("data file unreadable: ...") when the file cannot be read (a folder, a FIFO, a device), or
/// when a broken file cannot be moved aside: the page then keeps to memory and never writes.
StoredData load_stored_data(const std::filesystem::path& path);

/// The data file's document as `load_stored_data` would answer it, read without changing
/// anything; "" when there is none or it cannot be used.
std::string peek_stored_data(const std::filesystem::path& path);

/// Creates `folder` and its parents when need be, and makes it the user's alone (mode 0700):
/// what the reader keeps there tells what they read. Throws DataFileError ("cannot create
/// <folder>: <system message>").
void make_private_folder(const std::filesystem::path& folder);

/// Replaces the file's text atomically: a temporary file in the same folder is written in
/// full, flushed to disk and renamed over the old one, so a failure at any moment leaves the
/// old text or the new one, never a cut one. Throws DataFileError with
/// "<system message> (os error N)", after removing the temporary file.
void save_data_file(const std::filesystem::path& path, std::string_view content,
                    const FileSystemCalls& calls = FileSystemCalls::real());

} // namespace velleaf
