#include "url.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velleaf {
namespace {

// The rows of url_cases.json, which url_cases.test.mjs checks against Node's WHATWG URL.
TEST(Url, AgreesWithTheSharedTable) {
    std::ifstream in(VELLEAF_TESTS_DIR "/url_cases.json");
    const auto cases = nlohmann::json::parse(in);
    ASSERT_FALSE(cases.empty());
    for (const auto& row : cases) {
        SCOPED_TRACE(row["name"].get<std::string>());
        const auto url = parse_url(row["input"].get<std::string>());
        if (row["url"].is_null()) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        std::string host = url->host.value_or("");
        if (url->port) {
            host += ":" + std::to_string(*url->port);
        }
        EXPECT_EQ(url->scheme + ":", row["url"]["protocol"].get<std::string>());
        EXPECT_EQ(host, row["url"]["host"].get<std::string>());
        EXPECT_EQ(url->pathname(), row["url"]["pathname"].get<std::string>());
    }
}

} // namespace
} // namespace velleaf
