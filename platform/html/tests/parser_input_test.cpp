#include <platform/html/parser_input.hpp>

#include <gtest/gtest.h>

#include <string_view>

TEST(WithoutParserTraps, WritesTheirOpeningsAsTextOrRenamesThem)
{
    struct Case {
        std::string_view html;
        std::string_view expected;
    };
    Case const cases[] = {
        { "", "" },
        { "<p>nothing to change</p><selection><templates>", "<p>nothing to change</p><selection><templates>" },
        { "<svg><![CDATA[a]]></svg>", "<svg>&lt;![CDATA[a]]></svg>" },
        { "<![CDATA[<![CDATA[", "&lt;![CDATA[&lt;![CDATA[" },
        { "<![cdata[ lower case is no section", "<![cdata[ lower case is no section" },
        { "<![CDATA", "<![CDATA" },
        { "<SELECT name=a><option>x</select>", "<vela-SELECT name=a><option>x</select>" },
        { "<template>t</template><frameset/><select\n>", "&lt;template>t</template>&lt;frameset/><vela-select\n>" },
        { "a <select", "a <vela-select" },
        { "<selected><select/><select>", "<selected><vela-select/><vela-select>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(platform::html::without_parser_traps(c.html), c.expected);
    }
}
