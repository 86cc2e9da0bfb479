/*
 * Checks how resolve_url turns a reference found in a page into a full address, using strings
 * alone. A table pairs a base and a reference with the exact result.
 */
#include "readable/url.hpp"

#include <gtest/gtest.h>

namespace {

using vela_notebook::readable::resolve_url;

TEST(ResolveUrl, ResolvesReferencesAgainstThePage)
{
    struct Case {
        std::string_view base;
        std::string_view reference;
        std::string_view expected;
    };
    // A relative path replaces what follows the last slash of the base: "../img/a.png" against
    // /blog/post.html starts from /blog/, goes up to / and ends as /img/a.png. A reference that is
    // just a query keeps the path and replaces the old query, while a fragment keeps both. When
    // the base is no URL the reference comes back alone, still trimmed, as " /x " shows.
    Case const cases[] = {
        { "https://example.org/blog/post.html?x=1", "favicon.ico", "https://example.org/blog/favicon.ico" },
        { "https://example.org/blog/post.html", "/static/icon.png", "https://example.org/static/icon.png" },
        { "https://example.org/blog/post.html", "../img/a.png", "https://example.org/img/a.png" },
        { "https://example.org/blog/post.html", "../../../a.png", "https://example.org/a.png" }, // above the root
        { "https://example.org/a/b/c", "./d/./e/../f", "https://example.org/a/b/d/f" },
        { "https://example.org/a/b/c", "..", "https://example.org/a/" },
        { "https://example.org/a/b", "//cdn.example.net/x.png", "https://cdn.example.net/x.png" },
        { "https://example.org/a/b?q=1", "?q=2", "https://example.org/a/b?q=2" },
        { "https://example.org/a/b?q=1", "#top", "https://example.org/a/b?q=1#top" },
        { "https://example.org", "icon.png", "https://example.org/icon.png" }, // authority without a path
        { "https://example.org/a", "http://other.net/b/../c", "http://other.net/c" },
        { "https://example.org/a/", "  icon\n.png\t ", "https://example.org/a/icon.png" }, // attribute white space
        { "https://example.org/a/", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA" },
        { "not a url", "icon.png", "icon.png" }, // nothing to resolve against
        { "", " /x ", "/x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.reference));
        EXPECT_EQ(resolve_url(c.base, c.reference), c.expected);
    }
}

} // namespace
