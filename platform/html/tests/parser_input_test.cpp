/*
 * Compares the text that without_parser_traps returns with the exact text expected, from an empty
 * input to openings cut off by its end.
 */
#include <platform/html/parser_input.hpp>

#include <gtest/gtest.h>

#include <string_view>

TEST(WithoutParserTraps, WritesTheirOpeningsAsTextOrRenamesThem)
{
    struct Case {
        std::string_view html;
        std::string_view expected;
    };
    // A tag name has to match whole: <selected> and <templates> stay, <select/> changes. It
    // matches in either case and keeps its own, giving <inert-SELECT, while the CDATA opening
    // matches in capitals only. End tags stay as written.
    Case const cases[] = {
        { "", "" },
        { "<p>nothing to change</p><selection><templates>", "<p>nothing to change</p><selection><templates>" },
        { "<svg><![CDATA[a]]></svg>", "<svg>&lt;![CDATA[a]]></svg>" },
        { "<![CDATA[<![CDATA[", "&lt;![CDATA[&lt;![CDATA[" },
        { "<![cdata[ lower case is no section", "<![cdata[ lower case is no section" },
        { "<![CDATA", "<![CDATA" },
        { "<SELECT name=a><option>x</select>", "<inert-SELECT name=a><option>x</select>" },
        { "<template>t</template><frameset/><select\n>", "&lt;template>t</template>&lt;frameset/><inert-select\n>" },
        { "a <select", "a <inert-select" },
        { "<selected><select/><select>", "<selected><inert-select/><inert-select>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(platform::html::without_parser_traps(c.html), c.expected);
    }
}
