#pragma once

#include <cstddef>
#include <string_view>

namespace velleaf {

/// How deep the JSON texts the host reads from the page may nest. The page's own messages and
/// its reading data stay within a handful of levels; the bound keeps the JSON library's
/// recursive copies and destructors far from the end of the stack.
inline constexpr std::size_t kMaxJsonDepth = 32;

/// True when the arrays and objects in `text` nest deeper than `limit` levels. Brackets inside
/// strings do not count; for well-formed JSON the answer is exact, and for any other text the
/// parser refuses it anyway. Never recurses, whatever the text.
bool json_nests_deeper_than(std::string_view text, std::size_t limit = kMaxJsonDepth);

} // namespace velleaf
