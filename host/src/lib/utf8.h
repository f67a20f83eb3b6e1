#pragma once

#include <string>
#include <string_view>

namespace velleaf {

/// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points past
/// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// `bytes` as UTF-8 with each ill-formed sequence replaced by U+FFFD, the way the WHATWG
/// decoder does it (one replacement character per maximal ill-formed subpart).
std::string to_utf8_lossy(std::string_view bytes);

} // namespace velleaf
