/*
 * Covers how a text becomes a typed cell: detection picks one type or none, the suggestion list
 * offers several, and `from_kind` builds the input for a type already chosen. Tables fix the
 * results for texts that fit more than one type, so a change in the order of the tests can show up
 * as a changed row. The last two tests cover helpers that read base64 or JSON values and look for
 * non-ASCII characters.
 */
#include "vela_notebook/cell/detect.hpp"

#include "support/print_value.hpp"

#include <vela_notebook/cell/cell.hpp>

#include <gtest/gtest.h>

namespace vela_notebook::cell {
namespace {

    TEST(DetectCellType, FollowsTheOrderOfTheTests)
    {
        struct Case {
            std::string_view text;
            std::optional<CellType> type;
        };
        // Several rows fit more than one pattern: `a = 1` alone is a schema, yet with `let` in
        // front it is JavaScript and inside a `SELECT` it is SQL. Values are judged loosely, as a
        // lone quote counts, but a number must be complete: `-1.5e3` is and `1e` is not. A second
        // line stops the call from being a command, and a heading with one `#` stays undecided
        // where two give Markdown.
        Case const cases[] = {
            { "chart(1, 2)", CellType::Command },
            { "  chart(1, 2)  ", CellType::Command },
            { "chart(1, 2)\nsecond line", std::nullopt },
            { "web: https://example.com", CellType::Web },
            { "https://example.com/a", CellType::Web },
            { "file: notes.csv", CellType::File },
            { "/", CellType::File },
            { "/no/such/path/here", std::nullopt },
            { "a = 1", CellType::Schema },
            { "let a = 1", CellType::JavaScript },
            { "SELECT * FROM t WHERE a = 1", CellType::Sql },
            { "select 1", CellType::Sql },
            { "SELECT", std::nullopt },
            { "true", CellType::Value },
            { "null", CellType::Value },
            { "[1]", CellType::Value },
            { "{}", CellType::Value },
            { "\"word\"", CellType::Value },
            { "\"", CellType::Value },
            { "42", CellType::Value },
            { "-1.5e3", CellType::Value },
            { "NaN", CellType::Value },
            { "inf", CellType::Value },
            { "1e", std::nullopt },
            { "## Heading", CellType::Markdown },
            { "- item", CellType::Markdown },
            { "> quote", CellType::Markdown },
            { "# title", std::nullopt },
            { "= Title", CellType::Typst },
            { "#set page(width: 10cm)", CellType::Typst },
            { "const x = 1;\nx", CellType::JavaScript },
            { "20!", CellType::Vela },
            { "7!!", CellType::Vela },
            { "vela: 3!", CellType::Vela },
            { "chat: hello", CellType::Chat },
            { "你好", CellType::Chat },
            { "你好\nplain last line", std::nullopt },
            { "", std::nullopt },
            { "just words", std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(detect_cell_type(c.text), c.type);
        }
    }

    TEST(SuggestCellTypes, KeepsTheMenuOrder)
    {
        using T = CellType;
        struct Case {
            std::string_view text;
            std::vector<CellType> types;
        };
        // The rows share a frame: automatic, chat and Markdown first, Vela and raw last, with the
        // types that fit the text in between. `= T` followed by `let x = 1` fits two and gets
        // both, while an empty text gets Typst, SQL and JavaScript.
        Case const cases[] = {
            { "", { T::Auto, T::Chat, T::Markdown, T::Typst, T::Sql, T::JavaScript, T::Vela, T::Raw } },
            { "chart(1)", { T::Auto, T::Chat, T::Markdown, T::Command, T::Vela, T::Raw } },
            { "https://a.b", { T::Auto, T::Chat, T::Markdown, T::Web, T::Vela, T::Raw } },
            { "a = 1", { T::Auto, T::Chat, T::Markdown, T::Schema, T::Vela, T::Raw } },
            { "[1]", { T::Auto, T::Chat, T::Markdown, T::Value, T::Vela, T::Raw } },
            { "select 1", { T::Auto, T::Chat, T::Markdown, T::Sql, T::Vela, T::Raw } },
            { "= T\nlet x = 1", { T::Auto, T::Chat, T::Markdown, T::Typst, T::JavaScript, T::Vela, T::Raw } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(suggest_cell_types(c.text), c.types);
        }
    }

    TEST(CellFromSource, BuildsTheInputOfTheDetectedKind)
    {
        // The `web:` prefix is stripped and marks the input as a query; a bare address is not one.
        auto const web = CellInput::from_kind(CellType::Web, "web: https://example.com");
        ASSERT_NE(web.input.get_if<WebInput>(), nullptr);
        EXPECT_TRUE(web.input.get_if<WebInput>()->is_query);
        EXPECT_EQ(web.input.get_if<WebInput>()->text, "https://example.com");
        EXPECT_FALSE(CellInput::from_kind(CellType::Web, "https://example.com").input.get_if<WebInput>()->is_query);

        auto const chat = CellInput::from_kind(CellType::Chat, "chat: word");
        EXPECT_EQ(chat.input.get_if<ChatInput>()->prompt, "word");
        // A Python cell is held as a chat input with its code as the prompt.
        auto const python = CellInput::from_kind(CellType::Python, "print(1)");
        EXPECT_EQ(python.input.get_if<ChatInput>()->prompt, "print(1)");

        // Spaces after the prefix are trimmed away, so the path is empty rather than blank.
        auto const file = CellInput::from_kind(CellType::File, "file:   ");
        EXPECT_EQ(file.input.get_if<FileInput>()->path, "");
        EXPECT_TRUE(file.input.get_if<FileInput>()->resolve);
    }

    TEST(Base64DecodeValue, ReadsValueLikeTextsAsJson)
    {
        using value::Value;
        struct Case {
            std::string_view text;
            std::optional<Value> value;
        };
        // `true` is also four valid base64 characters, so its row shows that the JSON reading
        // wins.
        Case const cases[] = {
            { "true", Value(true) },
            { "[1, 2]", Value(value::List { 1, 2 }) },
            { "aGVsbG8=", Value(value::Bytes(std::string_view("hello"))) },
            { "not json", std::nullopt },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            auto const input = base64_decode_value(std::string(c.text));
            // The text is kept even when it yields no value.
            EXPECT_EQ(input.text, c.text);
            EXPECT_EQ(input.value, c.value);
        }
    }

    TEST(LastLineHasNonAscii, LooksOnlyAtTheLastLine)
    {
        EXPECT_TRUE(last_line_has_non_ascii("a\nb é"));
        EXPECT_FALSE(last_line_has_non_ascii("é\nb"));
        EXPECT_FALSE(last_line_has_non_ascii(""));
    }

} // namespace
} // namespace vela_notebook::cell
