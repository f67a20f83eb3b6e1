#pragma once

// Keys pressed while a kept view stands in for the page: the page is not there yet to hear
// them, so the host holds them and hands them over, in the page's terms, once it is live.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velleaf {

/// The DOM `key` value of a key, from the toolkit's name of its key symbol (X11 keysym names
/// such as "Right", "Page_Down", "space") and the one character it types, in UTF-8 ("" for
/// none); nullopt
/// for keys that only modify others (Shift, Control, ...) and keys the page has no name for.
std::optional<std::string> dom_key_name(std::string_view keysym_name, std::string_view typed);

/// One held key as the page replays it: {key, ctrlKey, altKey, shiftKey}.
nlohmann::json early_key(std::string key, bool ctrl, bool alt, bool shift);

} // namespace velleaf
