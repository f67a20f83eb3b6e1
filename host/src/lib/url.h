#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velleaf {

/// What the launch-argument filter needs of a URL parsed by the WHATWG URL Standard.
struct Url {
    std::string scheme;              ///< Lower case, without the ":".
    std::optional<std::string> host; ///< Serialized; "" for file URLs without a host.
    std::optional<std::uint16_t> port;
    std::vector<std::string> path; ///< Segments, percent-encoded as the URL serializes them.
    std::optional<std::string> opaque_path; ///< Instead of `path`, for "mailto:x" and the like.

    /// As the URL's `pathname` getter gives it.
    std::string pathname() const;
};

/// Parses `input` as an absolute URL (the basic URL parser with no base); nullopt where the
/// standard reports failure.
///
/// One approximation: a host with non-ASCII characters is lower-cased and checked for
/// forbidden code points but not put through the IDNA mapping, so it is kept as written
/// where a browser would give its Punycode form.
std::optional<Url> parse_url(std::string_view input);

} // namespace velleaf
