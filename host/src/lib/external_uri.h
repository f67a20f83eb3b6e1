#pragma once

#include <string_view>

namespace velleaf {

/// Whether the page may hand `uri` to the desktop's default handler: an absolute http or
/// https URL with a host, or a mailto URL, and no control characters or spaces anywhere in
/// it. Everything else a PDF can name (file:, javascript:, custom schemes) stays closed.
bool is_external_uri(std::string_view uri);

} // namespace velleaf
