/*
 * Compares the plain text that fragment_text draws from a fragment with the text expected, and
 * checks that it gives no value for a fragment nested too deeply. The result is an optional, which
 * keeps "nothing to read" apart from "not read": a blank fragment gives an empty string, not a
 * missing one.
 */
#include "platform/html/text.hpp"

#include "platform/html/sanitize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform::html {
namespace {

    TEST(FragmentText, GivesTheTextAReaderSees)
    {
        struct Case {
            std::string_view name;
            std::string_view html;
            std::string_view text;
        };
        // A block ends its line, so "<p>" text closes with "\n" while the bare "a<br>b" gives
        // "a\nb" without one. Cells of a row are set apart by a blank and the row ends the line:
        // "a b\n". Outside pre, a run of blanks shrinks to one.
        Case const cases[] = {
            { "inline markup", "<p>one <b>two</b>  three</p>", "one two three\n" },
            { "blocks on their own lines", "<h1>Title</h1><p>a</p><ul><li>x</li><li>y</li></ul>", "Title\na\nx\ny\n" },
            { "line break", "a<br>b", "a\nb" },
            { "preformatted keeps its blanks", "<pre>a  b\n  c</pre>", "a  b\n  c\n" },
            { "entities decoded", "1 &lt; 2 &amp;&amp; &quot;x&quot;", "1 < 2 && \"x\"" },
            { "scripts and styles say nothing", "<style>p{}</style><script>alert(1)</script>ok", "ok" },
            { "only white space", " \n\t ", "" },
            { "progress bar", "<progress></progress>", "" },
            { "table cells apart", "<table><tr><td>a</td><td>b</td></tr></table>", "a b\n" },
            { "table rows on their own lines", "<table><tr><td>a</td></tr><tr><td>b</td></tr></table>", "a\nb\n" },
            { "page landmarks on their own lines", "<nav>menu</nav><main>story</main>after", "menu\nstory\nafter" },
            { "figures, captions and descriptions on their own lines",
                "<figure>img<figcaption>cap</figcaption></figure><dl><dt>term</dt><dd>says</dd></dl>",
                "img\ncap\nterm\nsays\n" },
            { "multi-byte text", "<span>\xe6\xbc\xa2\xe5\xad\x97</span>", "\xe6\xbc\xa2\xe5\xad\x97" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const text = fragment_text(c.html);
            // ASSERT leaves the test here when there is no value; reading *text would then be
            // undefined.
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.text);
        }
    }

    TEST(FragmentText, RefusesAFragmentTooDeepToParse)
    {
        std::string deep;
        // With <= the loop opens max_fragment_nesting + 1 elements, one more than the limit.
        for (std::size_t level = 0; level <= max_fragment_nesting; ++level)
            deep.append("<div>");
        EXPECT_FALSE(fragment_text(deep).has_value());
        // Shows that the refusal comes from the depth, as a shallow fragment is still read.
        EXPECT_TRUE(fragment_text("<div><div>x</div></div>").has_value());
    }

} // namespace
} // namespace platform::html
