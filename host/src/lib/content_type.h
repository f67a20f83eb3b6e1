#pragma once

#include <optional>
#include <string_view>

namespace velleaf {

/// The type that the file's leading bytes reveal, by a table of well-known signatures.
std::optional<std::string_view> type_by_signature(std::string_view head);

/// The type that the name's last extension gives, or nullopt for an extension not in the table.
std::optional<std::string_view> type_by_extension(std::string_view name);

/// The content type of a packed page file: signature first (never for ".svg"), then the
/// extension, where an unknown extension means HTML and no extension means raw bytes.
std::string_view page_content_type(std::string_view name, std::string_view head);

/// The content type of a local file: signature first, then the extension, else raw bytes.
std::string_view local_file_content_type(std::string_view name, std::string_view head);

/// How many leading bytes `type_by_signature` may look at.
inline constexpr std::size_t kSignatureBytes = 16;

} // namespace velleaf
