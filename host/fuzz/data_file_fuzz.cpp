// The reading-data file: any bytes the file could hold, loaded as the reader's start loads them, and
// read for its recent list as the local-file scope reads it.
#include "data_file.h"
#include "launch_args.h"
#include "local_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("velleaf-fuzz-data-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(input.data(), input.size());
    try {
        const auto stored = velleaf::load_stored_data(file);
        if (!stored.set_aside.empty()) {
            // Moved aside: nothing is loaded from it, and the copy is not left to pile up.
            if (!stored.text.empty()) {
                std::abort();
            }
            std::filesystem::remove(stored.set_aside);
        } else {
            std::string_view expected = input;
            if (expected.starts_with("\xEF\xBB\xBF")) {
                expected.remove_prefix(3);
            }
            if (stored.text != expected) {
                std::abort(); // What loads is what the file holds, less a byte-order mark.
            }
        }
    } catch (const velleaf::DataFileError&) {
        // Refused as unreadable: the page leaves such a file alone.
    }
    const auto paths = velleaf::recent_pdf_paths(input);
    if (paths.size() > velleaf::kRecentGrantLimit) {
        std::abort();
    }
    for (const auto& path : paths) {
        if (!path.starts_with('/') || !velleaf::has_pdf_extension(path, velleaf::PathStyle::Posix)) {
            std::abort();
        }
    }
    return 0;
}
