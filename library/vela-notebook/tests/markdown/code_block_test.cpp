/*
 * Pins how fenced code blocks are taken out of a text and turned into cells. The first test
 * compares the whole list that extract_code_block returns, which fixes order, count, language word
 * and code together. The second gives code_block_input a word and a body and checks the kind, the
 * flags and where the text ends up.
 */
#include "markdown/code_block.hpp"

#include "support/print_value.hpp"

#include <vela_notebook/value/conversion.hpp>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using namespace vela_notebook::markdown;

TEST(ExtractCodeBlock, ListsBlocksWithALanguageWord)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<CodeBlock> expected;
    };
    // An opening is three backticks, a word and a line break. With four backticks, a match at byte
    // 0 would meet a backtick where the word belongs, so the block opens at byte 1 and still gives
    // js. Code keeps its last line break.
    Case const cases[] = {
        { "two blocks in order", "a\n```js\nlet x = 1;\n```\nb\n```sql\nselect 1\n```",
            { { "js", "let x = 1;\n" }, { "sql", "select 1\n" } } },
        { "block without a word skipped", "```\nplain\n```\n", {} },
        { "unknown word kept", "```lua\nprint(1)\n```", { { "lua", "print(1)\n" } } },
        { "word must end at the line end", "```js x\ncode\n```", {} },
        { "unclosed block", "```js\ncode", {} },
        { "four backticks open one byte later", "````js\ncode\n````", { { "js", "code\n" } } },
        { "empty code", "```py\n```", { { "py", "" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_code_block(c.text), c.expected);
    }
}

TEST(CodeBlockInput, ChoosesTheCellByLanguageWord)
{
    struct Case {
        std::string_view language;
        CodeBlockCellKind kind;
        std::uint8_t flags;
    };
    Case const cases[] = {
        { "js", CodeBlockCellKind::JavaScript, 0 }, { "javascript", CodeBlockCellKind::JavaScript, 0 },
        { "sql", CodeBlockCellKind::Sql, 0 }, { "typ", CodeBlockCellKind::Typst, 0 },
        { "typst", CodeBlockCellKind::Typst, 0 },
        { "markdown", CodeBlockCellKind::Markdown, CodeBlockCell::folded_flag },
        { "SQL", CodeBlockCellKind::Value, 0 }, // compared exactly
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language);
        auto const cell = code_block_input(c.language, "body\n");
        EXPECT_EQ(cell.kind, c.kind);
        EXPECT_EQ(cell.flags, c.flags);
        // A Value cell carries its text in value, under content, so source is compared for the
        // other kinds only.
        if (c.kind != CodeBlockCellKind::Value) {
            EXPECT_EQ(cell.source, "body\n");
        }
    }

    auto const lua = code_block_input("lua", "print(1)\n");
    EXPECT_EQ(lua.kind, CodeBlockCellKind::Value);
    EXPECT_EQ(lua.value, vela_notebook::value::code_block_value("lua", "print(1)\n"));
    ASSERT_TRUE(lua.value.is_dict());
    EXPECT_EQ(*lua.value.as_dict().find("content"), vela_notebook::value::Value("print(1)\n"));
}
