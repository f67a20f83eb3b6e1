#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velleaf {

/// One packed page file: its key ("/app.js") and where its Brotli stream lies in the blob.
struct PackedFile {
    std::string_view key;
    std::uint32_t offset;
    std::uint32_t packed_size;
    std::uint32_t size;
};

/// The packed page files: entries sorted by key, over one blob of compressed bytes.
struct PageTable {
    std::span<const PackedFile> files;
    const unsigned char* blob;

    /// The entry with exactly this key, or nullptr.
    const PackedFile* find(std::string_view key) const;

    /// The file's original bytes; throws std::runtime_error when the stream is corrupt.
    std::string unpack(const PackedFile& file) const;
};

/// A page file chosen for a request, decompressed and typed.
struct ServedPage {
    std::string key;
    std::string bytes;
    std::string_view content_type;
};

/// The key that a request path resolves to: the exact file, else the ".html" and
/// "/index.html" forms, else "/index.html"; nullopt when even that is not packed.
std::optional<std::string> resolve_page_key(const PageTable& table, std::string_view request_path);

/// Answers a page-file request path (still percent-encoded) with the file it names.
std::optional<ServedPage> serve_page(const PageTable& table, std::string_view request_path);

/// The page files packed into this executable (defined by the generated index).
const PageTable& packed_pages();

} // namespace velleaf
