#pragma once

// Kept views: a picture of the view the reader last showed of each recent book, so that a
// launch which will show exactly that view again can paint it at once, long before the web
// view has started. A picture is shown only when everything that decides the view is as it
// was when it was taken: the file, the reading data the page names, the window and the
// reader build; anything else shows nothing early.

#include "page_files.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velleaf {

/// What tells one state of a file from another without reading it.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// The identity of the regular file `path` names (in the form the page carries it, utf8.h);
/// nullopt when there is no such file.
std::optional<FileIdentity> file_identity(const std::string& path);

/// The web view's size in logical pixels and its scale when a picture was taken.
struct ViewFrame {
    int width = 0;
    int height = 0;
    int scale = 1;
    bool operator==(const ViewFrame&) const = default;
};

/// One kept view's description, stored beside its picture.
struct ViewSnapshot {
    std::string path; ///< The book, as the page carries its path.
    FileIdentity file;
    ViewFrame frame;
    std::string build; ///< The reader build that drew it.
    /// The reading-data values the view depends on: [[JSON pointer, value], ...].
    nlohmann::json fields;
};

/// At most this many fields describe one view.
inline constexpr std::size_t kMaxViewFields = 32;

/// `fields` as a view description when it is an array of at most kMaxViewFields pairs
/// [pointer, value] with a valid JSON pointer each; otherwise the text saying what is wrong.
std::optional<std::string> view_fields_error(const nlohmann::json& fields);

/// True when every pointer of `fields` has its value in the reading data `data_text` (a
/// pointer to nothing has the value null); false for data that is not a JSON object.
bool view_fields_hold(const nlohmann::json& fields, std::string_view data_text);

/// The kept views in one folder (under the user's cache folder): for each book a picture
/// (PNG) and its description (JSON), named after the book's path, readable by the user alone.
class SnapshotStore {
  public:
    explicit SnapshotStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

    /// Keeps `png` as the view of `snapshot.path`, replacing the one kept before; each file
    /// is replaced whole or not at all. Throws std::runtime_error naming the file and the
    /// system's error.
    void keep(const ViewSnapshot& snapshot, std::string_view png) const;

    /// The kept view of `path` and its picture's file when it still shows what a launch will
    /// show: same file, same build, and every field holding in `data_text`. The window's
    /// frame is left to the caller, who knows it only once the window is laid out.
    struct Found {
        ViewSnapshot snapshot;
        std::filesystem::path picture;
    };
    std::optional<Found> find(const std::string& path, std::string_view build,
                              std::string_view data_text) const;

    /// Removes the kept view of `path`.
    void forget(const std::string& path) const;

    /// Removes the kept views of every book not in `recents`. The folder is looked through
    /// only when the list differs from the one of the last call.
    void keep_only(const std::vector<std::string>& recents);

    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
    std::optional<std::vector<std::string>> last_recents_;
};

/// The build identity kept views are tied to: the version and the table of `pages`, which
/// changes with any page file.
std::string reader_build_id(const PageTable& pages);

} // namespace velleaf
