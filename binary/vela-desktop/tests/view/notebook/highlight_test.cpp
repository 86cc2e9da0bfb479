/*
 * Checks how cell sources become highlighted HTML and how the results are cached. The first tests
 * compare a cell's HTML with a direct call to the highlighter, apart from commands, which have
 * their own renderer, and schemas, which are masked first. The record from highlighted_input
 * leaves colouring for later, and plain_source_html must give the same block without colours, so
 * that either can stand in for the other. HighlightCache keeps finished HTML by syntax, theme and
 * text within a byte budget, and highlight_into fills it only for the current theme.
 */
#include <vela_engine/view/notebook/highlight.hpp>

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/command.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/highlight/highlight.hpp>
#include <vela_notebook/schema/mask.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook {
namespace {

    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;

    // A function that returns a value cannot use ASSERT_FALSE, so an error is recorded as a
    // failure and an empty string is returned, which keeps release_value from being called on an
    // error.
    std::string expected_highlight(std::string_view text, std::string_view syntax)
    {
        auto html = vela_notebook::highlight::highlight_code(text, syntax);
        EXPECT_FALSE(html.is_error());
        return html.is_error() ? std::string() : html.release_value();
    }

    // The syntax follows the cell's type and not its content: the chat cell holds SQL but is
    // expected as plain text, and the value cell holds plain words but is expected as JSON.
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
            // The expected side reads the text back from the cell and not from the table, so any
            // change from_kind made to it would apply to both sides.
            EXPECT_EQ(highlight_cell_source(cell.input), expected_highlight(cell.input.source(), c.syntax));
            EXPECT_EQ(cell_syntax_name(cell.input), c.syntax);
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

        // The masking has to come before the colouring: once spans split the text, the secret
        // would no longer be in the form the masking reads.
        EXPECT_EQ(shown, expected_highlight(vela_notebook::schema::mask_schema_text(schema.input.source()), "TOML"));

        // The block colours the masked text; the editor starts from the source itself.
        auto const record = highlighted_input(schema);
        // The record keeps the unmasked source because the editor needs it, so whatever displays a
        // record must pass it through highlighted_text first. That masks by cell type: the SQL
        // text with a password below comes back unchanged.
        EXPECT_EQ(record.source, "schema = \"http\"\npassword = \"hunter2\"\n");
        EXPECT_EQ(record.syntax, "TOML");
        EXPECT_EQ(record.html, "");
        EXPECT_EQ(record.cell_type, CellType::Schema);
        EXPECT_TRUE(record.editing);
        EXPECT_EQ(
            highlighted_text(record.cell_type, record.source), vela_notebook::schema::mask_schema_text(record.source));
        EXPECT_EQ(highlighted_text(CellType::Sql, "password = 'hunter2'"), "password = 'hunter2'");
    }

    TEST(HighlightedInput, LeavesColouringToTheBlockAndKeepsFinishedHtml)
    {
        auto const value = CellInput::from_kind(CellType::Value, "{\"a\": 1}");
        auto const record = highlighted_input(value);
        EXPECT_EQ(record.source, "{\"a\": 1}");
        EXPECT_EQ(record.syntax, "JSON");
        EXPECT_EQ(record.html, "");
        EXPECT_EQ(record.cell_type, CellType::Value);
        EXPECT_FALSE(record.editing);

        // A command has no syntax to colour by later, so its record already carries the finished
        // HTML.
        auto const command = CellInput::from_kind(CellType::Command, "clear()");
        auto const finished = highlighted_input(command);
        EXPECT_EQ(finished.syntax, "");
        EXPECT_EQ(finished.html, vela_notebook::cell::command::to_html("clear()"));
    }

    // The highlighted HTML without its spans.
    std::string without_spans(std::string const& html)
    {
        // Matches opening tags with their attributes as well as closing ones. Escaped source text
        // such as "&lt;span" has no literal angle bracket and is left alone. Being static, the
        // expression is compiled only once.
        static std::regex const span("</?span[^>]*>");
        return std::regex_replace(html, span, "");
    }

    TEST(PlainSourceHtml, TakesTheHighlightersBlockWithTheSameText)
    {
        struct Case {
            std::string_view syntax;
            std::string_view text;
        };
        // The texts contain angle brackets, an ampersand, quotes and trailing newlines, where the
        // two ways of building the block could differ in escaping or line ends.
        Case const cases[] = {
            { "SQL", "select a < b, 'x' & \"y\"\nfrom t\n" },
            { "Markdown", "# Title\n\n<b>bold</b> *x*" },
            { "JSON", "{\"a\": [1, 2]}" },
            { "Typst", "#set page(width: 10cm)\n= Heading <label>\n" },
            { "Plain Text", "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.syntax));
            auto const plain = plain_source_html(c.text, c.syntax);
            EXPECT_EQ(plain.find("<span"), std::string::npos);
            EXPECT_EQ(plain, without_spans(expected_highlight(c.text, c.syntax)));
        }
        EXPECT_EQ(plain_source_html("<b>", "SQL"), "<pre>&lt;b&gt;</pre>");
    }

    // The text comes first because it is what most calls vary, while the key itself is filled in
    // the order syntax, theme, text.
    HighlightKey key_of(std::string text, std::string theme = "light", std::string syntax = "SQL")
    {
        return HighlightKey { std::move(syntax), std::move(theme), std::move(text) };
    }

    TEST(HighlightCache, TellsKeysApartAndDropsTheLeastRecentlyUsedPastItsBudget)
    {
        // Each entry weighs its key's three parts, two separators and its HTML: "SQL", "light", 4 and 6 bytes.
        std::size_t const entry = 3 + 5 + 4 + 2 + 6;
        // An entry weighs 20 bytes, so the budget is 60 and three entries fill it exactly.
        HighlightCache cache(3 * entry);
        cache.store(key_of("aaaa"), "html-a");
        cache.store(key_of("bbbb"), "html-b");
        cache.store(key_of("cccc"), "html-c");
        EXPECT_EQ(cache.bytes(), 3 * entry);
        EXPECT_EQ(cache.find(key_of("aaaa", "dark__")), std::nullopt); // another theme
        EXPECT_EQ(cache.find(key_of("aaaa", "light", "JSON")), std::nullopt); // another syntax
        EXPECT_EQ(cache.find(key_of("aaa")), std::nullopt);

        // "aaaa" is used again: "bbbb" is now the oldest and goes for "dddd".
        EXPECT_EQ(cache.find(key_of("aaaa")), "html-a");
        // The fourth entry would bring the total to 80 bytes. The earlier lookups that found
        // nothing did not change the order of use, so dropping "bbbb" alone gets back to 60.
        cache.store(key_of("dddd"), "html-d");
        EXPECT_EQ(cache.size(), 3u);
        EXPECT_EQ(cache.find(key_of("bbbb")), std::nullopt);
        EXPECT_EQ(cache.find(key_of("aaaa")), "html-a");
        EXPECT_EQ(cache.find(key_of("cccc")), "html-c");
        EXPECT_EQ(cache.find(key_of("dddd")), "html-d");

        // Storing a key again replaces its HTML without counting it twice.
        cache.store(key_of("cccc"), "html-C");
        EXPECT_EQ(cache.find(key_of("cccc")), "html-C");
        EXPECT_EQ(cache.size(), 3u);
        EXPECT_EQ(cache.bytes(), 3 * entry);

        // An entry larger than the whole budget stays alone: it is the one just shown.
        cache.store(key_of("eeee"), std::string(4 * entry, 'x'));
        // The new entry weighs 3 + 5 + 4 + 2 + 80 = 94 bytes against a budget of 60, so all the
        // others are dropped and it is still kept.
        EXPECT_EQ(cache.size(), 1u);
        EXPECT_EQ(cache.find(key_of("aaaa")), std::nullopt);
        EXPECT_NE(cache.find(key_of("eeee")), std::nullopt);
    }

    TEST(HighlightInto, StoresTheColoursOfTheThemeAskedAndNothingOfAnother)
    {
        tarn_core::state::VariableLookup const dark = [](std::string_view name) -> std::optional<std::string> {
            if (name == "VELA_WINDOW_THEME")
                return "Dark";
            return std::nullopt;
        };
        // The settings hold while in_dark is alive, here to the end of the test. The lookup is
        // declared before it and so outlives it.
        vela_notebook::cell::RunSettingsScope in_dark(dark);
        auto const theme = current_highlight_theme();
        EXPECT_EQ(theme, vela_notebook::highlight::highlight_theme_name());
        EXPECT_EQ(theme, "base16-ocean.dark");

        // A budget of 1048576 bytes is far more than these entries need, so nothing is dropped for
        // space and the final size of 1 shows that the stale key was not stored.
        HighlightCache cache(1 << 20);
        auto const asked = key_of("select 1 from dark_table", theme);
        auto const html = highlight_into(cache, asked);
        EXPECT_EQ(html, expected_highlight(asked.text, "SQL"));
        EXPECT_EQ(cache.find(asked), html);

        // This key names a theme other than the current one. Colours made now would be dark ones
        // stored under a light key, so the call returns nothing and leaves the cache as it was.
        auto const stale = key_of("select 2 from light_table", "InspiredGitHub");
        EXPECT_EQ(highlight_into(cache, stale), std::nullopt);
        EXPECT_EQ(cache.find(stale), std::nullopt);
        EXPECT_EQ(cache.size(), 1u);
    }

} // namespace
} // namespace vela_engine::view::notebook
