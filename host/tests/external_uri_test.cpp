/*
 * Checks the guards between a link in a page and the system that opens it. is_external_uri decides
 * whether an address may be opened at all, without_mail_attachments strips attachment fields from
 * a mail address, and UserActivation ties each opening to a recent input. The first two are driven
 * by tables of addresses; the last is given its times as plain numbers, so no test waits for a
 * clock.
 */
#include "external_uri.h"
#include "user_activation.h"

#include <gtest/gtest.h>
#include <string>

namespace velleaf {
namespace {

// The address is a std::string, not a pointer, because one row holds a NUL that would end a C
// string early.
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

struct MailCase {
    const char* name;
    const char* uri;
    const char* opened;
};

class MailAttachments : public testing::TestWithParam<MailCase> {};

TEST_P(MailAttachments, AreDroppedAndEverythingElseKept) {
    EXPECT_EQ(without_mail_attachments(GetParam().uri), GetParam().opened);
}

// A field is dropped if its name is attach or attachment in either case, also when percent-encoded
// (%61 is "a"), without a value, after a semicolon or behind a "#". Separators are mended: if the
// first field goes, the next one follows the "?", and if no field is left the "?" goes too.
INSTANTIATE_TEST_SUITE_P(
    Addresses, MailAttachments,
    testing::Values(
        MailCase{"plain", "mailto:a@example.org", "mailto:a@example.org"},
        MailCase{"subject_kept", "mailto:a@example.org?subject=hi&body=x%20y",
                 "mailto:a@example.org?subject=hi&body=x%20y"},
        MailCase{"attach", "mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org"},
        MailCase{"attachment_between", "mailto:a@example.org?subject=hi&attachment=~/.ssh/id_rsa&body=b",
                 "mailto:a@example.org?subject=hi&body=b"},
        MailCase{"first_of_several", "mailto:a@example.org?Attach=/x&subject=hi",
                 "mailto:a@example.org?subject=hi"},
        MailCase{"encoded_name", "mailto:a@example.org?%61ttach=/x&cc=b@example.org",
                 "mailto:a@example.org?cc=b@example.org"},
        MailCase{"semicolon_separated", "mailto:a@example.org?subject=a;attach=/x;body=b",
                 "mailto:a@example.org?subject=a;body=b"},
        MailCase{"after_a_fragment", "mailto:a@example.org?subject=x#&ATTACHMENT=/x",
                 "mailto:a@example.org?subject=x#"},
        MailCase{"name_only", "mailto:a@example.org?attach&subject=s", "mailto:a@example.org?subject=s"},
        MailCase{"scheme_in_capitals", "MAILTO:a@example.org?attach=/x", "MAILTO:a@example.org"},
        MailCase{"web_address_untouched", "https://example.org/?attach=1",
                 "https://example.org/?attach=1"}),
    [](const auto& row) { return std::string(row.param.name); });

// The tests need one time unit for both calls. An input is fresh while its age is below
// kLifetimeUs: at exactly that age it is stale, one unit earlier it still counts.
TEST(UserActivation, OneInputOpensOneAddressWhileItIsFresh) {
    UserActivation activation;
    EXPECT_FALSE(activation.consume(1'000)); // No input yet: a script alone opens nothing.
    activation.note_input(1'000);
    EXPECT_TRUE(activation.consume(2'000));
    EXPECT_FALSE(activation.consume(2'001)); // Used up.
    activation.note_input(10'000);
    EXPECT_FALSE(activation.consume(10'000 + UserActivation::kLifetimeUs)); // Stale.
    // The later input replaces the earlier one. Measured from 20'000 the next call would be 9'999
    // past the lifetime, yet from 30'000 it is just in time; and the two inputs together grant one
    // opening, not two.
    activation.note_input(20'000);
    activation.note_input(30'000);
    EXPECT_TRUE(activation.consume(30'000 + UserActivation::kLifetimeUs - 1));
    EXPECT_FALSE(activation.consume(40'000));
}

} // namespace
} // namespace velleaf
