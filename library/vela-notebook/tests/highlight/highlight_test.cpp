#include "vela_notebook/highlight/highlight.hpp"

#include "highlight/render.hpp"

#include <platform/highlight/syntax_set.hpp>
#include <platform/highlight/theme.hpp>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vela_notebook::highlight {
namespace {

    using platform::highlight::SyntaxSet;
    using platform::highlight::Theme;

    std::shared_ptr<Theme const> theme(char const* name)
    {
        return std::make_shared<Theme const>(*platform::highlight::builtin_theme(name));
    }

    std::string render(std::string_view text, char const* syntax_name, char const* theme_name)
    {
        auto const& syntax_set = shared_syntax_set();
        auto const* syntax = syntax_set->find_by_name(syntax_name);
        EXPECT_NE(syntax, nullptr) << syntax_name;
        if (syntax == nullptr)
            return {};
        auto html = render_highlighted_html(text, syntax_set, *syntax, theme(theme_name));
        EXPECT_FALSE(html.is_error()) << html.error().message();
        return html.is_error() ? std::string() : html.release_value();
    }

    TEST(RenderHighlightedHtml, WritesStyledSpansPerLine)
    {
        struct Case {
            char const* text;
            char const* syntax;
            char const* theme;
            char const* expected;
        };
        Case const cases[] = {
            { "", "SQL", "InspiredGitHub", "<pre></pre>" },
            // A keyword alone: one span, its line ending inside it.
            { "SELECT\n", "SQL", "InspiredGitHub",
                "<pre><span style=\"font-weight:bold;color:#a71d5d;\">SELECT\n</span></pre>" },
            // Default foregrounds carry no colour; spans never cross lines; a last line may lack its line feed.
            { "a <b>\nc & d", "Plain Text", "InspiredGitHub",
                "<pre><span>a &lt;b&gt;\n</span><span>c &amp; d</span></pre>" },
            // The dark theme colours SQL keywords too, as it does the keywords of other languages.
            { "SELECT\n", "SQL", "base16-ocean.dark", "<pre><span style=\"color:#b48ead;\">SELECT\n</span></pre>" },
            // Whitespace and pieces of the same style join the open span; a new style opens a new one.
            { "-- note\nx = 1\n", "SQL", "InspiredGitHub",
                "<pre><span style=\"font-style:italic;color:#969896;\">-- note\n</span><span>x </span>"
                "<span style=\"font-weight:bold;color:#a71d5d;\">= </span><span "
                "style=\"color:#0086b3;\">1\n</span></pre>" },
            // The words output and input are green whatever the theme says, after their font styles.
            { "output\n", "Plain Text", "base16-ocean.dark",
                "<pre><span style=\"color:#62a35c;\">output\n</span></pre>" },
            { "**input**\n", "Markdown", "InspiredGitHub",
                "<pre><span style=\"font-weight:bold;color:#a71d5d;\">**</span><span "
                "style=\"font-weight:bold;color:#62a35c;\">input</span><span "
                "style=\"font-weight:bold;color:#a71d5d;\">**\n</span></pre>" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(std::string(test.syntax) + " / " + test.theme + ": " + test.text);
            EXPECT_EQ(render(test.text, test.syntax, test.theme), test.expected);
        }
    }

    TEST(RenderHighlightedHtml, PassesTheHighlighterErrorOnWithoutHtml)
    {
        auto const folder = std::filesystem::path(::testing::TempDir()) / "vela-highlight-broken";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "broken.json") << R"json({"scopeName": "source.broken",
        "patterns": [{"match": "a"}, {"begin": "b", "end": "[unclosed"}]})json";
        auto const syntax_set = std::make_shared<SyntaxSet const>(folder,
            std::vector<platform::highlight::SyntaxDefinition> {
                { "Plain Text", "text.plain", "", {} }, { "Broken", "source.broken", "broken", {} } });
        auto const html
            = render_highlighted_html("aaa\nb\n", syntax_set, syntax_set->syntaxes()[1], theme("InspiredGitHub"));
        ASSERT_TRUE(html.is_error());
        EXPECT_NE(html.error().message().find("[unclosed"), std::string_view::npos) << html.error().message();
    }

    TEST(HighlightCode, ChoosesTheSyntaxByNameOrExtension)
    {
        auto const styled = [](tarn_core::Result<std::string> const& html) {
            EXPECT_FALSE(html.is_error());
            return !html.is_error() && html.value().find("style=") != std::string::npos;
        };
        // Names are exact: "sql" is no syntax, so the comment stays plain text. Extensions ignore case.
        EXPECT_FALSE(styled(highlight_code("-- note\n", "sql")));
        EXPECT_TRUE(styled(highlight_code("-- note\n", "SQL")));
        EXPECT_TRUE(styled(highlight_code_by_extension("-- note\n", "SQL")));
        EXPECT_FALSE(styled(highlight_code_by_extension("-- note\n", "unknown")));
        EXPECT_FALSE(styled(highlight_code("-- note\n", "No Such Syntax")));

        std::string const toml = "[table]\nkey = \"value\" # note\n";
        EXPECT_EQ(highlight_code_by_extension(toml, "velad").value(), highlight_code(toml, "TOML").value());
        EXPECT_EQ(highlight_code_by_extension(toml, "vela").value(), highlight_code(toml, "TOML").value());
        std::string const json = "{\"cells\": [1, true]}\n";
        EXPECT_EQ(highlight_code_by_extension(json, "ipynb").value(), highlight_code(json, "JSON").value());
        std::string const typst = "#let x = 1\n";
        EXPECT_EQ(highlight_code_by_extension(typst, "typ").value(), highlight_typst(typst));
        EXPECT_EQ(highlight_code(typst, "Typst").value(), highlight_typst(typst));
    }

    TEST(HighlightCode, GivesTheSameHtmlOnEveryThread)
    {
        std::string const source = "fn main() {\n    let s = \"<text>\"; // note\n}\n";
        auto const expected = highlight_code_by_extension(source, "rs").value();
        std::vector<std::string> results(4);
        {
            std::vector<std::jthread> threads;
            for (auto& result : results)
                threads.emplace_back(
                    [&source, &result] { result = highlight_code_by_extension(source, "rs").value(); });
        }
        for (auto const& result : results)
            EXPECT_EQ(result, expected);
    }

    TEST(HighlightTypst, WritesClassNamedSpans)
    {
        auto const html = highlight_typst("#let x = \"a<b\" // c\n= Title\n");
        EXPECT_TRUE(html.starts_with("<pre><code>")) << html;
        EXPECT_TRUE(html.ends_with("</code></pre>")) << html;
        EXPECT_NE(html.find("<span class=\"typ-key\">#let</span>"), std::string::npos) << html;
        EXPECT_NE(html.find("<span class=\"typ-str\">&quot;a&lt;b&quot;</span>"), std::string::npos) << html;
        EXPECT_NE(html.find("<span class=\"typ-comment\">// c</span>"), std::string::npos) << html;
        EXPECT_NE(html.find("typ-heading"), std::string::npos) << html;
        EXPECT_EQ(html.find("style="), std::string::npos) << html;
    }

    TEST(WindowTheme, OnlyExactlyDarkSelectsTheDarkTheme)
    {
        struct Case {
            char const* value;
            bool dark;
        };
        Case const cases[] = {
            { "Dark", true },
            { "dark", false },
            { "DARK", false },
            { "Dark ", false },
            { "Light", false },
            { "", false },
            { "\xff\xfe", false },
            { nullptr, false },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.value == nullptr ? "unset" : test.value);
            EXPECT_EQ(is_dark_theme_value(test.value), test.dark);
        }
        EXPECT_EQ(theme_name_for(true), "base16-ocean.dark");
        EXPECT_EQ(theme_name_for(false), "InspiredGitHub");
        EXPECT_EQ(highlight_theme_name(), theme_name_for(is_dark_window_theme()));
    }

    TEST(WindowTheme, AChangeWhileRunningReachesTheNextHighlighting)
    {
        // The settings window changes the theme while the application runs; nothing may keep the first answer.
        char const* const before = std::getenv("VELA_WINDOW_THEME");
        std::optional<std::string> const previous = before ? std::optional<std::string>(before) : std::nullopt;
        std::vector<std::string> pages;
        for (char const* value : { "Light", "Dark", "Light" }) {
            SCOPED_TRACE(value);
            setenv("VELA_WINDOW_THEME", value, 1);
            bool const dark = std::string_view(value) == "Dark";
            EXPECT_EQ(is_dark_window_theme(), dark);
            EXPECT_EQ(highlight_theme_name(), theme_name_for(dark));
            auto html = highlight_code("SELECT 1", "SQL");
            ASSERT_FALSE(html.is_error()) << html.error().to_string();
            pages.push_back(html.release_value());
        }
        if (previous)
            setenv("VELA_WINDOW_THEME", previous->c_str(), 1);
        else
            unsetenv("VELA_WINDOW_THEME");
        ASSERT_EQ(pages.size(), 3U);
        EXPECT_NE(pages[0], pages[1]); // the dark theme's colours
        EXPECT_EQ(pages[0], pages[2]); // and back to the light ones
    }

} // namespace
} // namespace vela_notebook::highlight
