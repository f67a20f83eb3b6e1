#include "page_files.h"

#include "content_type.h"
#include "percent.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <stdexcept>

namespace velleaf {

const PackedFile* PageTable::find(std::string_view key) const {
    const auto it =
        std::lower_bound(files.begin(), files.end(), key,
                         [](const PackedFile& f, std::string_view k) { return f.key < k; });
    return it != files.end() && it->key == key ? &*it : nullptr;
}

std::string PageTable::unpack(const PackedFile& file) const {
    std::string out(file.size, '\0');
    std::size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(file.packed_size, blob + file.offset, &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
        throw std::runtime_error("packed page file is corrupt: " + std::string(file.key));
    }
    return out;
}

std::optional<std::string> resolve_page_key(const PageTable& table, std::string_view request_path) {
    std::string_view path = request_path;
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string name = percent_decode_lossy(path);
    if (name.empty()) {
        name = "index.html";
    } else {
        name.erase(0, 1);
    }
    // A backslash separates folders as a slash does.
    std::replace(name.begin(), name.end(), '\\', '/');

    const std::string key = "/" + name;
    const std::array candidates = {key, key + ".html", key + "/index.html",
                                   std::string("/index.html")};
    for (const std::string& candidate : candidates) {
        if (table.find(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<ServedPage> serve_page(const PageTable& table, std::string_view request_path) {
    auto key = resolve_page_key(table, request_path);
    if (!key) {
        return std::nullopt;
    }
    std::string bytes = table.unpack(*table.find(*key));
    const std::string_view head = std::string_view(bytes).substr(0, kSignatureBytes);
    const std::string_view type = page_content_type(*key, head);
    return ServedPage{std::move(*key), std::move(bytes), type};
}

} // namespace velleaf
