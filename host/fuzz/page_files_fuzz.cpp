// The page-file lookup over the packed page files, and the content types.
#include "content_type.h"
#include "page_files.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto& pages = velleaf::packed_pages();
    const auto key = velleaf::resolve_page_key(pages, input);
    // index.html is packed, so every request ends in a packed file.
    if (!key || !pages.find(*key)) {
        std::abort();
    }
    (void)velleaf::page_content_type(input, input.substr(0, velleaf::kSignatureBytes));
    (void)velleaf::local_file_content_type(input, input.substr(0, velleaf::kSignatureBytes));
    return 0;
}
