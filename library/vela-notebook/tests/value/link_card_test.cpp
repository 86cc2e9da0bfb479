/*
 * Checks the HTML that render_link_card and render_link_cards make from dicts of link data. The
 * small cases compare the whole text. The last test passes a size limit, which gives back a result
 * with html and a cut flag instead of a plain string; there the checks look at properties of the
 * text and, for cards that fit, at equality with the unlimited form.
 */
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
    // The leading paragraph is written even when it has nothing to show. A title alone gives no
    // heading, as the heading comes only together with the content. A link that is present but has
    // no host is not replaced by url, and the shown host drops the port, so news.test:8443 reads
    // news.test.
    Case const cases[] = {
        { "no keys", Dict(), "<p></p>" },
        { "title and content only", Dict({ { "title", Value("T") }, { "content", Value("body") } }),
            "<p></p><h4>T</h4><p>body...</p>" },
        { "title without content", Dict({ { "title", Value("T") } }), "<p></p>" },
        { "icon and site name", Dict({ { "icon", Value("https://s.test/i.png") }, { "site_name", Value("Site") } }),
            "<p><img src=\"https://s.test/i.png\" width=\"16\" alt=\"\"> <span>Site</span> \u2022 </p>" },
        { "empty media hides the site name", Dict({ { "media", Value("") }, { "site_name", Value("Site") } }),
            "<p></p>" },
        { "media not a text falls back", Dict({ { "media", Value(1) }, { "site_name", Value("Site") } }),
            "<p><span>Site</span> \u2022 </p>" },
        { "unparsable link is not replaced by url",
            Dict({ { "link", Value("not a url") }, { "url", Value("https://a.test/") } }), "<p></p>" },
        { "host only as the link text", Dict({ { "url", Value("https://news.test:8443/a/b?q=1&r=2") } }),
            "<p><a href=\"https://news.test:8443/a/b?q=1&amp;r=2\">news.test</a></p>" },
        { "mailto has no host", Dict({ { "link", Value("mailto:a@b.test") } }), "<p></p>" },
        { "markup is escaped", Dict({ { "title", Value("<b>x</b>") }, { "content", Value("a & \"b\"") } }),
            "<p></p><h4>&lt;b&gt;x&lt;/b&gt;</h4><p>a &amp; &quot;b&quot;...</p>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value::render_link_card(c.card), c.html);
    }
}

// An empty list still gives the outer div, and a card with nothing to show keeps its section, so
// the sections match the cards one to one.
TEST(LinkCards, WrapsEachCardInASection)
{
    EXPECT_EQ(value::render_link_cards({}), "<div></div>");
    value::List cards { Value(Dict({ { "site_name", Value("A") } })), Value(Dict()) };
    EXPECT_EQ(value::render_link_cards(std::move(cards)),
        "<div><section><p><span>A</span> \u2022 </p></section><section><p></p></section></div>");
}

// Within a limit, the cards show their first part: the shown texts cut, an address or icon that does not fit left out
// whole (never cut into another address), the cards past the limit left out; cards that fit render as without one.
TEST(LinkCards, StayWithinTheirLimit)
{
    // Almost ten times the limit below, so neither the title nor the address made from it can fit.
    std::string const long_text(10'000, 'a');
    std::string const long_address = "https://long.test/" + long_text;
    auto const card = [](std::string title, std::string link) {
        return Value(Dict({ { "title", Value(std::move(title)) }, { "content", Value("c") },
            { "link", Value(std::move(link)) }, { "url", Value("https://other.test/") } }));
    };
    value::List const small { card("T", "https://a.test/"), card("U", "https://b.test/") };
    value::List const many(5'000, card("T", "https://a.test/"));
    struct Case {
        char const* name;
        value::List cards;
        bool cut;
        std::string_view contains;
        // A view into long_text in one case, which is declared before the table and so outlives
        // it.
        std::string_view absent;
    };
    Case const cases[] = {
        { "small cards as without a limit", small, false, "<h4>U</h4>", "other.test" },
        { "a long title cut", { card(long_text, "https://a.test/") }, true, ">a.test</a>", long_text },
        { "a long address left out, not replaced by the other", { card("T", long_address) }, true, "<h4>T</h4>",
            "long.test" },
        { "cards past the limit left out", many, true, "<h4>T</h4>", "" },
    };
    constexpr std::size_t limit = 1024;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const bounded = value::render_link_cards(c.cards, limit);
        EXPECT_EQ(bounded.cut, c.cut);
        EXPECT_NE(bounded.html.find(c.contains), std::string::npos) << bounded.html;
        // A search for an empty text succeeds at position 0, so a case with nothing to rule out
        // must skip the check.
        if (!c.absent.empty()) {
            EXPECT_EQ(bounded.html.find(c.absent), std::string::npos) << bounded.html.substr(0, 300);
        }
        // The closing tags are there even after a cut, so the result stays well nested.
        EXPECT_TRUE(bounded.html.starts_with("<div><section>") && bounded.html.ends_with("</section></div>"));
        // About the limit: the last card may pass it by its markup and escaped texts.
        EXPECT_LE(bounded.html.size(), 2 * limit);
        if (!c.cut) {
            EXPECT_EQ(bounded.html, value::render_link_cards(c.cards));
        }
    }
}
