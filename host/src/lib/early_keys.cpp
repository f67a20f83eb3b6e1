#include "early_keys.h"

#include "utf8.h"

#include <array>
#include <utility>

namespace velleaf {
namespace {

// The keys that type no character, by keysym name; the keypad's share the main keys' names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kNamedKeys = {{
    {"Right", "ArrowRight"},   {"Left", "ArrowLeft"},       {"Up", "ArrowUp"},
    {"Down", "ArrowDown"},     {"KP_Right", "ArrowRight"},  {"KP_Left", "ArrowLeft"},
    {"KP_Up", "ArrowUp"},      {"KP_Down", "ArrowDown"},    {"Page_Up", "PageUp"},
    {"Prior", "PageUp"},       {"KP_Page_Up", "PageUp"},    {"KP_Prior", "PageUp"},
    {"Page_Down", "PageDown"}, {"Next", "PageDown"},        {"KP_Page_Down", "PageDown"},
    {"KP_Next", "PageDown"},   {"Home", "Home"},            {"KP_Home", "Home"},
    {"End", "End"},            {"KP_End", "End"},           {"Return", "Enter"},
    {"KP_Enter", "Enter"},     {"Escape", "Escape"},        {"BackSpace", "Backspace"},
    {"Tab", "Tab"},            {"ISO_Left_Tab", "Tab"},     {"Delete", "Delete"},
    {"KP_Delete", "Delete"},   {"Insert", "Insert"},        {"space", " "},
    {"KP_Space", " "},         {"KP_Add", "+"},             {"KP_Subtract", "-"},
    {"Menu", "ContextMenu"},
}};

} // namespace

std::optional<std::string> dom_key_name(std::string_view keysym_name, std::string_view typed) {
    for (const auto& [name, key] : kNamedKeys) {
        if (name == keysym_name) {
            return std::string(key);
        }
    }
    // F1 ... F35 keep their names.
    if (keysym_name.size() >= 2 && keysym_name.size() <= 3 && keysym_name[0] == 'F' &&
        keysym_name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        return std::string(keysym_name);
    }
    // A character key is named by the character it types; control characters are not keys.
    const bool control = !typed.empty() && (static_cast<unsigned char>(typed[0]) < 0x20 ||
                                            typed[0] == '\x7F');
    if (!typed.empty() && !control && is_valid_utf8(typed)) {
        return std::string(typed);
    }
    return std::nullopt;
}

nlohmann::json early_key(std::string key, bool ctrl, bool alt, bool shift) {
    return {{"key", std::move(key)}, {"ctrlKey", ctrl}, {"altKey", alt}, {"shiftKey", shift}};
}

} // namespace velleaf
