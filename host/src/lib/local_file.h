#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velleaf {

/// The most bytes the host reads from one local file: the page opens nothing larger, so a
/// larger file is announced by its length alone.
inline constexpr std::uint64_t kMaxLocalFileBytes = 200ull * 1024 * 1024;

/// How many recent-list entries of the reading data are admitted, as many as the page keeps.
inline constexpr std::size_t kRecentGrantLimit = 20;

/// What tells one file on this machine from every other while it exists.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileKey&) const = default;
};

/// Which files the page may read through local-file URLs: those the user opened (named at
/// launch or by a later launch, chosen in the open dialog, dropped on the window, or opened in
/// an earlier run and so on the recent list), each by its absolute path and as the file that
/// path named when it was opened, and nothing else. A script that got into the page can
/// therefore read no file the user did not open, nor one put in an opened file's place.
class LocalFileScope {
  public:
    LocalFileScope() = default;
    /// With `record` (opened_books.h), what the user opens is also recorded there, and the
    /// recent books of earlier runs are admitted from there alone.
    explicit LocalFileScope(std::filesystem::path record) : record_(std::move(record)) {}

    /// Admits the file each path names from now on, as the file it is now, and records the
    /// PDFs among them. A path is in the form the page carries (utf8.h: a name that is not
    /// UTF-8 escaped), as every opening hands it over; one that is not absolute is passed over.
    void allow(const std::vector<std::string>& paths);
    void allow(std::string_view path) { allow(std::vector<std::string>{std::string(path)}); }

    /// At the reader's start: admits those of the page's `recents` (newest first) that the
    /// record holds and that still name the same file (device, inode and size), and puts them
    /// at the head of the record in that order. The rest are not admitted.
    void allow_recorded(const std::vector<std::string>& recents);

    bool admits(const std::string& path) const { return allowed_.contains(path); }
    /// The file `path` named when it was admitted; nullopt when it is not admitted or named
    /// no regular file then.
    std::optional<FileKey> key_of(const std::string& path) const;

  private:
    std::map<std::string, std::optional<FileKey>> allowed_;
    std::filesystem::path record_;
};

/// A read-only descriptor (close-on-exec) of the file `path` names (symbolic links followed)
/// when it is a regular file; -1 otherwise. It is looked at before it is opened, the open
/// never waits, and the file opened is checked again, so a FIFO or a device, even one put in
/// its place meanwhile, is never opened for good nor waited on.
int open_regular_file(const std::string& path);

/// True when `path` names a regular file that begins with "%PDF-": a PDF whatever its name
/// (a download saved without its extension). Never waits on a FIFO or a device.
bool begins_like_pdf(const std::string& path);

/// Why a launch argument that names no PDF by its extension is not opened, or kPdf when its
/// first bytes show it is one after all.
enum class LaunchFileKind { kPdf, kMissing, kDenied, kNotAFile, kNotAPdf };
LaunchFileKind launch_file_kind(const std::string& path);

/// The kind's name as the page reads it ("missing", "denied", "not-a-file", "not-a-pdf").
const char* launch_refusal_name(LaunchFileKind kind);

/// The paths of the recent list in a reading-data text: each entry's `path` among the first
/// `kRecentGrantLimit` entries of `recents`, when it is absolute and names a PDF by its
/// extension or its first bytes (the page lists nothing else there). Nothing for a text that is not
/// such a document.
std::vector<std::string> recent_pdf_paths(std::string_view data_text);

/// True when a component of `path`, split at "/" and at each backslash, is "..".
bool has_parent_component(std::string_view path);

/// The file a local-file request path (still percent-encoded, with its leading "/") names,
/// or nullopt for a request to refuse with 403: a ".." component, a NUL, no path, or a path
/// outside the scope (a relative path never is in it).
std::optional<std::string> admitted_local_path(std::string_view request_path,
                                               const LocalFileScope& scope);

/// One byte range as a Range header asks for it ("bytes=a-b", "bytes=a-", "bytes=-n").
struct ByteRange {
    std::optional<std::uint64_t> first; ///< Absent for a suffix range.
    std::optional<std::uint64_t> last;  ///< Absent for "a-"; the suffix length for "-n".
};

/// The range a header asks for; nullopt when the header is not one range this reader can
/// serve (several ranges, another unit, bad syntax), and the whole file is sent instead.
std::optional<ByteRange> parse_range_header(std::string_view header);

/// The bytes of a file of `size` bytes that a range covers.
struct ByteSpan {
    std::uint64_t start;
    std::uint64_t length;
    /// The Content-Range value, "bytes start-end/size".
    std::string content_range(std::uint64_t size) const;
};

/// The part of the file the range selects; nullopt when it lies wholly past the end (416).
std::optional<ByteSpan> resolve_range(const ByteRange& range, std::uint64_t size);

/// A local file opened for serving, or why not.
struct LocalFileOpening {
    int fd = -1; ///< Owned by the caller when opened.
    std::uint64_t size = 0;
    /// 0 when opened; 403 for anything but a regular file (a folder, a device, a FIFO, a
    /// socket), found out before it is opened; 500 when it cannot be opened, with `error`.
    unsigned status = 0;
    std::string error;
};

/// Opens `path` for reading when it is the regular file `granted` (following symbolic links:
/// a book may be reached through one). The open never waits (a file swapped for a FIFO in
/// between cannot block it), and the file opened must be the one granted, checked on the
/// descriptor itself: a file put in the granted one's place, a symbolic link to another file
/// among them, is refused (403) before a byte of it is read.
LocalFileOpening open_local_file(const std::string& path, const std::optional<FileKey>& granted);

/// Where the last `word` in the first `size` bytes of the file behind `fd` begins, read
/// backwards `step` bytes at a time; nullopt when it is nowhere, or the file cannot be read.
/// A big file's PDF trailer is sought this way when junk follows it: in the page, through
/// ranged reads that the web view moves 8 KiB at a time, 200 MB take seconds of two busy
/// processes; here, a tenth of a second.
std::optional<std::uint64_t> find_last_in_file(int fd, std::uint64_t size, std::string_view word,
                                               std::size_t step = 8u << 20);

} // namespace velleaf
