#pragma once

#include <string>
#include <string_view>

namespace velleaf {

/// Whether the page may hand `uri` to the desktop's default handler: an absolute http or
/// https URL with a host, or a mailto URL, and no control characters or spaces anywhere in
/// it. Everything else a PDF can name (file:, javascript:, custom schemes) stays closed.
bool is_external_uri(std::string_view uri);

/// `uri` without the parameters of a mailto address that ask the mail program to attach a
/// file ("attach", "attachment", in any letter case, percent-encoded or not): a link must not
/// send the reader's files away. Parameters are told apart at "&" and at ";", which some mail
/// programs also take. Other addresses come back unchanged.
std::string without_mail_attachments(std::string_view uri);

} // namespace velleaf
