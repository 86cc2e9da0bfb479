#include <vela_notebook/notebook/output_display.hpp>

#include <gtest/gtest.h>

using namespace vela_notebook;
using cell::Output;
using notebook::CellId;
using notebook::Notebook;
using value::Value;

namespace {

Output value_output(Value value, bool completed = true)
{
    Output output;
    output.data = std::move(value);
    output.completed = completed;
    return output;
}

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
    services.render_entries
        = [](cell::CellInput const& input, Output const&) { return "<ul>" + std::string(input.source()) + "</ul>"; };
    auto const frame = Value(value::Dict({ { "a", Value(value::List { Value("<b>") }) } }));
    struct Case {
        std::string_view name;
        cell::CellInput input;
        std::optional<Output> output;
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
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Notebook notebook;
        auto const id = CellId::now_v7();
        notebook.add_cell(id, cell::Cell { c.input, 0 });
        if (c.output)
            notebook.set_output(id, *c.output);
        EXPECT_EQ(notebook::render_cell_output_html(notebook, id, services), c.html);
    }
}

TEST(RenderCellOutputHtml, AnOutputWithoutItsCellRendersNothing)
{
    Notebook notebook;
    auto const id = CellId::now_v7();
    notebook.set_output(id, value_output(Value("left over")));
    EXPECT_EQ(notebook::render_cell_output_html(notebook, id), std::nullopt);
    EXPECT_EQ(notebook::render_cell_output_html(notebook, CellId::now_v7()), std::nullopt);
}
