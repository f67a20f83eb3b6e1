#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velleaf {

/// Which paths the page may read through local-file URLs: every path (the "**" pattern the
/// reader is built with) and, besides, each path registered at launch.
class LocalFileScope {
  public:
    explicit LocalFileScope(bool admit_all = true) : admit_all_(admit_all) {}
    void allow(std::string path) { allowed_.insert(std::move(path)); }
    bool admits(const std::string& path) const { return admit_all_ || allowed_.contains(path); }

  private:
    bool admit_all_;
    std::set<std::string> allowed_;
};

/// The file a local-file request path (still percent-encoded, with its leading "/") names,
/// or nullopt for a request to refuse with 403: a ".." component, a NUL, no path, or a path
/// outside the scope.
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

} // namespace velleaf
