// Percent-decoding and UTF-8 checking and repair.
#include "percent.h"
#include "utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string bytes = velleaf::percent_decode_bytes(input);
    // An escape only shrinks the text: %41 is three characters and becomes one byte.
    if (bytes.size() > input.size()) {
        std::abort();
    }
    const bool valid = velleaf::is_valid_utf8(bytes);
    const auto strict = velleaf::percent_decode_utf8(input);
    // The strict decoder must give a value exactly when the raw bytes are valid UTF-8, and then
    // those same bytes.
    if (strict.has_value() != valid || (strict && *strict != bytes)) {
        std::abort();
    }
    const std::string lossy = velleaf::percent_decode_lossy(input);
    // Lossy decoding must end in valid UTF-8 and leave valid bytes untouched.
    if (!velleaf::is_valid_utf8(lossy) || (valid && lossy != bytes)) {
        std::abort();
    }
    if (velleaf::to_utf8_lossy(input) != input && velleaf::is_valid_utf8(input)) {
        std::abort();
    }
    return 0;
}
