/*
 * Checks two guards against script in HTML with tables of inputs. is_allowed_url judges a single
 * URL by the use it is put to, and sanitize_html goes through a text, escapes blocked tags and
 * drops unwanted attributes. They share one rule that shows in both tables: a data URL passes as
 * the source of an image and not as a link.
 */
#include <gtest/gtest.h>
#include <string_view>
#include <vela_notebook/markdown/sanitize.hpp>

using namespace vela_notebook::markdown;

TEST(IsAllowedUrl, KeepsWebMailRelativeAndFragmentLinks)
{
    struct Case {
        std::string_view url;
        bool link;
        bool image;
    };
    // Browsers ignore case, leading blanks and tabs inside a scheme, so " JaVaScRiPt:" and
    // "java\tscript:" both mean javascript and must be refused. Mail addresses are the reverse of
    // data URLs: good for a link, not for an image.
    Case const cases[] = {
        { "http://a.b/c", true, true },
        { "HTTPS://a.b", true, true },
        { "mailto:x@y", true, false },
        { "/path/to", true, true },
        { "relative/page.html", true, true },
        { "#section", true, true },
        { "?q=1", true, true },
        { "dir/page:x", true, true }, // a "/" before the colon: a relative path, no scheme
        { "page:x/y", false, false }, // the scheme "page"
        { "javascript:alert(1)", false, false },
        { " JaVaScRiPt:alert(1)", false, false },
        { "java\tscript:alert(1)", false, false },
        { "vbscript:x", false, false },
        { "data:image/png;base64,AA", false, true },
        { "file:///etc/passwd", false, false },
        { "ftp://host/x", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Link), c.link);
        EXPECT_EQ(is_allowed_url(c.url, UrlUse::Image), c.image);
    }
}

TEST(SanitizeHtml, RemovesWhatCanRunScript)
{
    struct Case {
        std::string_view name;
        std::string_view html;
        std::string_view expected;
    };
    // Attribute values are decoded before they are judged: "&#106;" is the letter j, which makes
    // "javascript:x". Values are written back in double quotes, so the quote in alt='it"s' has to
    // become &quot;. For a blocked tag, escaping its "<" is enough to turn it into text.
    Case const cases[] = {
        { "text and comments copied", "a < b <!-- c --> &amp;", "a < b <!-- c --> &amp;" },
        { "blocked elements escaped, any case", "<SCRIPT>x</script><iframe src=y></iframe>",
            "&lt;SCRIPT>x&lt;/script>&lt;iframe src=y>&lt;/iframe>" },
        { "event handlers dropped", "<img src=\"a.png\" onerror=\"x()\" ONLOAD=y alt='it\"s'>",
            "<img src=\"a.png\" alt=\"it&quot;s\">" },
        { "script URLs dropped, also encoded", "<a href=\"&#106;avascript:x\">a</a><a href=\"java&Tab;script:y\">b</a>",
            "<a>a</a><a>b</a>" },
        { "data only for image sources", "<img src=\"data:image/gif;base64,R0\"><a href=\"data:text/html,x\">c</a>",
            "<img src=\"data:image/gif;base64,R0\"><a>c</a>" },
        { "safe attributes and self-closing kept", "<br/><a href=\"https://x.y\" target=_blank>l</a>",
            "<br /><a href=\"https://x.y\" target=\"_blank\">l</a>" },
        { "unclosed tag escaped", "<img src=x onerror=alert(1)", "&lt;img src=x onerror=alert(1)" },
        { "unclosed quote escaped", "<a href=\"x>y", "&lt;a href=\"x>y" },
        { "unclosed comment escaped", "<!-- open", "&lt;!-- open" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize_html(c.html), c.expected);
    }
}
