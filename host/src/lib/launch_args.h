#pragma once

#include "url.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velleaf {

/// Which operating system's path rules the launch arguments follow.
enum class PathStyle {
    /// Drive letters, backslashes, `\\host\share`, as Windows passes them.
    Windows,
    /// What Linux passes; the host uses this one.
    Posix,
};

/// The path a file URL names, or nullopt when it names none this style can read:
/// - Windows: with no host (or "localhost") the first segment must be a drive ("C:", "C%3A"),
///   giving "C:\a\b"; any other host gives the network path "\\host\a\b".
/// - POSIX: with no host, "/a/b"; a URL with another host is refused, since Linux has no
///   network-path syntax that would reach it (as "//host/x" it would name a local file).
/// A segment that decodes to bytes that are not UTF-8, or to a separator ("/", and on Windows
/// "\") or a NUL, makes the conversion fail.
std::optional<std::string> file_url_to_path(const Url& url, PathStyle style);

/// The path one launch argument names before any check of its kind: nullopt for an option
/// ("-x"), a web address, or a file URL that names no local file this style can read.
std::optional<std::string> launch_arg_path(const std::string& arg, PathStyle style);

/// True when the last component of `path` has the extension "pdf" in any letter case.
bool has_pdf_extension(std::string_view path, PathStyle style);

/// The PDF paths among launch arguments, in argument order. Options ("-x") are skipped;
/// a Windows drive path is taken as it is; an absolute URL counts only as a file URL that
/// converts; anything else is a path as given, relative ones included. Arguments that are
/// not UTF-8 are skipped: the page could not be handed them intact.
std::vector<std::string> filter_launch_args(const std::vector<std::string>& args, PathStyle style);

} // namespace velleaf
