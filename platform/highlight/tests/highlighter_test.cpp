/*
 * Runs the same lines through HighlightLines, which returns styled pieces of text, and through
 * LineTokenizer, which returns tokens with their scope stacks, and requires the two to agree piece
 * by token. The expected style is computed afresh for each token by asking the theme about the
 * token's complete scope list, so it serves as the reference for whatever the highlighter reuses.
 * Both objects carry parser state from one line to the next, so they must start from the same
 * syntax and receive identical lines in the same order.
 */
#include "platform/highlight/highlighter.hpp"

#include "project_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::highlight {
namespace {

    // The grammars are loaded on the first call and then shared by the tests here, because the
    // function-local static is initialised once. The returned reference stays valid until static
    // objects are destroyed at program exit.
    std::shared_ptr<SyntaxSet const> const& default_set()
    {
        static auto const set = SyntaxSet::load_defaults(PROJECT_NPM_MODULES_DIR "/tm-grammars/grammars");
        return set;
    }

    // Every piece is styled as the theme styles its token's whole scope path, whichever theme highlights the text
    // and however deep its scopes nest; styles already found for one path are reused for the same path later on.
    TEST(HighlightLines, StylesEachTokenByItsWholeScopePathInEachTheme)
    {
        struct Case {
            char const* syntax;
            std::vector<char const*> lines;
        };
        // In the HTML and Less cases the last line repeats the first, so scope paths come round
        // again after other constructs have been opened and closed. The Markdown fence opens on
        // one line and closes two lines later, which works only if state is carried across lines.
        Case const cases[] = {
            { "HTML",
                { "<div class=\"a\" style=\"color: red\">\n", "<script>let x = [1, {a: `${f(\"s\")}`}];</script>\n",
                    "<style>p > a:hover { margin: 0 auto !important; }</style>\n", "<!-- note --></div>\n",
                    "<div class=\"a\" style=\"color: red\">\n" } },
            { "Less",
                { ".a { .b { &:hover { color: darken(@c, 10%); } } }\n", "@media (min-width: 1px) { .m { a: b } }\n",
                    ".a { .b { &:hover { color: darken(@c, 10%); } } }\n" } },
            { "Markdown", { "# T *i* **b**\n", "```json\n", "{\"k\": [\"v\", 1]}\n", "```\n", "- [x] `c`\n" } },
        };
        std::vector<Style> first_theme_styles;
        std::vector<Style> second_theme_styles;
        for (auto const& theme_name : builtin_theme_names()) {
            auto const theme = std::make_shared<Theme const>(*builtin_theme(theme_name));
            // The first built-in name fills one list and any other name the second. The size
            // comparison after the loops therefore relies on there being exactly two themes.
            auto& styles = theme_name == builtin_theme_names().front() ? first_theme_styles : second_theme_styles;
            for (auto const& test : cases) {
                SCOPED_TRACE(theme_name + " / " + test.syntax);
                auto const* syntax = default_set()->find_by_name(test.syntax);
                ASSERT_NE(syntax, nullptr);
                // A new pair is created for each syntax and theme, so no open scope or remembered
                // style carries over from an earlier case.
                auto highlighter = HighlightLines::create(default_set(), *syntax, theme);
                auto tokenizer = LineTokenizer::create(default_set(), *syntax);
                ASSERT_FALSE(highlighter.is_error() || tokenizer.is_error());
                for (std::string_view const line : test.lines) {
                    SCOPED_TRACE(line);
                    auto pieces = highlighter.value().highlight_line(line);
                    auto tokens = tokenizer.value().tokenize_line(line);
                    ASSERT_FALSE(pieces.is_error() || tokens.is_error());
                    ASSERT_EQ(pieces.value().size(), tokens.value().size());
                    for (std::size_t i = 0; i < tokens.value().size(); ++i) {
                        auto const& token = tokens.value()[i];
                        // Token offsets are a half-open range into the line: in "<div", a token
                        // with begin 1 and end 4 is substr(1, 3), "div".
                        EXPECT_EQ(pieces.value()[i].text, line.substr(token.begin, token.end - token.begin));
                        EXPECT_EQ(pieces.value()[i].style, theme->style_for(token.scope_list()))
                            << token.scopes->path();
                        // The highlighter's own style is recorded rather than the expected one, so
                        // the comparison of themes at the end looks at real output.
                        styles.push_back(pieces.value()[i].style);
                    }
                }
            }
        }
        // The two themes colour the same tokens differently, so a style kept from one theme would show.
        ASSERT_EQ(first_theme_styles.size(), second_theme_styles.size());
        // With equal sizes established, the lists can differ only in the style at some position,
        // and one such position is enough.
        EXPECT_NE(first_theme_styles, second_theme_styles);
    }

    // Less reading C leaves open much of what the braces and brackets open, so its scope stack grows with every
    // few lines, the same few scopes at every depth: each token is still styled as its whole path is.
    TEST(HighlightLines, StylesDeepScopeStacksAsTheirWholePaths)
    {
        std::vector<std::string_view> const source { "typedef struct ring_1 {\n",
            "    uint8_t data[RING_CAPACITY_1];\n", "} ring_1_t;\n",
            "int ring_1_push(ring_1_t *ring, const void *bytes, size_t count)\n", "{\n",
            "    if (count > RING_CAPACITY_1 - ring_1_size(ring)) {\n",
            "        fprintf(stderr, \"%s: no room for %zu bytes\\n\", ring->name, count);\n", "        return -1;\n",
            "    }\n", "    for (size_t i = 0; i < count; ++i) {\n",
            "        ring->data[RING_MASK(ring->head++)] = source[i]; // wraps around\n", "    }\n",
            "    return (int)count;\n", "}\n" };
        auto const* less = default_set()->find_by_name("Less");
        ASSERT_NE(less, nullptr);
        for (auto const& theme_name : builtin_theme_names()) {
            SCOPED_TRACE(theme_name);
            auto const theme = std::make_shared<Theme const>(*builtin_theme(theme_name));
            auto highlighter = HighlightLines::create(default_set(), *less, theme);
            auto tokenizer = LineTokenizer::create(default_set(), *less);
            ASSERT_FALSE(highlighter.is_error() || tokenizer.is_error());
            std::size_t deepest = 0;
            // The 14 source lines are fed 12 times to the same two objects without a reset, 168
            // lines in all, so scopes left open in one round lie beneath those of the next.
            for (int round = 0; round < 12; ++round) {
                for (auto const line : source) {
                    auto pieces = highlighter.value().highlight_line(line);
                    auto tokens = tokenizer.value().tokenize_line(line);
                    ASSERT_FALSE(pieces.is_error() || tokens.is_error());
                    ASSERT_EQ(pieces.value().size(), tokens.value().size());
                    for (std::size_t i = 0; i < tokens.value().size(); ++i) {
                        auto const scopes = tokens.value()[i].scope_list();
                        deepest = std::max(deepest, scopes.size());
                        // Being an ASSERT, this ends the test at the first wrong style instead of
                        // reporting again for later tokens on the same deep stack.
                        ASSERT_EQ(pieces.value()[i].style, theme->style_for(scopes))
                            << tokens.value()[i].scopes->path();
                    }
                }
            }
            // Guards the premise of the test: if the grammar closed its scopes, the style checks
            // could all pass on shallow stacks and prove nothing about deep ones.
            EXPECT_GT(deepest, 150U);
        }
    }

} // namespace
} // namespace platform::highlight
