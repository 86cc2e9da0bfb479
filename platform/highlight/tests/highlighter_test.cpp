#include "platform/highlight/highlighter.hpp"

#include "project_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::highlight {
namespace {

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
            auto& styles = theme_name == builtin_theme_names().front() ? first_theme_styles : second_theme_styles;
            for (auto const& test : cases) {
                SCOPED_TRACE(theme_name + " / " + test.syntax);
                auto const* syntax = default_set()->find_by_name(test.syntax);
                ASSERT_NE(syntax, nullptr);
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
                        EXPECT_EQ(pieces.value()[i].text, line.substr(token.begin, token.end - token.begin));
                        EXPECT_EQ(pieces.value()[i].style, theme->style_for(token.scope_list()))
                            << token.scopes->path();
                        styles.push_back(pieces.value()[i].style);
                    }
                }
            }
        }
        // The two themes colour the same tokens differently, so a style kept from one theme would show.
        ASSERT_EQ(first_theme_styles.size(), second_theme_styles.size());
        EXPECT_NE(first_theme_styles, second_theme_styles);
    }

} // namespace
} // namespace platform::highlight
