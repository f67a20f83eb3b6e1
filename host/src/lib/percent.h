#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velleaf {

/// Replaces every "%XX" (two hex digits) by its byte; a "%" not followed by two hex digits stays.
std::string percent_decode_bytes(std::string_view text);

/// Percent-decodes and turns bytes that are not valid UTF-8 into U+FFFD.
std::string percent_decode_lossy(std::string_view text);

/// Percent-decodes; nullopt when the decoded bytes are not valid UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

} // namespace velleaf
