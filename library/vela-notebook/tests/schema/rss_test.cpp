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

constexpr std::string_view bullet = " \xE2\x80\xA2 ";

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

std::string const rss_example_markdown = "1. Blog Post" + std::string(bullet) + "Releases" + std::string(bullet)
    + "Desktop" + std::string(bullet) + "Published at Tue, 10 Jun 2003" + std::string(bullet)
    + "[Original link](/news/42)\n\n\t#### Release notes for May\n\n\t Two fixes.";

std::string const atom_feed = R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>Feed</title>
<entry><title>Atom &amp; entry</title><link href="/first"/><link rel="alternate" href="/a?x=1&amp;y=2"/>
<category term="t1"/><category>t2</category><updated>2024-05-01T08:30:00Z</updated>
<summary>Said \"hi\"</summary><id>urn:1</id></entry>
<entry><title>No link</title><link>/not-read</link></entry>
</feed>)";

std::string const atom_markdown = "1. t1" + std::string(bullet) + "t2" + std::string(bullet) + "Updated at 2024-05-01"
    + std::string(bullet) + "[Original link](/a?x=1&amp;y=2)\n\n\t#### Atom & entry\n\n\t Said \"hi\"";

std::string const json_feed = R"({"version":"https://jsonfeed.org/version/1.1","title":"Not shown","items":[
{"url":"/j1","title":"Json\nitem","tags":["a",1,"b"],"date_published":"2024-05-01T08:30:00Z",
 "summary":null,"content_text":"Said \\\"x\\\"","image":"/i.png"},
 7,
{"title":"no url"}]})";

std::string const json_markdown = "1. a" + std::string(bullet) + "b" + std::string(bullet) + "Published at 2024-05-01"
    + std::string(bullet)
    + "[Original link](/j1)\n\n\t#### Json item\n\n\t Said \\\"x\\\"\n\n\t <img src=\"/i.png\" alt=\"\">";

Value markdown_value(std::string content)
{
    return Value(Dict({ { "content", Value(std::move(content)) }, { "mime_type", Value("text/markdown") } }));
}

class FeedReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const serve = [this](std::string path, std::string type, std::string body, int status = 200) {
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
        std::string content;
    };
    Case const cases[] = {
        { "/rss-text-xml", rss_example_markdown },
        { "/rss-application-xml", rss_example_markdown },
        { "/rss", rss_example_markdown },
        { "/atom", atom_markdown },
        { "/atom-as-xml", "" }, // read as RSS: no `item`
        { "/json", json_markdown },
        { "/feed-json", json_markdown },
        { "/latin1", "1. [Original link](/c)\n\n\t#### Caf\xC3\xA9" },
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
    Case const cases[] = {
        { "/untyped", "unknown content type for RSS" },
        { "/html", "invalid MIME type `text/html` for RSS" },
        { "/capitals", "invalid MIME type `Application/RSS+XML` for RSS" },
        { "/spaced", "invalid MIME type `application/rss+xml ` for RSS" },
        { "/no-items", "JSON Feed items should be an array of objects" },
        { "/array", "invalid JSON Feed format" },
        { "/broken", "mismatched end tag: expected `</title>`, found `</item>` at line 1, column 20" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto const result = fetch(c.path);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.message);
    }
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
        { "text then CDATA keeps the first piece", link + "<title>One <![CDATA[Two]]></title>",
            "1. [Original link](/l)\n\n\t#### One\n" },
        { "empty description takes the next unrecognised text",
            link + "<title>T</title><description></description><x>later</x>",
            "1. [Original link](/l)\n\n\t#### T\n\n\t later\n" },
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
        { "no title is not shown", link + "<description>only</description>", "" },
        { "a prefixed item is not an item", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const text = "<rss><channel><title>C</title><item>" + c.item + "</item><x:item><title>X</title>" + link
            + "</x:item></channel></rss>";
        auto entries = TARN_ASSERT_OK(schema::parse_rss_items(text));
        EXPECT_EQ(schema::render_rss_items(std::move(entries)), c.line);
    }
}

TEST(FeedReaderJson, PicksTheFirstTextSummary)
{
    auto const document = TARN_ASSERT_OK(tarn_core::json::parse(
        R"({"items":[{"url":"/u","title":"T","summary":null,"content_text":"text","content_html":"<b>h</b>"},
                     {"url":"/v","title":"V","content_html":"<b>h</b>"}]})"));
    auto entries = TARN_ASSERT_OK(schema::parse_json_feed_items(document));
    EXPECT_EQ(schema::render_json_feed_items(std::move(entries)),
        "1. [Original link](/u)\n\n\t#### T\n\n\t text\n1. [Original link](/v)\n\n\t#### V\n\n\t <b>h</b>\n");
}

TEST(NormalizeFeedDate, ShortensForDisplay)
{
    struct Case {
        std::string_view date;
        std::string_view shown;
    };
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
