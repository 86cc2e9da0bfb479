/*
 * Tests the way from a feed's address to Markdown at two depths. The FeedReader fixture serves
 * sample feeds from a loopback server under many media types, and its tests call fetch_feed, so
 * request, choice of format, decoding, parsing, link resolution and rendering run together. The
 * other feed tests skip HTTP: they give text or a JSON document to a parse function, move the
 * entries into the matching render function, and compare the Markdown exactly. Each sample feed is
 * paired with a helper that builds its expected Markdown, so the two must change together.
 */
#include "schema/rss.hpp"

#include "agent.hpp"
#include "schema/http.hpp"
#include "support/print_value.hpp"

#include <tarn_core/json/parse.hpp>
#include <tarn_core/json/value.hpp>

#include <gtest/gtest.h>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>

#include <string>
#include <vector>

using namespace vela_notebook;
using value::Dict;
using value::Value;

namespace {

// The UTF-8 bytes of U+2022 with a space on each side.
constexpr std::string_view bullet = " \xE2\x80\xA2 ";

// The channel title must stay out of the result, the line break inside the item title must become
// a space, and the rooted link has to be resolved against the server's address.
std::string const rss_example = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:media="http://search.yahoo.com/mrss/">
<channel><title>Channel title is never read</title>
<item>
  <dc:type>blog_post</dc:type>
  <category>Releases</category>
  <category>Desktop</category>
  <pubDate>Tue, 10 Jun 2003 04:00:00 +0000</pubDate>
  <link>/news/42</link>
  <title>Release notes
for May</title>
  <description>Two fixes.</description>
</item>
</channel></rss>)";

// The rendered example with its links resolved against the feed's address at `base`.
std::string rss_example_markdown(std::string const& base)
{
    // `blog_post` turns into `Blog Post`, while the categories are shown as written. There is no
    // final line feed here, whereas the text that render_rss_items returns in the tests below ends
    // with one.
    return "1. Blog Post" + std::string(bullet) + "Releases" + std::string(bullet) + "Desktop" + std::string(bullet)
        + "Published at Tue, 10 Jun 2003" + std::string(bullet) + "[Original link](" + base
        + "/news/42)\n\n\t#### Release notes for May\n\n\t Two fixes.";
}

// The first link has no rel, and the later `alternate` one must win over it. Categories come both
// as a term attribute and as element text. The second entry has its address as text instead of in
// href, so it counts as having no link and is left out. The raw string keeps the backslashes
// before the quotes, which must be gone from the rendered summary.
std::string const atom_feed = R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>Feed</title>
<entry><title>Atom &amp; entry</title><link href="/first"/><link rel="alternate" href="/a?x=1&amp;y=2"/>
<category term="t1"/><category>t2</category><updated>2024-05-01T08:30:00Z</updated>
<summary>Said \"hi\"</summary><id>urn:1</id></entry>
<entry><title>No link</title><link>/not-read</link></entry>
</feed>)";

std::string atom_markdown(std::string const& base)
{
    // `&amp;` is decoded in the title but must still be `&amp;` in the link.
    return "1. t1" + std::string(bullet) + "t2" + std::string(bullet) + "Updated at 2024-05-01" + std::string(bullet)
        + "[Original link](" + base + "/a?x=1&amp;y=2)\n\n\t#### Atom & entry\n\n\t Said \"hi\"";
}

// The raw string leaves the escapes to the JSON parser, which turns `\\\"` into a backslash and a
// quote. The tag 1 is skipped as it is no string, and the null summary gives way to content_text.
// The item 7 is no object and the last one has no url, so one entry of three remains.
std::string const json_feed = R"({"version":"https://jsonfeed.org/version/1.1","title":"Not shown","items":[
{"url":"/j1","title":"Json\nitem","tags":["a",1,"b"],"date_published":"2024-05-01T08:30:00Z",
 "summary":null,"content_text":"Said \\\"x\\\"","image":"/i.png"},
 7,
{"title":"no url"}]})";

std::string json_markdown(std::string const& base)
{
    // Unlike in the XML feeds, a backslash before a quote survives here. The image path is
    // resolved against the base just as the link is.
    return "1. a" + std::string(bullet) + "b" + std::string(bullet) + "Published at 2024-05-01" + std::string(bullet)
        + "[Original link](" + base + "/j1)\n\n\t#### Json item\n\n\t Said \\\"x\\\"\n\n\t <img src=\"" + base
        + "/i.png\" alt=\"\">";
}

// A real-site shape: RSS 1.0, whose items sit beside the channel under the RDF root.
std::string const rdf_feed = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
<channel rdf:about="x"><title>C</title></channel>
<item rdf:about="/r1"><title>RDF item</title><link>https://example.org/r1</link></item>
</rdf:RDF>)";

Value markdown_value(std::string content)
{
    // The tests compare this whole value, so a wrong mime_type fails as well as wrong text.
    return Value(Dict({ { "content", Value(std::move(content)) }, { "mime_type", Value("text/markdown") } }));
}

class FeedReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const serve = [this](std::string path, std::string type, std::string body, int status = 200) {
            // The handler keeps its own copies of type, body and status, because it runs for
            // requests made after this lambda and SetUp have returned.
            m_server.server().Get(path, [type, body, status](httplib::Request const&, httplib::Response& response) {
                response.status = status;
                if (type.empty())
                    response.body = body;
                else
                    response.set_content(body, type.c_str());
            });
        };
        serve("/rss-text-xml", "text/xml", rss_example);
        serve("/rss-application-xml", "application/xml", rss_example);
        serve("/rss", "application/rss+xml; charset=utf-8", rss_example);
        serve("/atom", "application/atom+xml", atom_feed);
        serve("/atom-as-xml", "text/xml", atom_feed);
        serve("/atom-as-application-xml", "application/xml", atom_feed);
        serve("/atom-text", "text/atom+xml", atom_feed);
        serve("/rdf", "application/rdf+xml", rdf_feed);
        serve("/rss-text", "text/rss+xml", rss_example);
        // The header names no charset, so byte E9 can become é only through the encoding in the
        // XML declaration. `/latin1` below is the reverse, with the charset in the header alone.
        serve("/latin1-declared", "application/rss+xml",
            "<?xml version=\"1.0\" "
            "encoding=\"ISO-8859-1\"?><rss><item><title>Caf\xE9</title><link>/c</link></item></rss>");
        // "<rss><item><link>/u</link><title>é</title></item></rss>" in UTF-16, little end first, after its mark.
        std::string utf16 = "\xFF\xFE";
        // Each character here is below U+0100, so its UTF-16 unit is its own byte followed by a
        // zero: `<` becomes 3C 00 and é becomes E9 00. Characters above that range would need real
        // conversion.
        for (char const character : std::string_view("<rss><item><link>/u</link><title>\xE9</title></item></rss>")) {
            utf16.push_back(character);
            utf16.push_back('\0');
        }
        // The body has to travel as a std::string with its length: a zero byte follows FF FE 3C,
        // and a C string would end there.
        serve("/utf16", "text/xml", utf16);
        serve("/not-a-feed", "text/xml", "<html><body>x</body></html>");
        serve("/json", "application/json", json_feed);
        serve("/feed-json", "application/feed+json", json_feed);
        serve("/latin1", "application/rss+xml; charset=ISO-8859-1",
            "<rss><item><title>Caf\xE9</title><link>/c</link></item></rss>");
        serve("/untyped", "", ""); // the server names a type for every body that is not empty
        serve("/html", "text/html", "<p>missing</p>", 404);
        serve("/capitals", "Application/RSS+XML", rss_example);
        serve("/spaced", "application/rss+xml ; charset=utf-8", rss_example);
        serve("/no-items", "application/json", R"({"title":"x"})");
        serve("/array", "application/json", "[]");
        serve("/broken", "application/rss+xml", "<rss><item><title>x</item></rss>");
        serve("/empty", "application/rss+xml", "<rss><channel><title>only</title></channel></rss>");
        // A failure here is fatal, so Google Test does not go on to run the test body.
        ASSERT_TRUE(m_server.start());
    }

    Result<Value> fetch(std::string_view path)
    {
        Dict table({ { "schema", Value("rss") }, { "url", Value(m_server.url(path)) } });
        return schema::fetch_feed(std::move(table), *agent::shared(agent::Use::Schema).value());
    }

    test_support::LoopbackServer m_server;
};

TEST_F(FeedReader, RendersEachFeedFormatByItsMediaType)
{
    struct Case {
        std::string_view path;
        // Owns its text, because the expected Markdown is built at run time around the server's
        // address and a view of that temporary would dangle.
        std::string content;
    };
    auto const base = m_server.url("");
    // Letter case in the media type, or a space before its parameters, must not change which
    // reader is used. An absolute link, as in `/rdf`, is kept as it is. A feed without items is a
    // success with empty content, not an error.
    Case const cases[] = {
        { "/rss-text-xml", rss_example_markdown(base) },
        { "/rss-application-xml", rss_example_markdown(base) },
        { "/rss", rss_example_markdown(base) },
        { "/rss-text", rss_example_markdown(base) },
        { "/capitals", rss_example_markdown(base) },
        { "/spaced", rss_example_markdown(base) },
        { "/atom", atom_markdown(base) },
        // Atom served as generic XML is read by its root element.
        { "/atom-as-xml", atom_markdown(base) },
        { "/atom-as-application-xml", atom_markdown(base) },
        { "/atom-text", atom_markdown(base) },
        { "/rdf", "1. [Original link](https://example.org/r1)\n\n\t#### RDF item" },
        { "/json", json_markdown(base) },
        { "/feed-json", json_markdown(base) },
        { "/latin1", "1. [Original link](" + base + "/c)\n\n\t#### Caf\xC3\xA9" },
        { "/latin1-declared", "1. [Original link](" + base + "/c)\n\n\t#### Caf\xC3\xA9" },
        { "/utf16", "1. [Original link](" + base + "/u)\n\n\t#### \xC3\xA9" },
        { "/empty", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TARN_ASSERT_OK(fetch(c.path)), markdown_value(c.content));
    }
}

TEST_F(FeedReader, FailsWithTheMessageOfEachFault)
{
    struct Case {
        std::string_view path;
        std::string message;
    };
    // The 404 page is reported by its media type, not by its status. A JSON array is refused as a
    // feed, while an object without items gets the message about items. In `/broken`, the three
    // start tags take 5, 6 and 7 columns and `x` is the 19th, so the wrong end tag starts at
    // column 20.
    Case const cases[] = {
        { "/untyped", "unknown content type for RSS" },
        { "/html", "invalid MIME type `text/html` for RSS" },
        { "/not-a-feed", "fail to read the feed: the root element `html` is no rss, RDF or feed" },
        { "/no-items", "JSON Feed items should be an array of objects" },
        { "/array", "invalid JSON Feed format" },
        { "/broken", "mismatched end tag: expected `</title>`, found `</item>` at line 1, column 20" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto const result = fetch(c.path);
        // Ends the test before error() is asked of a result that holds a value.
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.message);
    }
    // fetch always supplies a url string, so these tables go to fetch_feed directly. A missing url
    // and a number in its place must give the same message.
    for (auto const& table : { Dict(), Dict({ { "url", Value(1) } }) }) {
        auto const result = schema::fetch_feed(table, *agent::shared(agent::Use::Schema).value());
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "a `url` should be specified");
    }
}

TEST(FeedReaderRss, FollowsTheEventRules)
{
    struct Case {
        std::string_view name;
        std::string item; // the inside of one <item>
        std::string line; // the rendered entry
    };
    std::string const link = "<link>/l</link>";
    // Line feeds become spaces but carriage returns stay, so `A\r\nB` gives `A\r B`. In the CDATA
    // case two spaces precede the x: one that the renderer puts after the tab, and one from the
    // text itself.
    Case const cases[] = {
        { "self-closing media:content gives no image",
            link + "<title>T</title><media:content type=\"image/png\" url=\"/i\"/>",
            "1. [Original link](/l)\n\n\t#### T\n" },
        { "image/jpeg does not qualify",
            link + "<title>T</title><media:content type=\"image/jpeg\" url=\"/i\"></media:content>",
            "1. [Original link](/l)\n\n\t#### T\n" },
        { "image/png start tag with url",
            link + "<title>T</title><media:content type=\"image/png\" url=\"/i?a=1&amp;b\"></media:content>",
            "1. [Original link](/l)\n\n\t#### T\n\n\t <img src=\"/i?a=1&amp;b\" alt=\"\">\n" },
        { "text and CDATA are one title", link + "<title>One <![CDATA[Two]]></title>",
            "1. [Original link](/l)\n\n\t#### One Two\n" },
        { "an empty description gives way to the full content",
            link
                + "<title>T</title><description></description><x>not a field</x>"
                  "<content:encoded><![CDATA[<p>Full</p>]]></content:encoded>",
            "1. [Original link](/l)\n\n\t#### T\n\n\t <p>Full</p>\n" },
        { "the later title wins", link + "<title>First</title><title>Second</title>",
            "1. [Original link](/l)\n\n\t#### Second\n" },
        { "categories repeat in order",
            link + "<title>T</title><category>b</category><category>a</category><category>b</category>",
            "1. b" + std::string(bullet) + "a" + std::string(bullet) + "b" + std::string(bullet)
                + "[Original link](/l)\n\n\t#### T\n" },
        { "carriage return stays in the title", link + "<title>A\r\nB</title>",
            "1. [Original link](/l)\n\n\t#### A\r B\n" },
        { "escaped quotes lose the backslash", link + "<title>T</title><description>a \\\"b\\\"\nc</description>",
            "1. [Original link](/l)\n\n\t#### T\n\n\t a \"b\" c\n" },
        { "CDATA description keeps its white space",
            link + "<title>T</title><description><![CDATA[ x\ny ]]></description>",
            "1. [Original link](/l)\n\n\t#### T\n\n\t  x y \n" },
        { "dc:type HTTPServer and dc:subject",
            link + "<title>T</title><dc:type>HTTPServer</dc:type><dc:subject>rust-lang</dc:subject>",
            "1. Http Server" + std::string(bullet) + "Rust Lang" + std::string(bullet)
                + "[Original link](/l)\n\n\t#### T\n" },
        { "an untitled item shows its description", link + "<description>only</description>",
            "1. [Original link](/l)\n\n\t only\n" },
        { "no link is not shown", "<title>T</title><description>d</description>", "" },
        { "xml:base resolves the link", "<link xml:base=\"https://example.org/a/\">b/c</link><title>T</title>",
            "1. [Original link](https://example.org/a/b/c)\n\n\t#### T\n" },
        { "a prefixed item is not an item", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case also gets an `x:item` with a title and link of its own. Were prefixed items
        // read, an extra entry would show up in every result, which is why the last case can leave
        // its own item empty.
        auto const text = "<rss><channel><title>C</title><item>" + c.item + "</item><x:item><title>X</title>" + link
            + "</x:item></channel></rss>";
        // No base address is passed, so `/l` stays relative in the expected lines.
        auto entries = TARN_ASSERT_OK(schema::parse_rss_items(text));
        EXPECT_EQ(schema::render_rss_items(std::move(entries)), c.line);
    }
}

TEST(FeedReaderAtom, ReadsOnlyTheEntrysOwnPartsAndResolvesItsLinks)
{
    // Bases nest: the entry's `2024/` is resolved against the feed's `/blog/`, and `post.html`
    // against that, giving `/blog/2024/post.html`. `/root` replaces the whole path and keeps the
    // host. The title, link and date inside `source` belong to another feed and must not appear.
    auto const text = std::string(R"(<feed xmlns="http://www.w3.org/2005/Atom" xml:base="https://example.org/blog/">
<title>Feed</title>
<entry xml:base="2024/">
  <source><title>Other feed</title><link href="https://elsewhere.example/"/><updated>2001-01-01</updated></source>
  <title>Own title</title><link href="post.html"/>
  <content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>First</p><p>second <b>bold</b> end</p></div></content>
</entry>
<entry><link href="/root"/><summary>Untitled note</summary></entry>
<entry><link href="https://other.example/x"/><title>Absolute</title></entry>
</feed>)");
    // The address passed here must give way to the feed's own xml:base, so its host appears in
    // none of the links.
    auto entries = TARN_ASSERT_OK(schema::parse_atom_entries(text, "https://feeds.example/atom.xml"));
    // The xhtml paragraphs are joined with a space and lose their tags. Every entry may start with
    // `1.` because Markdown counts an ordered list on from its first number.
    EXPECT_EQ(schema::render_atom_entries(std::move(entries)),
        "1. [Original link](https://example.org/blog/2024/post.html)\n\n\t#### Own title\n\n\t First second bold end\n"
        "1. [Original link](https://example.org/root)\n\n\t Untitled note\n"
        "1. [Original link](https://other.example/x)\n\n\t#### Absolute\n");

    // Without xml:base, the feed's address is the base.
    auto plain = TARN_ASSERT_OK(
        schema::parse_rss_items("<rss><channel><item><link>../up</link><title>T</title></item></channel></rss>",
            "https://feeds.example/a/rss"));
    // The last segment of `/a/rss` is dropped, leaving `/a/`, and `../up` climbs from there to
    // `/up`.
    EXPECT_EQ(schema::render_rss_items(std::move(plain)), "1. [Original link](https://feeds.example/up)\n\n\t#### T\n");
}

TEST(FeedReaderJson, PicksTheFirstTextSummary)
{
    // In the first item the null summary is passed over and content_text is taken before
    // content_html. The second has only content_html, which is used with its tags. The third has
    // no title, so its heading is left out, not printed empty.
    auto const document = TARN_ASSERT_OK(tarn_core::json::parse(
        R"({"items":[{"url":"/u","title":"T","summary":null,"content_text":"text","content_html":"<b>h</b>"},
                     {"url":"/v","title":"V","content_html":"<b>h</b>"},
                     {"url":"/w","content_text":"a micro post without a title"}]})"));
    auto entries = TARN_ASSERT_OK(schema::parse_json_feed_items(document));
    EXPECT_EQ(schema::render_json_feed_items(std::move(entries)),
        "1. [Original link](/u)\n\n\t#### T\n\n\t text\n1. [Original link](/v)\n\n\t#### V\n\n\t <b>h</b>\n"
        "1. [Original link](/w)\n\n\t a micro post without a title\n");
}

TEST(NormalizeFeedDate, ShortensForDisplay)
{
    struct Case {
        std::string_view date;
        std::string_view shown;
    };
    // In the long form the time is cut only for a numeric zero offset, `+0000` or `-0000`; with
    // `GMT` or `-0700` the whole text stays. The ISO form ends before its `T`. The input need not
    // be a real date: `200000000` becomes `2`, and empty text stays empty.
    Case const cases[] = {
        { "2024-05-01T08:30:00Z", "2024-05-01" },
        { "Tue, 10 Jun 2003 04:00:00 +0000", "Tue, 10 Jun 2003" },
        { "Wed, 01 May 2024 00:00:00 -0000", "Wed, 01 May 2024" },
        { "Tue, 10 Jun 2003 04:00:00 GMT", "Tue, 10 Jun 2003 04:00:00 GMT" },
        { "Tue, 10 Jun 2003 04:00:00 -0700", "Tue, 10 Jun 2003 04:00:00 -0700" },
        { "200000000", "2" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(schema::normalize_feed_date(c.date), c.shown);
    }
}

} // namespace
