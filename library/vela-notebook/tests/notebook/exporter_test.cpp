/*
 * Checks how a cell's input and output become export HTML. The cell's kind and the output's data
 * choose the form together, and file and web cells go to a callback that supplies their HTML. One
 * table of cases is compared as whole strings.
 */
#include "notebook/exporter.hpp"

#include <vela_notebook/cell/cell.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;
using cell::CellInput;
using cell::CellType;
using value::Value;

namespace {

cell::Output value_output(Value value)
{
    cell::Output output;
    output.data = std::move(value);
    return output;
}

cell::Output error_output(std::string message)
{
    cell::Output output;
    output.data = cell::ErrorText { std::move(message) };
    return output;
}

// Puts the source into its result, so a case shows both that the callback was used and which input
// it received.
std::string entries_of(CellInput const& input, cell::Output const&)
{
    return "entries of " + std::string(input.source());
}

} // namespace

TEST(ExportOutputHtml, ShowsEachKindOfOutput)
{
    struct Case {
        char const* name;
        CellType type;
        cell::Output output;
        std::string html;
    };
    // An error is escaped inside a code element, except for web cells, where the callback decides
    // even then. Markdown and chat strings are already HTML and must not be escaped again.
    Case const cases[] = {
        { "raw text escaped", CellType::Raw, value_output("a<b"), "<pre><code>a&lt;b</code></pre>" },
        { "raw value as its text form", CellType::Raw, value_output(value::List { Value("<"), Value(1) }),
            "<pre><code>[&quot;&lt;&quot;, 1]</code></pre>" },
        { "an error of any kind", CellType::Sql, error_output("x>y"), "<code>x&gt;y</code>" },
        { "markdown HTML as it is", CellType::Markdown, value_output("<p>a</p>"), "<p>a</p>" },
        { "chat HTML as it is", CellType::Chat, value_output("<p>b</p>"), "<p>b</p>" },
        { "typst non-string as text", CellType::Typst, value_output(Value(3)), "3" },
        { "sql value HTML", CellType::Sql, value_output(Value("a<b")), Value("a<b").to_html() },
        { "value HTML", CellType::Value, value_output(Value(value::Dict({ { "k", Value(1) } }))),
            Value(value::Dict({ { "k", Value(1) } })).to_html() },
        { "file entries", CellType::File, value_output(Value("x")), "entries of a.csv" },
        { "web entries, errors too", CellType::Web, error_output("offline"), "entries of https://x.test" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // File and web cells get a source that fits their kind. The `file:` prefix is not part of
        // the stored source, so "file:a.csv" is expected back as "a.csv".
        auto const source = c.type == CellType::File ? "file:a.csv" : c.type == CellType::Web ? "https://x.test" : "s";
        auto const cell = CellInput::from_kind(c.type, source);
        EXPECT_EQ(notebook::export_output_html(cell.input, c.output, entries_of), c.html);
    }
}
