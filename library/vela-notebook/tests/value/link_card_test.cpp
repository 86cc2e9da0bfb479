#include <vela_notebook/value/link_card.hpp>

#include <gtest/gtest.h>

using namespace vela_notebook;
using value::Dict;
using value::Value;

TEST(LinkCard, RendersEachPartOnlyWhenItsTextIsUsable)
{
    struct Case {
        char const* name;
        Dict card;
        std::string html;
    };
    Case const cases[] = {
        { "no keys", Dict(), "<p></p>" },
        { "title and content only",
            Dict({ { "title", Value("T") }, { "content", Value("body") } }), "<p></p><h4>T</h4><p>body...</p>" },
        { "title without content", Dict({ { "title", Value("T") } }), "<p></p>" },
        { "icon and site name", Dict({ { "icon", Value("https://s.test/i.png") }, { "site_name", Value("Site") } }),
            "<p><img src=\"https://s.test/i.png\" width=\"16\" alt=\"\"> <span>Site</span> \u2022 </p>" },
        { "empty media hides the site name", Dict({ { "media", Value("") }, { "site_name", Value("Site") } }),
            "<p></p>" },
        { "media not a text falls back", Dict({ { "media", Value(1) }, { "site_name", Value("Site") } }),
            "<p><span>Site</span> \u2022 </p>" },
        { "unparsable link is not replaced by url",
            Dict({ { "link", Value("not a url") }, { "url", Value("https://a.test/") } }), "<p></p>" },
        { "host only as the link text",
            Dict({ { "url", Value("https://news.test:8443/a/b?q=1&r=2") } }),
            "<p><a href=\"https://news.test:8443/a/b?q=1&amp;r=2\">news.test</a></p>" },
        { "mailto has no host", Dict({ { "link", Value("mailto:a@b.test") } }), "<p></p>" },
        { "markup is escaped",
            Dict({ { "title", Value("<b>x</b>") }, { "content", Value("a & \"b\"") } }),
            "<p></p><h4>&lt;b&gt;x&lt;/b&gt;</h4><p>a &amp; &quot;b&quot;...</p>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value::render_link_card(c.card), c.html);
    }
}

TEST(LinkCards, WrapsEachCardInASection)
{
    EXPECT_EQ(value::render_link_cards({}), "<div></div>");
    value::List cards { Value(Dict({ { "site_name", Value("A") } })), Value(Dict()) };
    EXPECT_EQ(value::render_link_cards(std::move(cards)),
        "<div><section><p><span>A</span> \u2022 </p></section><section><p></p></section></div>");
}
