/*
 * Renders values of many shapes and compares the HTML, then checks that very large values stay
 * close to a size limit, and last that search results become footnote lines. The render services
 * steer the output: a highlighter for text resources, a byte limit, and a switch that puts HTML
 * pages inline. Small cases compare the exact markup, while large ones check only the start, the
 * size and the flag that says something was left out.
 */
#include "vela_notebook/value/html.hpp"

#include "media/url_media_types.hpp"
#include "support/print_value.hpp"

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook::value;

namespace {

// Highlighting that shows what it was asked, so tests see the extension chosen for a MIME type.
RenderServices fake_highlighting()
{
    RenderServices services;
    // The code is inserted without escaping, so expected values show exactly what the highlighter
    // received and returned.
    services.highlight = [](std::string_view code, std::string_view extension) -> tarn_core::Result<std::string> {
        return "<pre class=\"" + std::string(extension) + "\">" + std::string(code) + "</pre>";
    };
    return services;
}

// Each record has the single key `n` holding its index, which rows_of_n relies on when it builds
// the matching table rows.
Value records(std::size_t count)
{
    List list;
    for (std::size_t index = 0; index < count; ++index)
        list.emplace_back(Dict({ { "n", Value(static_cast<std::int64_t>(index)) } }));
    return Value(std::move(list));
}

// Builds the body rows expected for records(count), or for the first `count` rows of a longer
// list.
std::string rows_of_n(std::size_t count)
{
    std::string rows;
    for (std::size_t index = 0; index < count; ++index)
        rows += "<tr><td>" + std::to_string(index) + "</td></tr>";
    return rows;
}

Value resource(std::string_view mime, Value content)
{
    return Value(Dict({ { "mime_type", Value(mime) }, { "content", std::move(content) } }));
}

} // namespace

TEST(ValueHtml, RendersEachShape)
{
    struct Case {
        std::string_view name;
        Value value;
        std::string html;
    };
    // A list of dicts becomes a table over all their keys, with empty cells for gaps. Up to 100
    // records are shown directly; 101 turn into `samples`, holding the first 100, and
    // `total_rows`. A frame follows the order of its `columns`. If a name there has no series, an
    // error text replaces the table, even though the counts match. A svg text is encoded as it
    // stands, while the text "x" for a png gives an empty src. A dict with a MIME type but no
    // content is a plain dict.
    Case const cases[] = {
        { "empty list", Value(List {}), "[]" },
        { "empty dict", Value(Dict {}), "{}" },
        { "scalars", Value(2.5), "2.5" },
        { "null", Value(), "null" },
        { "bytes", Value(Bytes(std::string_view("abc"))), "<code>Bytes(3)</code>" },
        { "plain text is escaped", Value("<b>a & b</b>"), "&lt;b&gt;a &amp; b&lt;/b&gt;" },
        { "image URL", Value("https://a.test/p.png?\"x"),
            "<img src=\"https://a.test/p.png?&quot;x\" alt=\"https://a.test/p.png?&quot;x\">" },
        { "link", Value("https://a.test/page"), "<a href=\"https://a.test/page\">https://a.test/page</a>" },
        { "audio URL", Value("http://a.test/s.mp3"), "<audio controls src=\"http://a.test/s.mp3\"></audio>" },
        { "flat table", Value(List { Value(1), Value("a<"), Value() }),
            "<table><thead><tr><th>index</th><td>0</td><td>1</td><td>2</td></tr></thead>"
            "<tbody><tr><th>value</th><td>1</td><td>a&lt;</td><td>null</td></tr></tbody></table>" },
        { "records table with gaps",
            Value(List { Value(Dict({ { "a", Value(1) } })), Value(Dict({ { "b", Value("<script>x</script>") } })) }),
            "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody>"
            "<tr><td>1</td><td></td></tr><tr><td></td><td>&lt;script&gt;x&lt;/script&gt;</td></tr></tbody></table>" },
        { "100 records", records(100),
            "<table><thead><tr><th>n</th></tr></thead><tbody>" + rows_of_n(100) + "</tbody></table>" },
        { "101 records", records(101),
            "<details tabindex=\"-1\" "
            "open><summary>samples</summary><div><table><thead><tr><th>n</th></tr></thead><tbody>"
                + rows_of_n(100)
                + "</tbody></table></div></details><details tabindex=\"-1\" open><summary>total_rows</summary>"
                  "<div>101</div></details>" },
        { "plain dict", Value(Dict({ { "k<", Value(List { Value(1) }) }, { "t", Value("x") } })),
            "<details tabindex=\"-1\" open><summary>k&lt;</summary><div><table><thead><tr><th>index</th><td>0</td></tr>"
            "</thead><tbody><tr><th>value</th><td>1</td></tr></tbody></table></div></details>"
            "<details tabindex=\"-1\" open><summary>t</summary><div>x</div></details>" },
        { "data frame",
            Value(Dict({ { "columns", Value(List { Value("b"), Value("a") }) },
                { "series",
                    Value(Dict({ { "a", Value(List { Value(1), Value(2) }) },
                        { "b", Value(List { Value("<i>"), Value(true) }) } })) } })),
            "<table><thead><tr><th>b</th><th>a</th></tr></thead><tbody><tr><td>&lt;i&gt;</td><td>1</td></tr>"
            "<tr><td>true</td><td>2</td></tr></tbody></table>" },
        { "invalid column",
            Value(Dict({ { "columns", Value(List { Value("x") }) },
                { "series", Value(Dict({ { "y", Value(List { Value(1) }) } })) } })),
            "<code>invalid values for the column `x`</code>" },
        { "mime type without content", Value(Dict({ { "mime_type", Value("Text/Plain") } })),
            "<details tabindex=\"-1\" open><summary>mime_type</summary><div>Text/Plain</div></details>" },
        { "png bytes", resource("image/png", Value(Bytes(std::vector<std::uint8_t> { 1, 2, 3 }))),
            "<img src=\"data:image/png;base64,AQID\" alt=\"\">" },
        { "svg text", resource("image/svg+xml", Value("<svg/>")),
            "<img src=\"data:image/svg+xml;base64,PHN2Zy8+\" alt=\"\">" },
        { "image without bytes", resource("image/png", Value("x")), "<img src=\"\" alt=\"\">" },
        { "video bytes", resource("video/mp4", Value(Bytes(std::string_view("a")))),
            "<video controls src=\"data:video/mp4;base64,YQ==\"></video>" },
        { "html page in a sandbox", resource("text/html; charset=utf-8", Value("<script>1</script>")),
            "<iframe sandbox src=\"data:text/html;charset=utf-8;base64,PHNjcmlwdD4xPC9zY3JpcHQ+\"></iframe>" },
        { "highlighted text", resource("text/x-typst", Value("= a")), "<pre class=\"typ\">= a</pre>" },
        { "text without an extension", resource("text/x-nothing", Value("a<b")), "<pre>a&lt;b</pre>" },
        { "text of bytes shows nothing", resource("text/x-nothing", Value(Bytes(std::string_view("a")))),
            "<pre></pre>" },
        { "other binary", resource("application/zip", Value(Bytes(std::string_view("ab")))), "<code>Bytes(2)</code>" },
        { "other value", resource("application/json", Value(List { Value(1) })),
            "<table><thead><tr><th>index</th><td>0</td></tr></thead><tbody><tr><th>value</th><td>1</td></tr></tbody>"
            "</table>" },
    };
    // Highlighted rows show `typ` as the extension for text/x-typst. A type without an extension
    // skips the highlighter and gives an escaped `<pre>`.
    auto const services = fake_highlighting();
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(c.value.to_html(services), c.html);
        // A limit of the HTML's own size leaves nothing out.
        auto limited = services;
        // The exact size is the boundary case: a limit that counted one byte too many, or refused
        // a perfect fit, would cut here.
        limited.limit = c.html.size();
        // Unlike to_html, this call also reports whether anything was left out.
        auto const bounded = render_value_html(c.value, limited);
        EXPECT_EQ(bounded.html, c.html);
        EXPECT_FALSE(bounded.cut);
    }
}

// Values far larger than the limit render only about the limit's bytes: the rows, items, entries and columns past it
// are never rendered, texts are cut before they are escaped, and a data URL that would not fit is never made.
TEST(ValueHtml, LargeValuesRenderWithinTheLimit)
{
    // Small against the inputs below, which reach many megabytes, so a renderer that built
    // everything first and cut afterwards would do vastly more work.
    constexpr std::size_t limit = 4096;
    // The markup that closes what is open and frames the tables comes on top of the limit.
    constexpr std::size_t closing = 512;
    // Calls `make` with each index, so the items of a list can either be equal or differ by
    // position.
    auto const many = [](std::size_t count, auto make) {
        List list;
        list.reserve(count);
        for (std::size_t index = 0; index < count; ++index)
            list.push_back(make(index));
        return list;
    };
    Dict::Entries columns;
    Dict::Entries numbers;
    // One loop fills two dicts of 100,000 keys. Those in `columns` hold lists of two items and so
    // form a frame; those in `numbers` hold plain integers and do not.
    for (std::size_t index = 0; index < 100'000; ++index) {
        columns.push_back({ "c" + std::to_string(index), Value(List { Value(1), Value(2) }) });
        numbers.push_back({ "k" + std::to_string(index), Value(static_cast<std::int64_t>(index)) });
    }
    Dict const wide_frame(std::move(columns));
    // Used twice below, once as the only record of a list, where its keys become table columns,
    // and once as a plain dict with one block per entry.
    Dict const entries(std::move(numbers));
    struct Case {
        std::string_view name;
        Value value;
        std::string_view starts;
    };
    // Each row is large in a different direction: many items, many columns, many entries, long
    // cells, nesting or one huge text. In the frame of long cells the header ends after `a`, so
    // column `b` is dropped to make room for rows. Lists of 1000 records and the frame of 1000
    // rows start with `samples`, as they exceed 100 rows. Images and pages are replaced by a short
    // note, because part of a data URL would be useless, whereas texts keep their beginning.
    Case const cases[] = {
        { "a million numbers", Value(many(1'000'000, [](std::size_t) { return Value(7); })),
            "<table><thead><tr><th>index</th><td>0</td>" },
        { "records of long texts",
            Value(many(1000,
                [](std::size_t) {
                    // A single cell of 100,000 characters is already far beyond the limit, so the
                    // text itself has to be cut, not just the number of rows.
                    return Value(Dict({ { "a", Value(std::string(100'000, 'a')) } }));
                })),
            "<details tabindex=\"-1\" open><summary>samples</summary><div><table><thead><tr><th>a</th>" },
        { "records of a hundred thousand columns", Value(List { Value(entries) }), "<table><thead><tr><th>k0</th>" },
        { "a data frame of a hundred thousand columns", Value(wide_frame), "<table><thead><tr><th>c0</th>" },
        { "a dict of a hundred thousand entries", Value(entries),
            "<details tabindex=\"-1\" open><summary>k0</summary><div>0</div></details>" },
        { "a data frame of long cells",
            Value(Dict({ { "a", Value(List(1000, Value(std::string(1000, 'a')))) },
                { "b", Value(List(1000, Value(std::string(1000, 'b')))) } })),
            "<details tabindex=\"-1\" open><summary>samples</summary><div><table><thead><tr><th>a</th></tr>" },
        { "nested JSON",
            Value(Dict({ { "count", Value(1000) },
                { "items",
                    Value(many(1000,
                        [](std::size_t index) {
                            // A list inside each record makes the renderer carry the remaining
                            // room down through several levels.
                            return Value(Dict({ { "id", Value(static_cast<std::int64_t>(index)) },
                                { "tags", Value(List(100, Value("tag"))) } }));
                        })) } })),
            "<details tabindex=\"-1\" open><summary>count</summary><div>1000</div></details><details tabindex=\"-1\" "
            "open><summary>items</summary><div><details tabindex=\"-1\" open><summary>samples" },
        { "a long text in a list", Value(List { Value(std::string(10 << 20, '<')) }),
            "<table><thead><tr><th>index</th><td>0</td></tr></thead><tbody><tr><th>value</th><td>&lt;&lt;" },
        { "a long text", Value(std::string(10 << 20, 'x')), "xxxx" },
        { "a large image", resource("image/png", Value(Bytes(std::string(20 << 20, 'p')))),
            "<code>image/png, not shown</code>" },
        { "a large page", resource("text/html", Value(std::string(20 << 20, 'h'))),
            "<code>text/html, not shown</code>" },
        { "a large text resource", resource("text/x-nothing", Value(std::string(20 << 20, 't'))), "<pre>tttt" },
        { "a large highlighted text", resource("text/x-typst", Value(std::string(20 << 20, 't'))),
            "<pre class=\"typ\">tttt" },
    };
    auto services = fake_highlighting();
    services.limit = limit;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto const rendered = render_value_html(c.value, services);
        // A shortened result must say so, otherwise a caller could take it for the complete value.
        EXPECT_TRUE(rendered.cut);
        // The bound is 4096 + 512 = 4608 bytes. The extra part leaves room for closing tags, so
        // cutting does not have to leave elements open.
        EXPECT_LE(rendered.html.size(), limit + closing);
        // On failure only the first 200 characters are printed, which keeps the message readable.
        EXPECT_TRUE(rendered.html.starts_with(c.starts)) << rendered.html.substr(0, 200);
        // No row may contain even the beginning of a data URL.
        EXPECT_EQ(rendered.html.find("base64"), std::string::npos);
    }
}

// A view that sanitises what it shows takes a page's own markup; other resources render as without the option.
TEST(ValueHtml, InlineHtmlPagesKeepTheirMarkupForTheViewsSanitiser)
{
    RenderServices services;
    services.inline_html = true;
    // The script element is passed through untouched. With this option the renderer removes
    // nothing, so a view must set it only if it sanitises the result.
    EXPECT_EQ(resource("text/html", Value("<h1>Report</h1><script>1</script>")).to_html(services),
        "<div class=\"html-output\"><h1>Report</h1><script>1</script></div>");
    // The type is matched without regard to case or to parameters such as the charset.
    EXPECT_EQ(resource("Text/HTML; charset=utf-8", Value("<p>x</p>")).to_html(services),
        "<div class=\"html-output\"><p>x</p></div>");
    // Bytes are not taken as markup, so a page whose content is bytes yields an empty wrapper.
    EXPECT_EQ(resource("text/html", Value(Bytes(std::string_view("<p>")))).to_html(services),
        "<div class=\"html-output\"></div>");
    // An svg still becomes an image with a data URL; its markup is not placed inline.
    EXPECT_EQ(resource("image/svg+xml", Value("<svg/>")).to_html(services),
        "<img src=\"data:image/svg+xml;base64,PHN2Zy8+\" alt=\"\">");
}

TEST(ValueHtml, HighlighterFailureFallsBackToPre)
{
    RenderServices services;
    // Fails on every call, which stands for any highlighter that cannot handle the text.
    services.highlight = [](std::string_view, std::string_view) -> tarn_core::Result<std::string> {
        return tarn_core::error::Error("no syntax");
    };
    // The error is not passed on to the caller. The text is shown in an escaped `<pre>`, the same
    // as when no highlighter is set at all, which the next check covers.
    EXPECT_EQ(resource("text/plain", Value("a<b")).to_html(services), "<pre>a&lt;b</pre>");
    EXPECT_EQ(resource("text/plain", Value("a<b")).to_html(RenderServices {}), "<pre>a&lt;b</pre>");
}

TEST(ValueHtml, DefaultServicesHighlightTextResources)
{
    // Called without services, so the default highlighter takes part. It may add markup of its
    // own, which is why only the opening tag and the escaping of `<` are checked and not the whole
    // text.
    auto const html = resource("text/plain", Value("a<b")).to_html();
    EXPECT_TRUE(html.starts_with("<pre>")) << html;
    EXPECT_EQ(html.find("a<b"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;"), std::string::npos) << html;
}

// A footnote line needs a title, an index of at least 0 and a link text that is not empty;
// otherwise the result is an empty string and no line is written.
TEST(SearchResultFootnote, NeedsIndexTitleAndLink)
{
    struct Case {
        std::string_view name;
        Dict result;
        std::string_view line;
    };
    // `media` is preferred to `site_name`, and `link` to `url`, which is used when `link` is not a
    // text. The bytes E2 80 A2 are the UTF-8 form of the bullet between source and title. A link
    // with a script scheme is dropped and the bare title stays, even when a leading space or an
    // inner tab disguises the scheme, since browsers ignore those. Schemes are compared without
    // case, so MAILTO passes, and an icon with a data URL is left out.
    Case const cases[] = {
        { "full",
            Dict({ { "index", Value(2) }, { "title", Value("T") }, { "link", Value("https://a.test") },
                { "icon", Value("https://a.test/i.png") }, { "media", Value("M") }, { "site_name", Value("S") } }),
            "[^ref_2]: ![](https://a.test/i.png) M \xE2\x80\xA2 [T](https://a.test)\n" },
        { "url when link is not a string",
            Dict({ { "index", Value(0) }, { "title", Value("T") }, { "link", Value(1) },
                { "url", Value("https://r.test/") }, { "site_name", Value("S") } }),
            "[^ref_0]: S \xE2\x80\xA2 [T](https://r.test/)\n" },
        { "no title", Dict({ { "index", Value(1) }, { "link", Value("https://a.test") } }), "" },
        { "negative index", Dict({ { "index", Value(-1) }, { "title", Value("T") }, { "link", Value("x") } }), "" },
        { "empty link", Dict({ { "index", Value(1) }, { "title", Value("T") }, { "link", Value("") } }), "" },
        { "script link", Dict({ { "index", Value(1) }, { "title", Value("T") }, { "link", Value("javascript:x()") } }),
            "[^ref_1]: T\n" },
        { "script link split by a tab",
            Dict({ { "index", Value(1) }, { "title", Value("T") }, { "link", Value(" java\tscript:x()") } }),
            "[^ref_1]: T\n" },
        { "data icon and mail link",
            Dict({ { "index", Value(3) }, { "title", Value("T") }, { "link", Value("MAILTO:a@b.test") },
                { "icon", Value("data:image/png;base64,AA") } }),
            "[^ref_3]: [T](MAILTO:a@b.test)\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Every line that is produced ends with a line break, so several footnotes can be joined
        // without a separator.
        EXPECT_EQ(search_result_footnote(c.result), c.line);
    }
}
