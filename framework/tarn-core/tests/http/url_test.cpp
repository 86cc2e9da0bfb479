#include <tarn_core/http/url.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace tarn_core::http;

TEST(Url, SplitsIntoItsWrittenParts)
{
    auto const parts = TARN_ASSERT_OK(parse_url("https://user:pass@example.com:8443/a/b?x=1&y#frag"));
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.user, "user");
    EXPECT_EQ(parts.password, "pass");
    EXPECT_EQ(parts.host, "example.com");
    EXPECT_EQ(parts.port, 8443);
    EXPECT_EQ(parts.path, "/a/b");
    EXPECT_EQ(parts.query, "x=1&y");
    EXPECT_EQ(parts.fragment, "frag");

    auto const bare = TARN_ASSERT_OK(parse_url("http://[::1]"));
    EXPECT_EQ(bare.host, "[::1]");
    EXPECT_EQ(bare.port, std::nullopt);
    EXPECT_EQ(bare.path, "/");
    EXPECT_EQ(bare.query, std::nullopt);

    auto const invalid = parse_url("https://user:secret@exa mple.com/");
    ASSERT_TRUE(invalid.is_error());
    EXPECT_EQ(invalid.error().message().find("secret"), std::string_view::npos) << invalid.error().message();
}

TEST(Url, RemovesCredentialsAndRedactsSecretsForLogsAndSpans)
{
    struct Case {
        std::string_view url;
        std::string_view without_credentials;
        std::string_view redacted;
        std::string_view for_log;
    };
    Case const cases[] = {
        { "https://u:p@example.com:8443/a/b?x=1#frag", "https://example.com:8443/a/b?x=1#frag",
            "https://example.com:8443/a/b?x=1#frag", "https://example.com:8443/a/b?x=...#frag" },
        { "https://example.com/a?b=2", "https://example.com/a?b=2", "https://example.com/a?b=2",
            "https://example.com/a?b=..." },
        { "https://example.com/s?X-Amz-Signature=abc&token=t&Key=k&password=p&signature=s&keep=1",
            "https://example.com/s?X-Amz-Signature=abc&token=t&Key=k&password=p&signature=s&keep=1",
            "https://example.com/s?X-Amz-Signature=REDACTED&token=REDACTED&Key=REDACTED&password=REDACTED&"
            "signature=REDACTED&keep=1",
            "https://example.com/s?X-Amz-Signature=...&token=...&Key=...&password=...&signature=...&keep=..." },
        { "https://:secret@example.com/", "https://example.com/", "https://example.com/", "https://example.com/" },
        { "no url", "no url", "(invalid URL)", "(invalid URL)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_without_credentials(c.url), c.without_credentials);
        EXPECT_EQ(redacted_url(c.url), c.redacted);
        EXPECT_EQ(url_for_log(c.url), c.for_log);
    }
}

TEST(Url, KnowsLoopbackHosts)
{
    struct Case {
        std::string_view host;
        bool loopback;
    };
    Case const cases[] = {
        { "localhost", true },
        { "LOCALHOST", true },
        { "127.0.0.1", true },
        { "127.255.0.9", true },
        { "[::1]", true },
        { "::1", false },
        { "128.0.0.1", false },
        { "[::2]", false },
        { "localhost.example.com", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_loopback_host(c.host), c.loopback);
    }
}
