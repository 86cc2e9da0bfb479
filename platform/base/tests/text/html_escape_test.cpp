/*
 * Checks HTML escaping through each overload and through the appending function, then checks that
 * an owned string needing no change is returned without a copy.
 */
#include <platform/base/text/html_escape.hpp>

#include <gtest/gtest.h>

#include <string>

namespace platform::base::text {
namespace {

    TEST(EscapeHtml, ReplacesTheFiveMarkupCharacters)
    {
        struct Case {
            char const* text;
            char const* expected;
        };
        Case const cases[] = {
            { "", "" },
            { "plain text, 100% safe", "plain text, 100% safe" },
            { "<", "&lt;" },
            { ">", "&gt;" },
            { "&", "&amp;" },
            { "'", "&#39;" },
            { "\"", "&quot;" },
            { "&amp;", "&amp;amp;" }, // an entity is text like any other
            { "<a href=\"x\">Tom & Jerry's</a>", "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;" },
            { "é <ü>", "é &lt;ü&gt;" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.text);
            // The argument types select the three overloads in turn: C string, view and temporary
            // string.
            EXPECT_EQ(escape_html(test.text), test.expected);
            EXPECT_EQ(escape_html(std::string_view(test.text)), test.expected);
            EXPECT_EQ(escape_html(std::string(test.text)), test.expected);
            // Starts with text already present, to show that appending leaves it in place.
            std::string appended = "kept ";
            append_escaped_html(appended, test.text);
            EXPECT_EQ(appended, std::string("kept ") + test.expected);
        }
    }

    TEST(EscapeHtml, ReturnsAnOwnedTextWithoutEscapesUnchanged)
    {
        // 200 characters exceed the inline storage of common string implementations, so the text
        // sits on the heap and a move hands over the same buffer. A copy would have a different
        // address.
        std::string text(200, 'a');
        auto const* buffer = text.data();
        auto const escaped = escape_html(std::move(text));
        EXPECT_EQ(escaped.data(), buffer);
        EXPECT_EQ(escaped, std::string(200, 'a'));
    }

} // namespace
} // namespace platform::base::text
