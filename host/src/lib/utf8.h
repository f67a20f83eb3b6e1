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

/// Bytes that need not be UTF-8 (a file name on Linux) as UTF-8 text that keeps every byte,
/// so the page can carry the name and hand it back: well-formed sequences stay as they are,
/// and each byte of an ill-formed one becomes the code point U+10FF00 + byte (U+10FF80 to
/// U+10FFFF, the top of the last private-use plane). UTF-8 input comes back unchanged.
std::string escape_non_utf8(std::string_view bytes);

/// The bytes `escape_non_utf8` was given: the code points U+10FF80 to U+10FFFF turned back
/// into bytes, when that gives bytes that are not UTF-8 (which an escaped name always does).
/// Any other text is returned unchanged, so a real name that holds such code points stays.
std::string unescape_non_utf8(std::string_view text);

} // namespace velleaf
