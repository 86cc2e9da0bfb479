/*
 * Checks that readable_page_from_html picks the article text out of a web page and gives it in a
 * dict together with the metadata of the page. The sample pages above the tests are an article
 * among menus and footers, a page of navigation only, and a page with Open Graph metadata and a
 * base element. The second argument is the address of the page, against which relative addresses
 * are resolved unless the page has a base. Pages without an article, or nested too deeply, must
 * give an error with a fixed message.
 */
#include "value/readable_page.hpp"

#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook::value;

namespace {

// An article between a site menu, a sidebar of links, a hidden banner and a footer.
constexpr std::string_view article_page = R"(<!DOCTYPE html>
<html lang="en-GB">
<head>
  <title>Growing tomatoes | Garden Notes</title>
  <meta name="description" content="How to grow tomatoes on a balcony.">
  <link rel="canonical" href="/articles/tomatoes">
  <script>var tracking = "script text never shows";</script>
  <style>body { color: red; }</style>
</head>
<body>
  <nav><ul><li><a href="/">Home</a></li><li><a href="/about">About us and the team</a></li></ul></nav>
  <div class="site-menu"><a href="/a">Seasonal planting calendar</a> <a href="/b">Subscribe</a></div>
  <div id="main-wrapper">
    <div class="post-body">
      <h1>Growing tomatoes</h1>
      <p>Tomatoes need sun, water and patience, and a balcony gives them all three, as long as the pots are deep.</p>
      <p>Choose a compact variety, such as a cherry tomato, and start the seeds indoors six weeks before the frost ends.</p>
      <ul><li>Water in the morning</li><li>Feed every two weeks</li></ul>
      <div class="share-links"><a href="/s1">Share on one network</a> <a href="/s2">Share on another</a></div>
      <p style="display: none">This paragraph is hidden from readers and must not be part of the article.</p>
      <p>Harvest the fruit when it is fully coloured, and keep it out of the fridge, where it loses its flavour.</p>
    </div>
  </div>
  <aside class="sidebar"><p>Popular: pruning roses, composting, and the best watering cans of the year, reviewed.</p></aside>
  <footer><p>Copyright Garden Notes, all rights reserved, including the right to plant tomatoes, forever.</p></footer>
</body>
</html>)";

// Nothing but navigation: menus, link lists and a footer.
constexpr std::string_view navigation_page = R"(<!DOCTYPE html>
<html><head><title>Index</title></head>
<body>
  <header><a href="/">Logo</a></header>
  <nav><ul><li><a href="/news">News from all over the world, every day</a></li>
    <li><a href="/sport">Sport results, tables, fixtures and transfers</a></li></ul></nav>
  <div class="links"><p><a href="/one">The first long link of this page, with a long title</a></p>
    <p><a href="/two">The second long link of this page, with a longer title, too</a></p></div>
  <footer><p>Copyright Example, all rights reserved, including the right to write long footers.</p></footer>
</body></html>)";

// Open Graph metadata, a base element and a relative icon.
constexpr std::string_view open_graph_page = R"(<!DOCTYPE html>
<html lang="de">
<head>
  <base href="https://static.example.net/site/">
  <title>Fallback title</title>
  <meta property="og:title" content="  The Open Graph title ">
  <meta property="og:description" content="A summary for cards.">
  <meta name="description" content="The plain description, which Open Graph outranks.">
  <meta property="og:site_name" content="Example News">
  <meta property="og:locale" content="de_DE">
  <meta property="og:image" content="images/lead.jpg">
  <meta property="og:url" content="https://example.net/story?id=7">
  <meta property="article:published_time" content="2024-03-01T08:00:00Z">
  <meta property="article:modified_time" content="2024-03-02T09:30:00Z">
  <meta property="og:type" content="">
  <link rel="shortcut icon" href="../favicon.ico">
</head>
<body><article>
  <p>The story begins with a long first paragraph, which has commas, clauses, and enough words to count.</p>
  <p>It ends with a second paragraph that is just as long, so that the article is plainly the content here.</p>
</article></body></html>)";

// Gives the text under a key, or a marker that no test expects. An absent entry or one of another
// kind then fails the comparison with a readable message, where using the null pointer from find
// would crash the test.
std::string text_member(Dict const& dict, std::string_view key)
{
    auto const* member = dict.find(key);
    return member && member->is_string() ? member->as_string() : std::string("<missing>");
}

TEST(ReadablePage, KeepsTheArticleAndLeavesOutTheFurniture)
{
    auto const page = TARN_ASSERT_OK(readable_page_from_html(article_page, "https://garden.example/blog/x?ref=1"));
    auto const content = text_member(page, "content");
    // The share links and the hidden paragraph stand inside the article's own element, between
    // blocks that are kept, so this exact match shows that unwanted parts are removed from within
    // the article and not only around it. Blocks are parted by an empty line, while list items get
    // a dash and a single line break.
    EXPECT_EQ(content,
        "Growing tomatoes\n\n"
        "Tomatoes need sun, water and patience, and a balcony gives them all three, as long as the pots are deep.\n\n"
        "Choose a compact variety, such as a cherry tomato, and start the seeds indoors six weeks before the frost "
        "ends.\n\n"
        "- Water in the morning\n"
        "- Feed every two weeks\n\n"
        "Harvest the fruit when it is fully coloured, and keep it out of the fridge, where it loses its flavour.");
    // The title element is used whole, with the site name after the bar, and not the shorter h1.
    EXPECT_EQ(text_member(page, "title"), "Growing tomatoes | Garden Notes");
    EXPECT_EQ(text_member(page, "description"), "How to grow tomatoes on a balcony.");
    // Without og:locale, the lang attribute of the html element gives the locale.
    EXPECT_EQ(text_member(page, "locale"), "en-GB");
    // The canonical link starts with a slash, so it replaces the whole path and query of the page
    // address: /blog/x?ref=1 becomes /articles/tomatoes.
    EXPECT_EQ(text_member(page, "url"), "https://garden.example/articles/tomatoes");
    // Only what the page gives is present.
    for (auto const* absent : { "site_name", "published_time", "modified_time", "image", "favicon" }) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(page.contains(absent));
    }
}

TEST(ReadablePage, FillsOpenGraphFieldsAndResolvesAddressesAgainstTheBase)
{
    // The address given here differs from og:url by its extra utm parameter, so the expected url
    // shows that the page's own address is preferred.
    auto const page = TARN_ASSERT_OK(readable_page_from_html(open_graph_page, "https://example.net/story?id=7&utm=x"));
    // The base ends in /site/, so images/lead.jpg lands below it, while ../favicon.ico climbs one
    // level to the root of that host. Open Graph entries win over the title element, the plain
    // description and lang="de", and the title loses its outer spaces.
    Dict const expected({
        { "title", Value("The Open Graph title") },
        { "content",
            Value("The story begins with a long first paragraph, which has commas, clauses, and enough words to "
                  "count.\n\nIt ends with a second paragraph that is just as long, so that the article is plainly "
                  "the content here.") },
        { "description", Value("A summary for cards.") },
        { "site_name", Value("Example News") },
        { "locale", Value("de_DE") },
        { "published_time", Value("2024-03-01T08:00:00Z") },
        { "modified_time", Value("2024-03-02T09:30:00Z") },
        { "image", Value("https://static.example.net/site/images/lead.jpg") },
        { "favicon", Value("https://static.example.net/favicon.ico") },
        { "url", Value("https://example.net/story?id=7") },
    });
    // Comparing whole dicts also rules out extra entries, such as one for the empty og:type.
    EXPECT_EQ(page, expected);
}

TEST(ReadablePage, FailsWhenThePageHoldsNoArticle)
{
    struct Case {
        std::string_view name;
        std::string_view html;
    };
    // The links of the navigation page are as long as short paragraphs, so length alone must not
    // make an article. Bytes that are not HTML do not fail in the parser; they end with the same
    // error as a page without enough text.
    Case const cases[] = {
        { "navigation only", navigation_page },
        { "empty", "" },
        { "short texts", "<p>Hello.</p><p>Too short to read.</p>" },
        { "not HTML", "\x01\x02 binary \xff\xfe" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const page = readable_page_from_html(c.html, "https://example.org/");
        ASSERT_TRUE(page.is_error());
        EXPECT_EQ(page.error().message(), "fail to find an article in the page");
    }
}

TEST(ReadablePage, RefusesOrStopsAtHostileNesting)
{
    // Each div is left open, so the next one opens inside it and the depth equals levels. The
    // paragraph is long and has commas, much like the one that is accepted at the end of this
    // test, so that the depth and not a short text is the reason for the failure.
    auto const nested = [](int levels) {
        std::string html;
        for (int level = 0; level < levels; ++level)
            html += "<div>";
        return html + "<p>A paragraph buried far too deep, with commas, to be worth reading, if anyone got there.</p>";
    };
    struct Case {
        std::string_view name;
        std::string html;
        std::string_view error;
    };
    Case const cases[] = {
        // The parser would take minutes over this; the page is refused before it runs.
        { "deeper than any page", nested(100000), "fail to parse the HTML document" },
        // Parsed, but the reader stops long before the end of the stack; text that deep is not read.
        { "deeper than the reader walks", nested(1000), "fail to find an article in the page" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const page = readable_page_from_html(c.html, "https://example.org/");
        ASSERT_TRUE(page.is_error());
        // The message tells which of the two guards stopped the page: the check before parsing at
        // 100000 levels, or the depth limit of the reader at 1000.
        EXPECT_EQ(page.error().message(), c.error);
    }
    // Unclosed paragraphs and list items do not nest, however many there are, nor do tags inside a script.
    std::string list = "<script>";
    // To HTML these are characters of the script and not elements. A depth count that took them
    // for tags would see 5000 divs that never close.
    for (int tag = 0; tag < 5000; ++tag)
        list += "'<div>'";
    // Tag names ignore case in HTML, so this ends the script. If it were missed, the list and the
    // article would be taken for script text and no article would be found.
    list += "</SCRIPT><ul>";
    // A new li closes the one before it together with its open paragraph, so the depth stays the
    // same for all 10000 items. Counting every start tag as a level would give 20000.
    for (int item = 0; item < 10000; ++item)
        list += "<li>item<p>text";
    list += "</ul><article><p>The article after a long list, with commas, clauses, and enough words to count.</p>";
    // Only success matters here: the long list must neither trip the depth guards nor keep the
    // reader from the article after it.
    EXPECT_FALSE(readable_page_from_html(list, "https://example.org/").is_error());
}

} // namespace
