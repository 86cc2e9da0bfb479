/*
 * Checks how a notebook is turned into one Typst document and how Markdown is embedded in it.
 * Markdown becomes a string literal passed to the cmarker package, so the tests compare the
 * generated source first and then compile such blocks to see which text reaches the renderer.
 */
#include "typst/markdown.hpp"

#include "typst/typst_fixture.hpp"

#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/typst/engine.hpp>
#include <vela_notebook/typst/world.hpp>

#include <gtest/gtest.h>

namespace {

using namespace vela_notebook;
using namespace vela_notebook::typst;
using namespace vela_notebook::typst::testing;

// Builds the expected block around a literal that must already be quoted and escaped; "# Notes"
// with its quotes gives #cmarker.render("# Notes", math: mitex).
std::string block_of(std::string const& literal)
{
    return "\\\n#import \"@preview/cmarker:0.1.2\"\n#import \"@preview/mitex:0.2.5\": mitex\n#cmarker.render(" + literal
        + ", math: mitex)\n";
}

// The SQL cell and the chat without an output add nothing, and the answered chat adds its raw_text
// but not its question. The parts that remain are each followed by an empty line, the last one
// included.
TEST(TypstNotebookDocument, JoinsMarkdownTypstAndChatAnswersInCellOrder)
{
    notebook::Notebook book;
    auto const add = [&book](cell::CellInput input) {
        auto const id = notebook::CellId::now_v7();
        book.add_cell(id, cell::Cell { std::move(input), 0 });
        return id;
    };
    add(cell::MarkdownInput { "# Notes", std::nullopt });
    add(cell::TypstInput { "= Typst part", {}, {} });
    add(cell::SqlInput { "SELECT 1", {} });
    auto const answered = add(cell::ChatInput { "question", {}, false, std::nullopt });
    add(cell::ChatInput { "unanswered", {}, false, std::nullopt });
    cell::Output answer;
    answer.extra.insert("raw_text", value::Value(std::string("The answer")));
    book.set_output(answered, answer);

    EXPECT_EQ(render_typst_markdown(book),
        block_of("\"# Notes\"") + "\n" + "= Typst part\n\n" + block_of("\"The answer\"") + "\n");
}

TEST(TypstNotebookDocument, MarkdownReachesTheRendererAsTextAndNeverRunsAsCode)
{
    TemporaryFolder packages;
    // Stand-ins for the Markdown and formula packages: the renderer panics with what it was given.
    write_package(packages.path(), "cmarker", "0.1.2", "#let render(markdown, math: none) = panic(markdown)");
    write_package(packages.path(), "mitex", "0.2.5", "#let mitex(formula) = formula");
    auto settings = default_engine_settings();
    settings.cache_dir = packages.path();
    // Declared after the package folder, so the old settings are back before that folder is
    // removed.
    EngineSettingsGuard const engine(settings);

    struct Case {
        std::string markdown;
        std::string repr; ///< how the engine writes the text back
    };
    // The second and fourth texts would end a raw block delimited by backticks and let their
    // #panic run as code; as a string literal they must come back whole.
    Case const cases[] = {
        { "a `code` span", "\"a `code` span\"" },
        { "`)#panic(\"escaped\")//", "\"`)#panic(\\\"escaped\\\")//\"" },
        { "back\\slash \"quoted\"\nnext line\ttab", "\"back\\\\slash \\\"quoted\\\"\\nnext line\\ttab\"" },
        { "```\n#panic(\"fenced\")\n```", "\"```\\n#panic(\\\"fenced\\\")\\n```\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.markdown);
        auto svg = typst_export_svg(TypstWorld::from_string(typst_markdown_block(c.markdown)));
        ASSERT_TRUE(svg.is_error());
        EXPECT_EQ(svg.error().message,
            "panicked with: " + c.repr + " at line 1, column 37 of @preview/cmarker:0.1.2/lib.typ");
    }
}

} // namespace
