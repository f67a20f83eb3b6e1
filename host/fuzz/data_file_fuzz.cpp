// The reading-data file: any bytes the file could hold, loaded as load_data loads them, and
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
        if (velleaf::load_data_file(file) != input) {
            std::abort(); // What loads is what the file holds.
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
