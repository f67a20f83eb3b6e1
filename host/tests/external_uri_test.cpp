#include "external_uri.h"

#include <gtest/gtest.h>
#include <string>

namespace velleaf {
namespace {

struct UriCase {
    const char* name;
    std::string uri;
    bool opened;
};

class ExternalUri : public testing::TestWithParam<UriCase> {};

TEST_P(ExternalUri, OnlyWebAndMailAddressesWithoutControlCharactersOpen) {
    EXPECT_EQ(is_external_uri(GetParam().uri), GetParam().opened) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ExternalUri,
    testing::Values(UriCase{"https", "https://example.org/a?b=c#d", true},
                    UriCase{"http_with_port", "http://example.org:8080/", true},
                    UriCase{"scheme_in_capitals", "HTTPS://example.org/", true},
                    UriCase{"mailto", "mailto:someone@example.org?subject=hi", true},
                    UriCase{"mailto_empty", "mailto:", false},
                    UriCase{"https_without_host", "https://", false},
                    UriCase{"file", "file:///etc/passwd", false},
                    UriCase{"javascript", "javascript:alert(1)", false},
                    UriCase{"data", "data:text/html,hi", false},
                    UriCase{"custom_scheme", "velleaf://app/index.html", false},
                    UriCase{"relative", "/index.html", false},
                    UriCase{"empty", "", false},
                    UriCase{"newline", "https://example.org/\nX-Header: 1", false},
                    UriCase{"tab", "https://exa\tmple.org/", false},
                    UriCase{"nul", std::string("https://example.org/\0x", 21), false},
                    UriCase{"delete", "https://example.org/\x7f", false},
                    UriCase{"leading_space", " https://example.org/", false},
                    UriCase{"option_like", "--help", false}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace velleaf
