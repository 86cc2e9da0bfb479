#include <vela_engine/view/notebook/highlight.hpp>

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/command.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/highlight/highlight.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vela_engine::view::notebook {
namespace {

    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;

    std::string expected_highlight(std::string_view text, std::string_view syntax)
    {
        auto html = vela_notebook::highlight::highlight_code(text, syntax);
        EXPECT_FALSE(html.is_error());
        return html.is_error() ? std::string() : html.release_value();
    }

    TEST(HighlightCellSource, ColoursEachKindWithItsOwnSyntax)
    {
        struct Case {
            CellType type;
            std::string_view text;
            std::string_view syntax;
        };
        Case const cases[] = {
            { CellType::Raw, "# not a heading", "Plain Text" },
            { CellType::Markdown, "# Title\n*x*", "Markdown" },
            { CellType::Typst, "#set page(width: 10cm)", "Typst" },
            { CellType::File, "data.csv", "Plain Text" },
            { CellType::Web, "https://example.org", "Plain Text" },
            { CellType::Chat, "select * from t", "Plain Text" },
            { CellType::Sql, "select 1 as one", "SQL" },
            { CellType::JavaScript, "let x = 1;", "JavaScript" },
            { CellType::Vela, "vela: 5!", "Plain Text" },
            { CellType::Value, "plain words", "JSON" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.text));
            auto const cell = CellInput::from_kind(c.type, std::string(c.text));
            EXPECT_EQ(highlight_cell_source(cell.input), expected_highlight(cell.input.source(), c.syntax));
        }
    }

    TEST(HighlightCellSource, ShowsMarkupAsTextAndAnEmptySourceAsAnEmptyBlock)
    {
        auto const raw = CellInput::from_kind(CellType::Raw, "<b>bold</b>");
        auto const html = highlight_cell_source(raw.input);
        EXPECT_EQ(html.find("<b>"), std::string::npos);
        EXPECT_NE(html.find("&lt;b&gt;"), std::string::npos);

        auto const empty = CellInput::from_kind(CellType::Sql, "");
        auto const empty_html = highlight_cell_source(empty.input);
        EXPECT_EQ(empty_html.rfind("<pre", 0), 0u) << empty_html;
        EXPECT_EQ(empty_html, expected_highlight("", "SQL"));
    }

    TEST(HighlightCellSource, RendersCommandsByTheCommandRendererAndMasksSchemaSecrets)
    {
        auto const command = CellInput::from_kind(CellType::Command, "clear()");
        EXPECT_EQ(highlight_cell_source(command.input), vela_notebook::cell::command::to_html("clear()"));
        EXPECT_NE(highlight_cell_source(command.input).find("vela-cmd"), std::string::npos);

        auto schema = CellInput::from_kind(CellType::Schema, "schema = \"http\"\npassword = \"hunter2\"\n");
        schema.set(CellFlag::Editing);
        auto const shown = highlight_cell_source(schema.input);
        EXPECT_EQ(shown.find("hunter2"), std::string::npos);
        EXPECT_NE(shown.find("******"), std::string::npos);

        auto const record = highlighted_input(schema);
        EXPECT_EQ(record.source, "schema = \"http\"\npassword = \"hunter2\"\n");
        EXPECT_EQ(record.html, shown);
        EXPECT_EQ(record.cell_type, CellType::Schema);
        EXPECT_TRUE(record.editing);
    }

    TEST(HighlightedInput, ReportsTheKindAndAClosedEditor)
    {
        auto const cell = CellInput::from_kind(CellType::Value, "{\"a\": 1}");
        auto const record = highlighted_input(cell);
        EXPECT_EQ(record.cell_type, CellType::Value);
        EXPECT_FALSE(record.editing);
        EXPECT_EQ(record.html, expected_highlight("{\"a\": 1}", "JSON"));
    }

} // namespace
} // namespace vela_engine::view::notebook
