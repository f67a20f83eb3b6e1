#include "view_snapshots.h"

#include "data_file.h"
#include "json_depth.h"
#include "utf8.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace velleaf {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

/// FNV-1a, 64 bits: a stable name for a path, the same in every build and run.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ull) {
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    return hash;
}

std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

/// The value a pointer names in `data`; null when it names nothing.
json value_at(const json& data, const std::string& pointer) {
    try {
        const json::json_pointer where(pointer);
        return data.contains(where) ? data.at(where) : json();
    } catch (const json::exception&) {
        return json();
    }
}

json to_json(const ViewSnapshot& s) {
    return {{"path", s.path},
            {"size", s.file.size},
            {"mtime_ns", s.file.mtime_ns},
            {"width", s.frame.width},
            {"height", s.frame.height},
            {"scale", s.frame.scale},
            {"build", s.build},
            {"fields", s.fields}};
}

std::optional<ViewSnapshot> from_json(const json& j) {
    try {
        ViewSnapshot s;
        s.path = j.at("path").get<std::string>();
        s.file = {j.at("size").get<std::uint64_t>(), j.at("mtime_ns").get<std::int64_t>()};
        s.frame = {j.at("width").get<int>(), j.at("height").get<int>(), j.at("scale").get<int>()};
        s.build = j.at("build").get<std::string>();
        s.fields = j.at("fields");
        if (view_fields_error(s.fields)) {
            return std::nullopt;
        }
        return s;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

/// The description kept in `file`, when it is one. It holds a few values of the reading
/// data, so one larger than the reading data may be is none the reader wrote.
std::optional<ViewSnapshot> read_description(const fs::path& file) {
    SmallFile text;
    try {
        text = read_small_file(file, kMaxReadingDataBytes);
    } catch (const DataFileError&) {
        return std::nullopt;
    }
    if (text.state != SmallFile::State::Read || json_nests_deeper_than(text.bytes)) {
        return std::nullopt;
    }
    return from_json(json::parse(text.bytes, nullptr, false));
}

} // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    if (::stat(unescape_non_utf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                            st.st_mtim.tv_nsec};
}

std::optional<std::string> view_fields_error(const json& fields) {
    if (!fields.is_array()) {
        return "fields must be an array";
    }
    if (fields.size() > kMaxViewFields) {
        return "more than " + std::to_string(kMaxViewFields) + " fields";
    }
    for (const json& field : fields) {
        if (!field.is_array() || field.size() != 2 || !field[0].is_string()) {
            return "each field must be a [pointer, value] pair";
        }
        try {
            json::json_pointer pointer(field[0].get<std::string>());
        } catch (const json::exception&) {
            return "not a JSON pointer: " + field[0].get<std::string>();
        }
    }
    return std::nullopt;
}

bool view_fields_hold(const json& fields, std::string_view data_text) {
    if (view_fields_error(fields) || json_nests_deeper_than(data_text)) {
        return false;
    }
    const json data = json::parse(data_text, nullptr, false);
    if (!data.is_object()) {
        return false;
    }
    return std::all_of(fields.begin(), fields.end(), [&data](const json& field) {
        return value_at(data, field[0].get<std::string>()) == field[1];
    });
}

namespace {

fs::path stem_of(const fs::path& dir, const std::string& path) {
    return dir / hex(fnv1a(path));
}

fs::path with_suffix(fs::path stem, const char* suffix) {
    stem += suffix;
    return stem;
}

} // namespace

void SnapshotStore::keep(const ViewSnapshot& snapshot, std::string_view png) const {
    try {
        // The pictures show pages of the user's books.
        make_private_folder(dir_);
    } catch (const DataFileError& e) {
        throw std::runtime_error(e.message);
    }
    const fs::path stem = stem_of(dir_, snapshot.path);
    try {
        // The picture first: a description never names a picture that is not there yet.
        save_data_file(with_suffix(stem, ".png"), png);
        save_data_file(with_suffix(stem, ".json"), to_json(snapshot).dump());
    } catch (const DataFileError& e) {
        throw std::runtime_error("cannot keep the view in " + stem.string() + ": " + e.message);
    }
}

std::optional<SnapshotStore::Found> SnapshotStore::find(const std::string& path,
                                                        std::string_view build,
                                                        std::string_view data_text) const {
    const fs::path stem = stem_of(dir_, path);
    auto snapshot = read_description(with_suffix(stem, ".json"));
    // Two paths can share a name; the description says whose it is.
    if (!snapshot || snapshot->path != path || snapshot->build != build ||
        file_identity(path) != snapshot->file || !view_fields_hold(snapshot->fields, data_text)) {
        return std::nullopt;
    }
    return Found{std::move(*snapshot), with_suffix(stem, ".png")};
}

void SnapshotStore::forget(const std::string& path) const {
    const fs::path stem = stem_of(dir_, path);
    std::error_code ignored;
    fs::remove(with_suffix(stem, ".json"), ignored);
    fs::remove(with_suffix(stem, ".png"), ignored);
}

void SnapshotStore::keep_only(const std::vector<std::string>& recents) {
    if (last_recents_ == recents) {
        return;
    }
    last_recents_ = recents;
    std::error_code ec;
    std::vector<std::string> gone;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        const auto snapshot = read_description(entry.path());
        if (!snapshot) {
            // Not a description (an older or damaged one): its picture goes with it.
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
            fs::remove(fs::path(entry.path()).replace_extension(".png"), ignored);
        } else if (std::find(recents.begin(), recents.end(), snapshot->path) == recents.end()) {
            gone.push_back(snapshot->path);
        }
    }
    for (const std::string& path : gone) {
        forget(path);
    }
}

std::string reader_build_id(const PageTable& pages) {
    std::uint64_t hash = fnv1a(VELLEAF_VERSION);
    for (const PackedFile& file : pages.files) {
        hash = fnv1a(file.key, hash);
        const std::uint32_t sizes[] = {file.offset, file.packed_size, file.size};
        hash = fnv1a(std::string_view(reinterpret_cast<const char*>(sizes), sizeof sizes), hash);
    }
    return std::string(VELLEAF_VERSION) + "-" + hex(hash);
}

} // namespace velleaf
