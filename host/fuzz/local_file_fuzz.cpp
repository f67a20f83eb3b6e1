// The local-file scheme's checks: the request path (first line) against a scope of opened
// files, and the Range header (second line) against a file size (the first eight bytes).
#include "local_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t file_size = 0;
    // With fewer than eight bytes the size stays 0 and the whole input goes on to the request and
    // header.
    if (size >= sizeof file_size) {
        std::memcpy(&file_size, data, sizeof file_size);
        data += sizeof file_size;
        size -= sizeof file_size;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // With no newline the request is the whole input and the header is empty.
    const std::size_t newline = input.find('\n');
    const std::string_view request = input.substr(0, newline);
    const std::string_view header =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    static const velleaf::LocalFileScope scope = [] {
        velleaf::LocalFileScope s;
        for (const char* path : {"/home/a/x.pdf", "/tmp/a..b.pdf", "/home/../etc/passwd.pdf",
                                 "/x\\..\\y.pdf", "/a/\xE4\xB9\xA6.pdf", "rel.pdf"}) {
            s.allow(path);
        }
        return s;
    }();
    if (const auto path = velleaf::admitted_local_path(request, scope)) {
        // An admitted path must be absolute, hold no NUL and no parent component, and be one the
        // scope itself admits.
        if (!path->starts_with('/') || path->find('\0') != std::string::npos ||
            velleaf::has_parent_component(*path) || !scope.admits(*path)) {
            std::abort();
        }
    }

    if (const auto range = velleaf::parse_range_header(header)) {
        if (const auto span = velleaf::resolve_range(*range, file_size)) {
            // The start is tested first so that the subtraction cannot wrap; start plus length is
            // not summed, as that could overflow. For a size of 10 and a start of 8, a length of 2
            // passes and 3 aborts.
            if (span->length == 0 || span->start >= file_size ||
                span->length > file_size - span->start) {
                std::abort();
            }
            (void)span->content_range(file_size);
        }
    }
    return 0;
}
