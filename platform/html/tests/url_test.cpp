/*
 * Holds the URL rules to tables: which URLs may serve as a link, an image or media, how the answer
 * changes with the application's scheme, and which URLs reach another machine. is_allowed_url
 * takes that scheme from state that set_application_scheme changes and that outlives a test, so
 * the tests that ask it set the scheme first.
 */
#include <platform/html/url.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using platform::html::is_allowed_url;
using platform::html::is_remote_url;
using platform::html::set_application_scheme;
using platform::html::UrlUse;

TEST(IsAllowedUrl, LinksStayOnTheWebAndSourcesLoadFromWebApplicationAndData)
{
    set_application_scheme("own");
    struct Case {
        std::string_view url;
        bool link;
        bool image;
        bool media;
    };
    // Tabs and line ends inside a scheme and control characters before it do not hide it, as
    // browsers drop them too: "java\tscript:" is refused like "javascript:". Data URLs pass for
    // images alone, and need something behind the slash, so a bare "data:image/" is refused.
    Case const cases[] = {
        { "http://a.b/c", true, true, true },
        { "HTTPS://a.b", true, true, true },
        { "mailto:x@y", true, false, false },
        { "#section", true, true, true },
        // What resolves against the application's page leads into it when followed.
        { "own://app/notebooks/3", false, true, true },
        { "OwN:settings", false, true, true },
        { "/path/to", false, true, true },
        { "//host/path", false, true, true },
        { "relative/page.html", false, true, true },
        { "?q=1", false, true, true },
        { "", false, true, true },
        { "dir/page:x", false, true, true }, // a "/" before the colon: a relative path, no scheme
        { "page:x/y", false, false, false }, // the scheme "page"
        { "javascript:alert(1)", false, false, false },
        { " JaVaScRiPt:alert(1)", false, false, false },
        { "\x01\x1f javascript:alert(1)", false, false, false },
        { "java\tscript:alert(1)", false, false, false },
        { "java\r\nscript:alert(1)", false, false, false },
        { "vbscript:x", false, false, false },
        { "data:image/png;base64,AA", false, true, false },
        { "DATA:Image/svg+xml,<svg/>", false, true, false },
        { "da\nta:image/gif;base64,R0", false, true, false },
        { "data:text/html,<script>x</script>", false, false, false },
        { "data:image/", false, false, false },
        { "file:///etc/passwd", false, false, false },
        { "ftp://host/x", false, false, false },
        { "blob:https://a.b/x", false, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Link), c.link);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Image), c.image);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Media), c.media);
    }
}

// The application's own scheme is the one it names, in any case: its files load as images and media, another
// application's do not, and no link leads into it.
TEST(IsAllowedUrl, TheApplicationsSchemeIsTheOneItNames)
{
    struct Case {
        std::string_view scheme;
        std::string_view url;
        bool loads;
    };
    // The scheme is compared whole: with "notes" set, both the longer "notes-frame:" and the
    // shorter "note:" are refused. With no name set, "own:" is a foreign scheme like others.
    Case const cases[] = {
        { "", "own://app/a.png", false },
        { "own", "own://app/a.png", true },
        { "OWN", "own://app/a.png", true },
        { "own", "OwN://app/a.png", true },
        { "notes", "own://app/a.png", false },
        { "notes", "notes://app/a.png", true },
        { "notes", "notes-frame://local/a.png", false },
        { "notes", "note://app/a.png", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + std::string(c.url));
        // Each row replaces the name set by the one before, and "notes" is still set after the
        // last, so a test that needs "own" has to set it itself.
        set_application_scheme(c.scheme);
        // The name is given back in lower case: "OWN" is read as "own", and the other names in the
        // table are in lower case already.
        EXPECT_EQ(platform::html::application_scheme(), c.scheme == "OWN" ? "own" : c.scheme);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Image), c.loads);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Media), c.loads);
        EXPECT_FALSE(is_allowed_url(c.url, UrlUse::Link));
    }
}

TEST(IsRemoteUrl, WebAndSchemeRelativeUrlsReachOtherMachines)
{
    struct Case {
        std::string_view url;
        bool remote;
    };
    // Browsers read a backslash in a web address as a slash, so two backslashes, or a slash and a
    // backslash, lead to another host just as "//x.test" does. One leading slash is a path on the
    // same host and stays local.
    Case const cases[] = {
        { "https://x.test/a.png", true },
        { " \tHtTp://x.test", true },
        { "ht\ntp://x.test", true },
        { "//x.test/a.png", true },
        { "\\\\x.test/a.png", true },
        { "/\\x.test/a.png", true },
        { "/local/a.png", false },
        { "a.png", false },
        { "own://app//home/u/a.png", false },
        { "data:image/png;base64,AA", false },
        { "#frag", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_remote_url(c.url), c.remote);
    }
}
