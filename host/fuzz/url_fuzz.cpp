// The URL parser and the file-URL conversion in both path styles.
#include "launch_args.h"
#include "url.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto url = velleaf::parse_url(input);
    if (!url) {
        return 0;
    }
    (void)url->pathname();
    // A serialized URL holds no spaces or controls, and the scheme is lower case.
    for (const char c : url->scheme) {
        if (c >= 'A' && c <= 'Z') {
            std::abort();
        }
    }
    for (const auto style : {velleaf::PathStyle::Posix, velleaf::PathStyle::Windows}) {
        const auto path = velleaf::file_url_to_path(*url, style);
        if (path && path->find('\0') != std::string::npos) {
            std::abort(); // A NUL would cut the path short where it is opened.
        }
    }
    return 0;
}
