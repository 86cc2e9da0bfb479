/*
 * Compares the complete HTML string produced for short snippets with the exact expected markup,
 * then checks the colour notation by itself. Each snippet goes through a syntax looked up by name
 * and a built-in theme, so a change in a grammar, a theme colour, escaping or span merging shows
 * up as a mismatch.
 */
#include "platform/highlight/html.hpp"

#include "project_paths.hpp"

#include <gtest/gtest.h>

namespace platform::highlight {
namespace {

    // Loaded once, on first use, and shared by later calls.
    std::shared_ptr<SyntaxSet const> const& default_set()
    {
        static auto const set = SyntaxSet::load_defaults(PROJECT_NPM_MODULES_DIR "/tm-grammars/grammars");
        return set;
    }

    TEST(HighlightedHtml, WrapsStyledSpansInABlockOfTheThemeColours)
    {
        struct Case {
            char const* syntax;
            char const* theme;
            char const* code;
            char const* expected;
        };
        // The pre element carries the theme's background and default text colour, and it is
        // written even for empty code. Newlines come through as they are, and none is added when
        // the code ends without one, as in the SQL case. Markup characters are escaped inside and
        // outside spans: "<a>" becomes &lt;a&gt;.
        Case const cases[] = {
            { "Rust", "base16-ocean.dark", "", "<pre style=\"background-color:#2b303b;color:#c0c5ce;\"></pre>" },
            // Default-coloured text (the string's quotes here) has no span; equal styles share one.
            { "Rust", "base16-ocean.dark", "let x = \"<a>\";\n// b\n",
                "<pre style=\"background-color:#2b303b;color:#c0c5ce;\"><span style=\"color:#b48ead;\">let</span> "
                "<span style=\"color:#bf616a;\">x</span> = &quot;<span "
                "style=\"color:#a3be8c;\">&lt;a&gt;</span>&quot;;\n"
                "<span style=\"color:#65737e;\">// b</span>\n</pre>" },
            { "Plain Text", "base16-ocean.dark", "a\nb\n",
                "<pre style=\"background-color:#2b303b;color:#c0c5ce;\">a\nb\n</pre>" },
            { "Plain Text", "InspiredGitHub", "a & b",
                "<pre style=\"background-color:#ffffff;color:#323232;\">a &amp; b</pre>" },
            { "SQL", "InspiredGitHub", "-- c",
                "<pre style=\"background-color:#ffffff;color:#323232;\"><span "
                "style=\"color:#969896;font-style:italic;\">-- c</span></pre>" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(std::string(test.syntax) + " / " + test.theme + ": " + test.code);
            auto const* syntax = default_set()->find_by_name(test.syntax);
            ASSERT_NE(syntax, nullptr);
            auto html = highlighted_html(
                test.code, default_set(), *syntax, std::make_shared<Theme const>(*builtin_theme(test.theme)));
            ASSERT_FALSE(html.is_error()) << html.error().message;
            EXPECT_EQ(html.value(), test.expected);
        }
    }

    TEST(HighlightedHtml, WritesTranslucentColoursWithAlpha)
    {
        // Each channel takes two hex digits, so 0x00 is written "00". Full opacity, 255, adds
        // nothing, while 0x80 adds "80" as a fourth pair.
        EXPECT_EQ(css_color({ 0x12, 0xab, 0x00, 255 }), "#12ab00");
        EXPECT_EQ(css_color({ 0x12, 0xab, 0x00, 0x80 }), "#12ab0080");
    }

} // namespace
} // namespace platform::highlight
