/*
 * Checks the HTML shown for a cell's output and the pair of texts offered for copying. Rendering
 * depends on the cell type, on whether the output is completed and holds a value or an error, and
 * for file and web cells on the input too. The expected strings also fix which texts are escaped
 * and which pass through as markup.
 */
#include "vela_notebook/cell/output_display.hpp"

#include <vela_notebook/value/link_card.hpp>

#include <gtest/gtest.h>

using namespace vela_notebook;
using cell::CellType;
using cell::Output;
using value::Value;

namespace {

Output value_output(Value value)
{
    Output output;
    output.data = std::move(value);
    return output;
}

// Sets the media type together with the error text, as the two belong together in an error output.
Output error_output(std::string text)
{
    Output output;
    output.data = cell::ErrorText { std::move(text) };
    output.media_type = media::MediaType::Error;
    return output;
}

} // namespace

TEST(RenderOutputHtml, ChoosesTheFragmentByCellKind)
{
    cell::OutputDisplayServices services;
    // Puts the input's source into the fragment, so the expected "<ul>data.csv</ul>" proves that
    // the callback ran and received the cell's input.
    services.render_entries = [](cell::CellInput const& input, Output const&, std::size_t) {
        return value::BoundedHtml { "<ul>" + std::string(input.source()) + "</ul>" };
    };
    auto running = value_output(Value("x"));
    running.completed = false;
    cell::CellInput const input = cell::FileInput { "data.csv", {}, false };
    // A dictionary of lists is shown as a table with one column per key, here the column "a" with
    // a single cell.
    auto const frame = Value(value::Dict({ { "a", Value(value::List { Value("<b>") }) } }));
    struct Case {
        std::string_view name;
        CellType type;
        Output output;
        std::string_view html;
    };
    // An unfinished output shows the progress element instead of its data. Markdown and chat texts
    // are already HTML and pass through, whereas raw and value cells escape theirs. A list in a
    // raw cell is first written as JSON, so its quotes are escaped as well. The file case holds an
    // error output, yet the entries fragment is what appears.
    Case const cases[] = {
        { "running", CellType::Sql, running, "<progress></progress>" },
        { "raw text", CellType::Raw, value_output(Value("a<b")), "<pre><code>a&lt;b</code></pre>" },
        { "raw value", CellType::Raw, value_output(Value(value::List { Value("<") })),
            "<pre><code>[&quot;&lt;&quot;]</code></pre>" },
        { "raw error", CellType::Raw, error_output("bad <x>"), "<code>bad &lt;x&gt;</code>" },
        { "markdown html", CellType::Markdown, value_output(Value("<h1>T</h1>")), "<h1>T</h1>" },
        { "markdown error", CellType::Markdown, error_output("<e>"), "<code>&lt;e&gt;</code>" },
        { "chat value", CellType::Chat, value_output(Value(1)), "1" },
        { "unnamed code shows as chat", CellType::from_code(200), value_output(Value("<p>a</p>")), "<p>a</p>" },
        { "file entries", CellType::File, error_output("e"), "<ul>data.csv</ul>" },
        { "sql frame", CellType::Sql, value_output(frame),
            "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>&lt;b&gt;</td></tr></tbody></table>" },
        { "sql error", CellType::Sql, error_output("no such table: <t>"), "<code>no such table: &lt;t&gt;</code>" },
        { "value text", CellType::Value, value_output(Value("<script>x</script>")), "&lt;script&gt;x&lt;/script&gt;" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(cell::render_output_html(c.type, input, c.output, services), c.html);
    }
}

// The same search output is rendered for all cases, so the differences come from the cell type and
// the flag in its input. A web query and a file to resolve show cards; a fetched address and an
// absolute file show the plain HTML of the value.
TEST(RenderOutputHtml, FileAndWebEntriesShowAsCardsByTheInputsFlag)
{
    // No entries callback is set, which leaves the choice to the built-in rendering.
    cell::OutputDisplayServices const services;
    auto const hit = Value(value::Dict({ { "title", Value("A <b>") }, { "link", Value("https://a.example/") } }));
    auto const search = Output::from_value(Value(value::Dict({ { "entries", Value(value::List { hit }) } })));
    // Rendered from the bare list of hits, so a match shows that the list was taken out of the
    // "entries" key.
    auto const cards = value::render_link_cards(value::List { hit });
    struct Case {
        std::string_view name;
        CellType type;
        cell::CellInput input;
        std::string html;
    };
    Case const cases[] = {
        { "web search", CellType::Web, cell::WebInput { "query", {}, true }, cards },
        { "fetched address", CellType::Web, cell::WebInput { "https://a/", {}, false }, search.value()->to_html() },
        { "file to resolve", CellType::File, cell::FileInput { "hits.json", {}, true }, cards },
        { "absolute file", CellType::File, cell::FileInput { "/hits.json", {}, false }, search.value()->to_html() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(cell::render_output_html(c.type, c.input, search, services), c.html);
    }
    // Makes sure that the expected cards really contain the link, as two empty strings would also
    // compare equal.
    EXPECT_NE(cards.find("https://a.example/"), std::string::npos);
}

// The first form is HTML and the second is plain text. A "raw_text" entry supplies the plain form
// if it is a text; the number 2 is passed over and the list's own form "[1]" serves for both. An
// error gives its escaped text twice.
TEST(CellOutputRawText, GivesHtmlAndPlainForms)
{
    auto chat = value_output(Value("<p>answer</p>"));
    chat.extra.insert("raw_text", Value("answer"));
    auto not_text_raw = value_output(Value(value::List { Value(1) }));
    // A number under the key, to show that its presence alone is not enough.
    not_text_raw.extra.insert("raw_text", Value(2));
    struct Case {
        std::string_view name;
        Output output;
        cell::CopyContent copy;
    };
    Case const cases[] = {
        { "chat", chat, { "<p>answer</p>", "answer" } },
        { "error", error_output("a<b"), { "a&lt;b", "a&lt;b" } },
        { "list without a text raw_text", not_text_raw, { "[1]", "[1]" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(cell::cell_output_raw_text(c.output), c.copy);
    }
}
