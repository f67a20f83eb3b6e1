#pragma once

#include "launch_args.h"

#include <optional>
#include <string>
#include <string_view>

namespace velleaf {

/// `path` with "." segments and repeated separators dropped and each ".." taking away the
/// segment before it, worked out on the text alone (symbolic links are not followed, so
/// "a/link/.." is "a" whatever the link points at). ".." never climbs above the root, a
/// drive ("C:\") or a share ("\\host\share"). A relative path stays relative, keeping the
/// ".." that lead out of it. POSIX results use "/", Windows results "\".
std::string normalise_path(std::string_view path, PathStyle style);

/// `path` made absolute against `cwd`, the folder of the process that named it, then
/// normalised. An absolute `path` ignores `cwd`; a relative one with no usable `cwd` (empty or
/// itself relative) gives nullopt, since reading it from another folder would open another
/// file. Windows: "\x" takes the drive of `cwd`, "C:x" the folder of `cwd` when it is on C:
/// and the root of C: otherwise.
std::optional<std::string> absolute_path(std::string_view path, std::string_view cwd,
                                         PathStyle style);

} // namespace velleaf
