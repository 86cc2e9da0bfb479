#include <gtest/gtest.h>
#include <platform/html/url.hpp>
#include <string_view>

using platform::html::is_allowed_url;
using platform::html::UrlUse;

TEST(IsAllowedUrl, KeepsWebMailApplicationRelativeAndFragmentUrls)
{
    struct Case {
        std::string_view url;
        bool link;
        bool image;
    };
    Case const cases[] = {
        { "http://a.b/c", true, true },
        { "HTTPS://a.b", true, true },
        { "vela://app/notebooks/3", true, true },
        { "mailto:x@y", true, false },
        { "/path/to", true, true },
        { "//host/path", true, true },
        { "relative/page.html", true, true },
        { "#section", true, true },
        { "?q=1", true, true },
        { "", true, true },
        { "dir/page:x", true, true }, // a "/" before the colon: a relative path, no scheme
        { "page:x/y", false, false }, // the scheme "page"
        { "javascript:alert(1)", false, false },
        { " JaVaScRiPt:alert(1)", false, false },
        { "\x01\x1f javascript:alert(1)", false, false },
        { "java\tscript:alert(1)", false, false },
        { "java\r\nscript:alert(1)", false, false },
        { "vbscript:x", false, false },
        { "data:image/png;base64,AA", false, true },
        { "DATA:Image/svg+xml,<svg/>", false, true },
        { "da\nta:image/gif;base64,R0", false, true },
        { "data:text/html,<script>x</script>", false, false },
        { "data:image/", false, false },
        { "file:///etc/passwd", false, false },
        { "ftp://host/x", false, false },
        { "blob:https://a.b/x", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Link), c.link);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Image), c.image);
    }
}
