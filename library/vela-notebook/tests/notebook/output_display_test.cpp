/*
 * Checks how a cell's output turns into HTML, first through render_cell_output_html, which looks
 * up the cell and its output in a Notebook, then through shown_output_html, which takes both
 * directly and also sanitises and cuts. The tests run tables of cases: value_output or
 * error_output builds an Output, the function under test renders it, and the markup is compared
 * with the expected text. A render_entries callback in OutputDisplayServices replaces the built-in
 * rendering of file and web cells where a test must see what the callback receives.
 * ShownOutputOptions carries the byte limit and the switches for remote and local resources.
 */
#include <vela_notebook/notebook/output_display.hpp>
#include <vela_notebook/value/link_card.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace vela_notebook;
using cell::Output;
using notebook::CellId;
using notebook::Notebook;
using value::Value;

namespace {

// Passing false for completed gives the output of a cell still running, for which the cases expect
// a progress element instead of the value already held.
Output value_output(Value value, bool completed = true)
{
    Output output;
    output.data = std::move(value);
    output.completed = completed;
    return output;
}

// Sets the ErrorText data and the Error media type together so that the two agree. The completed
// flag keeps the default of Output, and the cases expect error markup from it, not a progress
// element.
Output error_output(std::string text)
{
    Output output;
    output.data = cell::ErrorText { std::move(text) };
    output.media_type = media::MediaType::Error;
    return output;
}

} // namespace

TEST(RenderCellOutputHtml, ChoosesTheFragmentByTheCellsInputAndOutputState)
{
    cell::OutputDisplayServices services;
    // Echoes the cell's source in a list, so a case expecting that list shows both that the
    // callback was used and that it was given the right cell. The file and web cases pass error
    // outputs, yet still expect the list and not the error text.
    services.render_entries = [](cell::CellInput const& input, Output const&, std::size_t) {
        return value::BoundedHtml { "<ul>" + std::string(input.source()) + "</ul>" };
    };
    // A dictionary of columns: the key a holds that column's values, so the table has one header
    // and one row. The value looks like a tag to show that table cells are escaped.
    auto const frame = Value(value::Dict({ { "a", Value(value::List { Value("<b>") }) } }));
    struct Case {
        std::string_view name;
        cell::CellInput input;
        std::optional<Output> output;
        // An empty optional means there is nothing to render, which differs from an empty string
        // of HTML.
        std::optional<std::string> html;
    };
    Case const cases[] = {
        { "no output", cell::RawInput { "x" }, std::nullopt, std::nullopt },
        { "running", cell::SqlInput { "SELECT 1", {} }, value_output(Value("x"), false), "<progress></progress>" },
        { "raw text", cell::RawInput { "x" }, value_output(Value("a<b")), "<pre><code>a&lt;b</code></pre>" },
        { "markdown html", cell::MarkdownInput { "# T", {} }, value_output(Value("<h1>T</h1>")), "<h1>T</h1>" },
        { "markdown error", cell::MarkdownInput { "# T", {} }, error_output("<e>"), "<code>&lt;e&gt;</code>" },
        { "file entries", cell::FileInput { "data.csv", {}, false }, error_output("e"), "<ul>data.csv</ul>" },
        { "sql frame", cell::SqlInput { "SELECT a", {} }, value_output(frame),
            "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>&lt;b&gt;</td></tr></tbody></table>" },
        { "sql error", cell::SqlInput { "SELECT a", {} }, error_output("no such table: <t>"),
            "<code>no such table: &lt;t&gt;</code>" },
        { "value text", cell::ValueInput { "\"<i>\"", {} }, value_output(Value("<i>")), "&lt;i&gt;" },
        { "raw value as its text form", cell::RawInput { "x" },
            value_output(Value(value::List { Value("<"), Value(1) })),
            "<pre><code>[&quot;&lt;&quot;, 1]</code></pre>" },
        { "chat html", cell::CellInput::from_kind(cell::CellType::Chat, "hi").input, value_output(Value("<p>b</p>")),
            "<p>b</p>" },
        { "typst value that is no text as its text form", cell::TypstInput { "= T", {}, {} }, value_output(Value(3)),
            "3" },
        { "web entries, errors too", cell::CellInput::from_kind(cell::CellType::Web, "https://x.test").input,
            error_output("offline"), "<ul>https://x.test</ul>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Notebook notebook;
        auto const id = CellId::now_v7();
        notebook.add_cell(id, cell::Cell { c.input, 0 });
        // Without this call the notebook has the cell but no output for it, which is the state the
        // first case expects to yield nullopt.
        if (c.output)
            notebook.set_output(id, *c.output);
        EXPECT_EQ(notebook::render_cell_output_html(notebook, id, services), c.html);
    }
}

TEST(RenderCellOutputHtml, AnOutputWithoutItsCellRendersNothing)
{
    Notebook notebook;
    auto const id = CellId::now_v7();
    // Stores an output under an id that no add_cell call introduced. The second check below uses a
    // fresh id, which has neither a cell nor an output.
    notebook.set_output(id, value_output(Value("left over")));
    EXPECT_EQ(notebook::render_cell_output_html(notebook, id), std::nullopt);
    EXPECT_EQ(notebook::render_cell_output_html(notebook, CellId::now_v7()), std::nullopt);
}

TEST(ShownOutputHtml, EveryKindPassesTheSanitiser)
{
    // Four things the sanitiser must deal with: an event handler attribute, a script element, a
    // link with the application's own scheme, and an inline style.
    constexpr std::string_view hostile
        = "<img src=\"https://x.test/a.png\" onerror=\"alert(1)\"><script>alert(2)</script>"
          "<a href=\"vela://app/settings\">s</a><div style=\"position:fixed\">f</div>";
    // The script goes together with its text, while the link and the div stay and lose just the
    // attribute. The remote image source survives because the call passes default options.
    constexpr std::string_view clean = "<img src=\"https://x.test/a.png\" /><a>s</a><div>f</div>";
    struct Case {
        std::string_view name;
        cell::CellInput input;
        Output output;
        std::string expected;
    };
    Case const cases[] = {
        { "markdown html as stored", cell::MarkdownInput { "# T", {} }, value_output(Value(std::string(hostile))),
            std::string(clean) },
        { "chat answer", cell::CellInput::from_kind(cell::CellType::Chat, "hi").input,
            value_output(Value(std::string(hostile))), std::string(clean) },
        { "typst page", cell::TypstInput { "= T", {}, {} }, value_output(Value(std::string(hostile))),
            std::string(clean) },
        { "error text escaped", cell::JavaScriptInput { "x", {} }, error_output("<b>e</b>"),
            "<code>&lt;b&gt;e&lt;/b&gt;</code>" },
        { "running", cell::SqlInput { "SELECT 1", {} }, value_output(Value("x"), false), "<progress></progress>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(notebook::shown_output_html(c.input, c.output, {}, {}), c.expected);
    }
}

TEST(ShownOutputHtml, ResourcesFollowTheOptions)
{
    // One image from another host, one with a relative source, and one that carries its bytes in a
    // data URL.
    auto const output = value_output(Value(std::string("<img src=\"https://x.test/a.png\" /><img src=\"b.png\" />"
                                                       "<img src=\"data:image/png;base64,AA\" />")));
    cell::CellInput const input = cell::MarkdownInput { "![a](https://x.test/a.png)", {} };
    struct Case {
        bool remote;
        bool local;
        std::string_view expected;
    };
    // A blocked image keeps its element and loses its source. The data URL stays in all three
    // rows, so neither switch on its own removes it.
    Case const cases[] = {
        { true, true,
            "<img src=\"https://x.test/a.png\" /><img src=\"b.png\" /><img src=\"data:image/png;base64,AA\" />" },
        { false, true, "<img /><img src=\"b.png\" /><img src=\"data:image/png;base64,AA\" />" },
        { true, false, "<img src=\"https://x.test/a.png\" /><img /><img src=\"data:image/png;base64,AA\" />" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "remote " << c.remote << ", local " << c.local);
        notebook::ShownOutputOptions options;
        options.remote_resources = c.remote;
        options.local_resources = c.local;
        EXPECT_EQ(notebook::shown_output_html(input, output, {}, options), c.expected);
    }
}

// A large output shows its first part and says how large it is; what is rendered and sanitised never exceeds the
// limit, and the output itself is left whole.
TEST(ShownOutputHtml, CutsLargeOutputsBeforeRenderingThem)
{
    notebook::ShownOutputOptions options;
    // Small enough that the expected cuts can be counted by hand. Closing tags and the size line
    // come on top of these 64 bytes.
    options.limit = 64;
    // Must match the wording of the real line exactly. The size is passed already formatted, in
    // units of 1024: 3000 bytes are 2.93 KB and show as 2.9 KB.
    auto const notice = [](std::string_view whole) {
        return "<p class=\"output-cut\">This output is " + std::string(whole)
            + "; only its first part is shown. The whole output stays in the notebook and in exports of its data.</p>";
    };
    value::List rows;
    for (int row = 0; row < 20; ++row)
        rows.push_back(Value(value::Dict({ { "n", Value(row) } })));
    // Forty characters of two bytes each, so a cut at an odd byte count would split one. With the
    // exclamation mark added the text is 81 bytes.
    std::string accents;
    for (int i = 0; i < 40; ++i)
        accents.append("\xC3\xA9");
    struct Case {
        std::string_view name;
        cell::CellInput input;
        Output output;
        std::string expected;
    };
    // The limit counts markup too. In the closed HTML case the opening tags take 6 bytes and leave
    // room for 58 letters; the closing tags follow the cut. In the reference case the text is 64
    // bytes but escapes to 62 + 4 + 4 = 70; the first reference would end at byte 66, so it is
    // dropped whole and the line reports 70. In the ampersand case 8 + 56 bytes reach 64 before
    // the ampersand is escaped, so the result grows by 4 afterwards.
    Case const cases[] = {
        { "at the limit", cell::JavaScriptInput { "x", {} }, value_output(Value(std::string(64, 'x'))),
            std::string(64, 'x') },
        { "text", cell::JavaScriptInput { "x", {} }, value_output(Value(std::string(3000, 'x'))),
            std::string(64, 'x') + notice("2.9 KB") },
        // Cut to 64 bytes as text, then to 64 bytes of HTML with its frame: 53 bytes of text, 26 characters.
        { "characters kept whole", cell::RawInput { "x" }, value_output(Value(accents + "!")),
            "<pre><code>" + accents.substr(0, 52) + "</code></pre>" + notice("81 bytes") },
        { "html closed again", cell::MarkdownInput { "x", {} },
            value_output(Value("<p><b>" + std::string(100, 'a') + "</b></p>")),
            "<p><b>" + std::string(58, 'a') + "</b></p>" + notice("114 bytes") },
        { "no reference cut in two", cell::JavaScriptInput { "x", {} },
            value_output(Value(std::string(62, 'x') + "<<")), std::string(62, 'x') + notice("70 bytes") },
        { "a bare ampersand far from the cut", cell::MarkdownInput { "x", {} },
            value_output(Value("<p>AT&T " + std::string(100, 'a') + "</p>")),
            "<p>AT&amp;T " + std::string(56, 'a') + "</p>" + notice("112 bytes") },
        { "error", cell::SqlInput { "x", {} }, error_output(std::string(65, 'e')),
            "<code>" + std::string(58, 'e') + "</code>" + notice("65 bytes") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // A copy taken before the call, to show that cutting works on something other than the
        // caller's output.
        auto const before = c.output;
        EXPECT_EQ(notebook::shown_output_html(c.input, c.output, {}, options), c.expected);
        EXPECT_EQ(c.output, before);
    }

    // A value that is no text is cut as HTML before the sanitiser reads it, never inside a tag.
    auto const table = notebook::shown_output_html(
        cell::SqlInput { "SELECT n", {} }, value_output(Value(std::move(rows))), {}, options);
    // The first row's closing tag would end at byte 67, past the limit of 64, yet the row is
    // expected complete, since open elements are closed after the cut. The 210 bytes are the text
    // form of the list: ten rows of 8 bytes, ten of 9, nineteen separators of 2 and two brackets.
    EXPECT_TRUE(table.starts_with("<table><thead><tr><th>n</th></tr></thead><tbody><tr><td>0</td></tr>")) << table;
    EXPECT_TRUE(
        table.ends_with("</tbody></table><p class=\"output-cut\">This output is 210 bytes; only its first part is "
                        "shown. The whole output stays in the notebook and in exports of its data.</p>"))
        << table;

    // A value far larger than the limit is bounded while it renders, and the line tells the size of its text form.
    notebook::ShownOutputOptions page_options;
    page_options.limit = 4096;
    // The text form takes one byte per number, two per separator and two brackets: 3,000,000
    // bytes, or 2.86 MB, shown as 2.9 MB.
    value::List sevens(1'000'000, Value(7));
    // 20 MB of bytes are reported as 26.7 MB, the four thirds that base64 takes.
    value::List images { Value(value::Dict(
        { { "mime_type", Value("image/png") }, { "content", Value(value::Bytes(std::string(20 << 20, 'p'))) } })) };
    struct Large {
        std::string_view name;
        cell::CellInput input;
        Value value;
        std::string_view size;
    };
    Large const large[] = {
        { "query result", cell::SqlInput { "SELECT 7", {} }, Value(std::move(sevens)), "2.9 MB" },
        { "images", cell::JavaScriptInput { "x", {} }, Value(std::move(images)), "26.7 MB" },
        { "raw text form", cell::RawInput { "x" }, Value(value::List(1'000'000, Value(7))), "2.9 MB" },
    };
    for (auto const& c : large) {
        SCOPED_TRACE(std::string(c.name));
        auto const shown = notebook::shown_output_html(c.input, value_output(c.value), {}, page_options);
        // On failure prints just the last 300 bytes, where the size line stands, as the page
        // itself runs to thousands.
        EXPECT_TRUE(shown.ends_with(notice(c.size))) << shown.substr(shown.size() > 300 ? shown.size() - 300 : 0);
        // The 256 bytes are slack for what may follow the cut, such as closing tags. The check
        // catches a page that grows with the value, not an overrun of a few bytes.
        EXPECT_LE(shown.size(), page_options.limit + notice(c.size).size() + 256);
    }

    // File and web outputs too: their listings, pages and search results are bounded while they render; small ones
    // show as they render without a limit.
    auto const card = [](std::string content) {
        // One search result. With a content of one letter its text form is 57 bytes, or 59 with
        // the separator, so 200,000 of them come to about 11.25 MB, shown as 11.3 MB.
        return Value(value::Dict({ { "title", Value("T") }, { "content", Value(std::move(content)) },
            { "link", Value("https://a.test/") } }));
    };
    auto const page = Value(
        value::Dict({ { "mime_type", Value("text/plain") }, { "content", Value(std::string(20 << 20, 'p')) } }));
    // The sizes again follow from the text form: a million names of 9 bytes, quotes and separator
    // included, make 8.6 MB. The single long snippet shows that one entry larger than the limit is
    // bounded as well, not just a long list of entries.
    Large const large_entries[] = {
        { "file listing", cell::FileInput { "*.csv", {}, false }, Value(value::List(1'000'000, Value("a.csv"))),
            "8.6 MB" },
        { "web page", cell::WebInput { "https://a.test/", {}, false }, page, "20.0 MB" },
        { "search results", cell::WebInput { "q", {}, true },
            Value(value::Dict({ { "entries", Value(value::List(200'000, card("c"))) } })), "11.3 MB" },
        { "one long snippet", cell::WebInput { "q", {}, true },
            Value(value::Dict({ { "entries", Value(value::List { card(std::string(20 << 20, 'c')) }) } })), "20.0 MB" },
    };
    for (auto const& c : large_entries) {
        SCOPED_TRACE(std::string(c.name));
        auto const shown = notebook::shown_output_html(c.input, value_output(c.value), {}, page_options);
        EXPECT_TRUE(shown.ends_with(notice(c.size))) << shown.substr(shown.size() > 300 ? shown.size() - 300 : 0);
        EXPECT_LE(shown.size(), page_options.limit + notice(c.size).size() + 256);
    }
    struct Small {
        std::string_view name;
        cell::CellInput input;
        Value value;
    };
    Small const small_entries[] = {
        { "file listing", cell::FileInput { "*.csv", {}, false },
            Value(value::List { Value("a.csv"), Value("b.csv") }) },
        { "search results", cell::WebInput { "q", {}, true },
            Value(value::Dict({ { "entries", Value(value::List { card("c"), card("d") }) } })) },
    };
    // Compares two limits instead of fixed markup, so these cases hold if the look of a listing or
    // a card changes. They would fail if the smaller limit altered a page that fits.
    for (auto const& c : small_entries) {
        SCOPED_TRACE(std::string(c.name));
        auto const output = value_output(c.value);
        // The same page as under a limit far above it (4 MB).
        EXPECT_EQ(notebook::shown_output_html(c.input, output, {}, page_options),
            notebook::shown_output_html(c.input, output, {}, notebook::ShownOutputOptions {}));
    }

    // The renderer of a file cell's entries is given the cut text, never the whole, and the limit to render within.
    std::size_t rendered = 0;
    std::size_t given_limit = 0;
    cell::OutputDisplayServices services;
    // Captures by reference to report back what it was called with. Reading the value as a string
    // relies on the output below holding text.
    services.render_entries = [&](cell::CellInput const&, Output const& shown, std::size_t limit) {
        rendered = shown.value()->as_string().size();
        given_limit = limit;
        return value::BoundedHtml { "<p>entries</p>" };
    };
    auto const entries = notebook::shown_output_html(
        cell::FileInput { "big.txt", {}, false }, value_output(Value(std::string(1 << 20, 'x'))), services, options);
    EXPECT_EQ(rendered, 64U);
    EXPECT_EQ(given_limit, 64U);
    // The size line tells 1.0 MB, the size of the original output, although the callback saw 64
    // bytes of it.
    EXPECT_EQ(entries, "<p>entries</p>" + notice("1.0 MB"));

    // A renderer of its own that bounds its work as the built-in one does shows what the built-in one shows: the
    // cards that fit and the line telling the size of the whole output. One that renders past the limit anyway is
    // cut after it, the line telling the size of what it rendered.
    auto const results = value_output(Value(value::Dict({ { "entries", Value(value::List(200'000, card("c"))) } })));
    // The true flag marks a search, as in the cases above whose values hold a dictionary with an
    // entries list.
    cell::CellInput const search = cell::WebInput { "q", {}, true };
    struct Renderer {
        std::string_view name;
        std::function<value::BoundedHtml(cell::CellInput const&, Output const&, std::size_t)> render;
        std::string expected;
        std::string_view size;
    };
    Renderer const renderers[] = {
        { "bounded cards",
            [](cell::CellInput const&, Output const& shown, std::size_t limit) {
                // Dereferences the found entry without a check, which holds because results is
                // built with that key.
                return value::render_link_cards(shown.value()->as_dict().find("entries")->as_list(), limit);
            },
            notebook::shown_output_html(search, results, {}, page_options), "11.3 MB" },
        { "unbounded text",
            [](cell::CellInput const&, Output const&, std::size_t limit) {
                // Ignores the bound on purpose: 4 times 4096 bytes are 16,384, hence the 16.0 KB
                // in the expected line.
                return value::BoundedHtml { std::string(4 * limit, 'x') };
            },
            std::string(page_options.limit, 'x') + notice("16.0 KB"), "16.0 KB" },
    };
    for (auto const& renderer : renderers) {
        SCOPED_TRACE(std::string(renderer.name));
        cell::OutputDisplayServices own;
        own.render_entries = renderer.render;
        // For the bounded renderer the expected text is the page made without services, so this
        // compares both paths byte for byte.
        auto const shown = notebook::shown_output_html(search, results, own, page_options);
        EXPECT_EQ(shown, renderer.expected);
        EXPECT_TRUE(shown.ends_with(notice(renderer.size)));
    }
}
