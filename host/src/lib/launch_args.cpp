#include "launch_args.h"

#include "percent.h"
#include "utf8.h"

namespace velleaf {
namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_separator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

std::optional<std::string> windows_drive(std::string_view first) {
    if (first.size() == 2 && is_ascii_alpha(first[0]) && first[1] == ':') {
        return std::string(first);
    }
    if (first.size() == 4 && is_ascii_alpha(first[0]) &&
        (first.substr(1) == "%3A" || first.substr(1) == "%3a")) {
        return std::string(1, first[0]) + ":";
    }
    return std::nullopt;
}

std::optional<std::string> windows_path(const Url& url) {
    auto segment = url.path.begin();
    std::string path;
    if (!url.host || url.host->empty()) {
        if (segment == url.path.end()) {
            return std::nullopt;
        }
        auto drive = windows_drive(*segment++);
        if (!drive) {
            return std::nullopt;
        }
        path = *drive;
    } else {
        path = "\\\\" + *url.host;
    }
    for (; segment != url.path.end(); ++segment) {
        // An encoded separator would smuggle ".." past the segment structure, and a NUL
        // cut the path short: refused as on POSIX.
        const auto decoded = percent_decode_utf8(*segment);
        if (!decoded || decoded->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
            return std::nullopt;
        }
        path += "\\" + *decoded;
    }
    return path;
}

std::optional<std::string> posix_path(const Url& url) {
    if (url.host && !url.host->empty()) {
        return std::nullopt;
    }
    std::string path;
    for (const std::string& segment : url.path) {
        const auto decoded = percent_decode_utf8(segment);
        if (!decoded || decoded->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
            return std::nullopt;
        }
        path += "/" + *decoded;
    }
    return path.empty() ? "/" : path;
}

} // namespace

std::optional<std::string> launch_arg_path(const std::string& arg, PathStyle style) {
    if (!arg.empty() && arg[0] == '-') {
        return std::nullopt;
    }
    if (style == PathStyle::Windows && arg.size() >= 2 && is_ascii_alpha(arg[0]) && arg[1] == ':') {
        return arg;
    }
    if (const auto url = parse_url(arg)) {
        if (url->scheme != "file") {
            return std::nullopt;
        }
        return file_url_to_path(*url, style);
    }
    return arg;
}

std::optional<std::string> file_url_to_path(const Url& url, PathStyle style) {
    if (url.scheme != "file" || url.opaque_path) {
        return std::nullopt;
    }
    return style == PathStyle::Windows ? windows_path(url) : posix_path(url);
}

bool has_pdf_extension(std::string_view path, PathStyle style) {
    // The last component, as a path library sees it: trailing separators and "." do not count.
    for (;;) {
        while (!path.empty() && is_separator(path.back(), style)) {
            path.remove_suffix(1);
        }
        if (path.ends_with(".") &&
            (path.size() == 1 || is_separator(path[path.size() - 2], style))) {
            path.remove_suffix(1);
            continue;
        }
        break;
    }
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1], style)) {
        --start;
    }
    const std::string_view name = path.substr(start);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") {
        return false;
    }
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() != 3) {
        return false;
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(extension[0]) == 'p' && lower(extension[1]) == 'd' && lower(extension[2]) == 'f';
}

std::vector<std::string> filter_launch_args(const std::vector<std::string>& args, PathStyle style) {
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        if (!is_valid_utf8(arg)) {
            continue;
        }
        auto path = launch_arg_path(arg, style);
        if (path && has_pdf_extension(*path, style)) {
            paths.push_back(std::move(*path));
        }
    }
    return paths;
}

} // namespace velleaf
