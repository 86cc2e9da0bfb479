/*
 * Checks the arXiv search from the table a user writes to the Markdown that comes back. A local
 * test server is given a reply, query_arxiv sends its request there, and the tests compare the
 * request target it received or the rendered result. One group of tests covers how table keys
 * become query parameters, another how the Atom feed is read, down to exact error messages. The
 * reply must be set before the query runs.
 */
#include "schema/arxiv.hpp"

#include "agent.hpp"
#include "schema/http.hpp"
#include "schema/literature_server.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <optional>
#include <string>

using namespace vela_notebook;

namespace {

// Adds to the test server the addresses and text builders for arXiv. The builders spell out the
// expected Markdown and the feed input, so a change of the output format is mostly made here.
class ArxivSearch : public schema_testing::LiteratureServer {
protected:
    [[nodiscard]] schema::ArxivSites sites() const
    {
        schema::ArxivSites sites;
        // Requests go to the local server. The other addresses are just printed in links, and each
        // has its own host so that a link built from the wrong field fails the comparison.
        sites.api_site = base();
        sites.site = "https://ax.test";
        sites.mirror_1 = "https://m1.test";
        sites.mirror_2 = "https://m2.test";
        sites.mirror_3 = "https://m3.test";
        sites.doi_resolver = "https://doi.test";
        return sites;
    }

    // The first line of a paper's item, up to the end of its links.
    static std::string links(std::string const& id)
    {
        return "1. [arXiv:" + id + "](https://ax.test/abs/" + id + ") [[pdf](https://ax.test/pdf/" + id
            + "), [html](https://ax.test/html/" + id + "), [tex](https://ax.test/src/" + id
            + "); [alphaxiv](https://m1.test/abs/" + id + "), [semantic scholar](https://m2.test/arxiv/" + id
            + "), [ar5iv](https://m3.test/abs/" + id + ")]";
    }

    // The primary category is bold in the label but plain in the address.
    static std::string subject(std::string const& category, bool primary = false)
    {
        auto const label = primary ? "**" + category + "**" : category;
        return "[" + label + "](https://ax.test/list/" + category + "/new)";
    }

    static std::string feed(std::string const& entries)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
               "xmlns:arxiv=\"http://arxiv.org/schemas/atom\">\n<title>ArXiv Query</title>\n"
               "<id>http://arxiv.org/api/2301.99999</id>\n"
            + entries + "</feed>\n";
    }

    // Gives an entry the least text it needs; rest is placed last, after the author. The
    // identifier is inserted as it is, so a case can pass a full address or a bare number.
    static std::string entry(std::string const& id, std::string const& rest)
    {
        return "<entry><id>" + id + "</id><title>T</title><summary>S</summary><author><name>A</name></author>" + rest
            + "</entry>\n";
    }
};

TEST_F(ArxivSearch, SendsTheQueryOfTheTable)
{
    // Sent in this order even for an empty table. Values of the wrong type or below zero fall back
    // to these: start = -5 gives 0 and max_results = 1.5 gives 20. A max_results of 0 is valid and
    // is sent as 0.
    std::string const defaults = "/api/query?sortBy=submittedDate&sortOrder=descending&start=0&max_results=20";
    struct Case {
        std::string source;
        std::string target;
    };
    // Authors are joined with AND, subjects with OR, and a keyword may match the title or the
    // abstract. The clauses follow a fixed order whatever the order of the table, so authors come
    // first even when written last. Items that are not strings are dropped, and a list left empty
    // adds no clause. id_list differs: as an array it is sent even when nothing remains, as
    // "&id_list=".
    Case const cases[] = {
        { "", defaults },
        { "authors = [\"X\"]", defaults + "&search_query=au%3A%22X%22" },
        { "authors = [\"X\", 7, \"Y\"]", defaults + "&search_query=(au%3A%22X%22%20AND%20au%3A%22Y%22)" },
        { "subjects = [\"X\"]", defaults + "&search_query=cat%3AX" },
        { "subjects = [\"X\", \"Y\"]", defaults + "&search_query=(cat%3AX%20OR%20cat%3AY)" },
        { "keywords = [\"K\"]", defaults + "&search_query=((ti%3A%22K%22%20OR%20abs%3A%22K%22))" },
        { "keywords = [\"K\", \"L\"]",
            defaults
                + "&search_query=((ti%3A%22K%22%20OR%20abs%3A%22K%22)%20AND%20(ti%3A%22L%22%20OR%20abs%3A%22L%22))" },
        { "keywords = []\nauthors = [1, 2]\nsubjects = [true]\ntitle = 5", defaults },
        { "journal = \"J\"\ncomment = \"C\"\nabstract = \"A\"\ntitle = \"T\"\nauthors = [\"X\"]",
            defaults
                + "&search_query=au%3A%22X%22%20AND%20ti%3A%22T%22%20AND%20abs%3A%22A%22%20AND%20co%3A%22C%22%20AND%"
                  "20jr%"
                  "3A%22J%22" },
        { "title = \"Z\"\nsubjects = [\"S\"]\nauthors = [\"X\", \"Y\"]",
            defaults + "&search_query=(au%3A%22X%22%20AND%20au%3A%22Y%22)%20AND%20cat%3AS%20AND%20ti%3A%22Z%22" },
        { "start = -5\nmax_results = -1", defaults },
        { "start = 7\nmax_results = 0", "/api/query?sortBy=submittedDate&sortOrder=descending&start=7&max_results=0" },
        { "start = \"5\"\nmax_results = 1.5", defaults },
        { "sort_by = 3\nsort_order = false", defaults },
        { "sort_by = \"\"\nsort_order = \"ascending\"",
            "/api/query?sortBy=&sortOrder=ascending&start=0&max_results=20" },
        { "id_list = [\"2301.00001v2\", \"hep-th/9901001\"]", defaults + "&id_list=2301.00001v2%2Chep-th%2F9901001" },
        { "id_list = [true]", defaults + "&id_list=" },
        // An empty array is an empty list.
        { "id_list = []", defaults + "&id_list=" },
        { "id_list = \"2301.00001\"", defaults },
        { "id_list = [\"1\"]\ntitle = \"Q\"", defaults + "&search_query=ti%3A%22Q%22&id_list=1" },
        { "title = \"Z\u00fc \\\"x\\\" a,b!*'~()\"",
            defaults + "&search_query=ti%3A%22Z%C3%BC%20%22x%22%20a%2Cb!*%27~()%22" },
        { "title = \"a+b&c=d/e#f\"", defaults + "&search_query=ti%3A%22a%2Bb%26c%3Dd%2Fe%23f%22" },
    };
    // An empty body is enough, as the cases are about the request; one reply serves them all.
    answer("", "application/atom+xml");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto const result = TARN_ASSERT_OK(schema::query_arxiv(table(c.source), client(), sites()));
        EXPECT_EQ(target(), c.target);
        // An empty reply is a successful search with empty content, not an error.
        EXPECT_EQ(result, value::Value(value::Dict({ { "content", "" }, { "mime_type", "text/markdown" } })));
    }
}

// One entry uses many fields and the other few, which shows that absent ones leave no empty label
// behind.
TEST_F(ArxivSearch, RendersTheFeedAsAMarkdownList)
{
    // The line breaks inside the raw string matter. In the title the break becomes a space and the
    // two spaces of indentation stay, hence three spaces after "Links:", while the padding inside
    // $ x^2 $ is removed. A break in the summary or comment also becomes a space, but the one in
    // the journal reference is kept. The category "57K10, 57M25" is listed under MSC classes
    // instead of the subjects.
    answer(feed(R"(<entry>
    <id>http://arxiv.org/abs/2301.01234v2</id>
    <updated>2023-01-05T00:00:00Z</updated>
    <published>2023-01-03T00:00:00Z</published>
    <title>Knots &amp; Links:
  a $ x^2 $ survey</title>
    <summary>We study
knots.</summary>
    <author><name>Ada Lovelace</name><arxiv:affiliation>Analytical Society</arxiv:affiliation></author>
    <author><name>Alan Turing</name></author>
    <arxiv:doi>10.1000/xyz</arxiv:doi>
    <link href="http://arxiv.org/abs/2301.01234v2" rel="alternate" type="text/html"/>
    <arxiv:comment>12 pages,
3 figures</arxiv:comment>
    <arxiv:journal_ref>J. Knots 1
(2023)</arxiv:journal_ref>
    <arxiv:primary_category term="math.GT" scheme="http://arxiv.org/schemas/atom"/>
    <category term="math.GT" scheme="http://arxiv.org/schemas/atom"/>
    <category term="57K10, 57M25" scheme="http://arxiv.org/schemas/atom"/>
    <category term="hep-th" scheme="http://arxiv.org/schemas/atom"/>
  </entry>
  <entry>
    <id>http://arxiv.org/abs/hep-th/9901001v1</id>
    <title>Old</title>
    <summary>Short.</summary>
    <author><name>B</name></author>
    <arxiv:primary_category term="hep-th"/>
  </entry>
)"),
        "application/atom+xml; charset=utf-8");
    // Uses the shared agent for schemas instead of the fixture's client, so that the User-Agent it
    // really sends can be checked.
    auto const* agent = TARN_ASSERT_OK(agent::shared(agent::Use::Schema));

    // The start of 40 does not shift the numbering: both items are still expected to begin with
    // "1.".
    auto const result = TARN_ASSERT_OK(schema::query_arxiv(table("schema = \"arxiv\"\nstart = 40"), *agent, sites()));

    EXPECT_EQ(user_agent(), "VelaAgent/1.0");
    // Items are joined by one line break, with none after the last. The tabs keep the details
    // inside their list item in Markdown.
    std::string const expected = links("2301.01234")
        + "\n\n\t#### Knots &amp; Links:   a $x^2$ survey\n\t**Authors**: Ada Lovelace, Alan Turing<br>**Subjects**: "
        + subject("math.GT", true) + ", " + subject("hep-th")
        + "<br>**MSC classes**: 57K10, 57M25<br>**Comments**: 12 pages, 3 figures<br>**Journal reference**: J. Knots "
          "1\n(2023)<br>**Related DOI**: [10.1000/xyz](https://doi.test/10.1000/xyz)\n\n\tWe study knots.\n"
        + links("hep-th/9901001") + "\n\n\t#### Old\n\t**Authors**: B<br>**Subjects**: " + subject("hep-th", true)
        + "\n\n\tShort.";
    EXPECT_EQ(result, value::Value(value::Dict({ { "content", expected }, { "mime_type", "text/markdown" } })));
}

// Each case gives a whole response body and status, and expects either content or an error
// message, never both.
TEST_F(ArxivSearch, ReadsTheEdgeCasesOfTheFeed)
{
    // An entry without this element is left out of the list, so cases that expect an item include
    // it.
    auto const primary = std::string("<arxiv:primary_category term=\"P\"/>");
    // What follows the links for an entry made by entry() with nothing but the primary category.
    auto const minimal = "\n\n\t#### T\n\t**Authors**: A<br>**Subjects**: " + subject("P", true) + "\n\n\tS";
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::optional<std::string> content;
        std::optional<std::string> error;
    };
    Case const cases[] = {
        { "empty body", "", 200, "", std::nullopt },
        { "feed without entries", feed(""), 200, "", std::nullopt },
        { "entries without a primary category",
            feed(entry("2301.00001", "") + entry("2301.00002", "<category term=\"P\"/>")), 200, "", std::nullopt },
        { "error status read as a feed", feed(entry("2301.00001", primary)), 500, links("2301.00001") + minimal,
            std::nullopt },
        { "new-style identifier loses its version", feed(entry("http://arxiv.org/abs/2301.00001v3", primary)), 200,
            links("2301.00001") + minimal, std::nullopt },
        { "old-style identifier keeps its archive", feed(entry("http://arxiv.org/abs/cond-mat/0102536v1", primary)),
            200, links("cond-mat/0102536") + minimal, std::nullopt },
        { "identifier of neither form used whole", feed(entry("local paper", primary)), 200,
            links("local paper") + minimal, std::nullopt },
        { "a later MSC term replaces the codes",
            feed(entry("2301.00001",
                primary + "<category term=\"57K10,  57M25\"/><category term=\"14J60\"/><category term=\"B\"/>")),
            200,
            links("2301.00001") + "\n\n\t#### T\n\t**Authors**: A<br>**Subjects**: " + subject("P", true) + ", "
                + subject("B") + "<br>**MSC classes**: 14J60\n\n\tS",
            std::nullopt },
        { "primary category left out, others kept in order with repeats",
            feed(entry("2301.00001",
                primary + "<category term=\"A\"/><category term=\"P\"/><category term=\"B\"/><category term=\"A\"/>")),
            200,
            links("2301.00001") + "\n\n\t#### T\n\t**Authors**: A<br>**Subjects**: " + subject("P", true) + ", "
                + subject("A") + ", " + subject("B") + ", " + subject("A") + "\n\n\tS",
            std::nullopt },
        { "references stay as written in texts and attributes",
            feed("<entry><id>2301.00001</id><title>A &amp; B &lt;i&gt;</title><summary>&#233;</summary>"
                 "<arxiv:primary_category term=\"x&amp;y\"/></entry>"),
            200,
            links("2301.00001") + "\n\n\t#### A &amp; B &lt;i&gt;\n\t**Authors**: <br>**Subjects**: "
                + "[**x&amp;y**](https://ax.test/list/x&amp;y/new)\n\n\t&#233;",
            std::nullopt },
        { "only the first text of a title is taken, CDATA ignored",
            feed("<entry><id>2301.00001</id><title><![CDATA[hidden]]></title><summary>S</summary>" + primary
                + "</entry>"),
            200, "", std::nullopt },
        { "mismatched end tag after a complete entry", feed(entry("2301.00001", primary) + "<x>a &amp; b</y>"), 200,
            std::nullopt, "mismatched end tag: expected `</x>`, found `</y>` at line 6, column 13" },
        { "body not valid UTF-8", feed(entry("2301.00001", "<arxiv:comment>\xff</arxiv:comment>" + primary)), 200,
            std::nullopt, "the response body is not valid UTF-8" },
        { "unclosed element", "<feed><entry>", 200, std::nullopt,
            "unexpected end of document: `<entry>` is not closed at line 1, column 14" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the reply of the previous case before the next request is made.
        answer(c.body, "application/atom+xml", c.status);
        auto const result = schema::query_arxiv(table(""), client(), sites());
        // An error has no value to compare, so the case ends here.
        if (c.error) {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error().message(), *c.error);
            continue;
        }
        // Stops the test before value() is called on a failed result, and prints the message.
        ASSERT_FALSE(result.is_error()) << result.error().message();
        EXPECT_EQ(
            result.value(), value::Value(value::Dict({ { "content", *c.content }, { "mime_type", "text/markdown" } })));
    }
}

// The body is 10485761 bytes, one more than the limit. The error must name the size, so the limit
// applies before the blanks are read as a feed.
TEST_F(ArxivSearch, FailsOnABodyOverTenMebibytes)
{
    answer(std::string(10 * 1024 * 1024 + 1, ' '), "application/atom+xml");
    auto const result = schema::query_arxiv(table(""), client(), sites());
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "the response body exceeds 10485760 bytes");
}

} // namespace
