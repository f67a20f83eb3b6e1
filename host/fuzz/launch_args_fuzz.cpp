// The launch-argument filter in both path styles: the input is a list of arguments, one per
// line. A NUL also ends an argument, as no argument from the command line can hold one.
#include "launch_args.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\0') {
            args.push_back(std::move(arg));
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    args.push_back(std::move(arg));
    for (const auto style : {velleaf::PathStyle::Posix, velleaf::PathStyle::Windows}) {
        const auto paths = velleaf::filter_launch_args(args, style);
        if (paths.size() > args.size()) {
            std::abort();
        }
        for (const std::string& path : paths) {
            // Every kept path is a PDF's, with no NUL to cut it short.
            if (!velleaf::has_pdf_extension(path, style) || path.find('\0') != std::string::npos) {
                std::abort();
            }
        }
    }
    return 0;
}
