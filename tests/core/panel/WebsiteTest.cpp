#include "core/panel/Website.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WebsiteTest, TakesAnHttpsOriginAndPlainHttpOnlyOnThisComputer) {
    struct Case {
        const char* text;
        std::optional<Website> site;
    };
    const Case cases[] = {
        {"https://example.org", Website{"https://example.org", "example.org"}},
        {"https://example.org/", Website{"https://example.org", "example.org"}},
        {"https://example.org:8443", Website{"https://example.org:8443", "example.org"}},
        {"http://127.0.0.1:8080", Website{"http://127.0.0.1:8080", "127.0.0.1"}},
        {"http://[::1]:8080", Website{"http://[::1]:8080", "[::1]"}},
        {"http://example.org", std::nullopt},
        {"https://example.org/download", std::nullopt},
        {"https://example.org:", std::nullopt},
        {"https://user@example.org", std::nullopt},
        {"example.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto site = Website::parse(c.text);
        EXPECT_EQ(site.has_value(), c.site.has_value()) << c.text;
        if (site && c.site) {
            EXPECT_EQ(site->origin, c.site->origin) << c.text;
            EXPECT_EQ(site->host, c.site->host) << c.text;
        }
    }
}

}  // namespace
