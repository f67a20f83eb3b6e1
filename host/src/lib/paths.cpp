#include "paths.h"

#include <algorithm>
#include <vector>

namespace velleaf {
namespace {

bool is_separator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_drive(std::string_view path) {
    return path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':';
}

/// The part of a path that ".." cannot take away: "/" (POSIX); "C:\", "C:", "\\host\share\"
/// or "\" (Windows); empty for a relative path. Separators in it are already the style's own.
struct Split {
    std::string root;
    std::string_view rest;
};

Split split_root(std::string_view path, PathStyle style) {
    if (style == PathStyle::Posix) {
        if (!path.empty() && path[0] == '/') {
            return {"/", path.substr(1)};
        }
        return {"", path};
    }
    if (has_drive(path)) {
        if (path.size() > 2 && is_separator(path[2], style)) {
            return {std::string(path.substr(0, 2)) + "\\", path.substr(3)};
        }
        return {std::string(path.substr(0, 2)), path.substr(2)};
    }
    if (path.size() >= 2 && is_separator(path[0], style) && is_separator(path[1], style)) {
        // \\host\share: the host and the share are both part of the root.
        std::string root = "\\\\";
        std::string_view rest = path.substr(2);
        for (int part = 0; part < 2 && !rest.empty(); ++part) {
            std::size_t end = 0;
            while (end < rest.size() && !is_separator(rest[end], style)) {
                ++end;
            }
            root += std::string(rest.substr(0, end)) + "\\";
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        return {root, rest};
    }
    if (!path.empty() && is_separator(path[0], style)) {
        return {"\\", path.substr(1)};
    }
    return {"", path};
}

bool is_absolute(std::string_view path, PathStyle style) {
    const Split split = split_root(path, style);
    return !split.root.empty() && split.root != "\\" && split.root.back() != ':';
}

} // namespace

std::string normalise_path(std::string_view path, PathStyle style) {
    const Split split = split_root(path, style);
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    std::vector<std::string_view> segments;
    std::string_view rest = split.rest;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end], style)) {
            ++end;
        }
        const std::string_view segment = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == ".." && !segments.empty() && segments.back() != "..") {
            segments.pop_back();
        } else if (segment != ".." || split.root.empty()) {
            // Above a root there is nothing: "/.." is "/". A relative path keeps its way out.
            segments.push_back(segment);
        }
    }
    std::string result = split.root;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += segments[i];
    }
    if (result.empty()) {
        return ".";
    }
    return result;
}

std::optional<std::string> absolute_path(std::string_view path, std::string_view cwd,
                                         PathStyle style) {
    if (is_absolute(path, style)) {
        return normalise_path(path, style);
    }
    if (!is_absolute(cwd, style)) {
        return std::nullopt;
    }
    const std::string base = normalise_path(cwd, style);
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    if (style == PathStyle::Windows) {
        const Split split = split_root(path, style);
        if (split.root == "\\") {
            // Root-relative: the same root as the folder it was named in.
            return normalise_path(split_root(base, style).root + std::string(split.rest), style);
        }
        if (!split.root.empty()) {
            // Drive-relative ("C:x"): relative to the folder when that is on the same drive.
            const bool same_drive = has_drive(base) && (base[0] | 0x20) == (path[0] | 0x20);
            const std::string folder = same_drive ? base : split.root + "\\";
            return normalise_path(folder + separator + std::string(split.rest), style);
        }
    }
    return normalise_path(base + separator + std::string(path), style);
}

} // namespace velleaf
