#include "platform/reactive/host_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform::reactive {
namespace {

TEST(HostTextTest, EscapesMarkupCharacters)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    static constexpr Case cases[] = {
        { "plain title", "plain title" },
        { "<script>", "&lt;script&gt;" },
        { "a & b", "a &amp; b" },
        { "say \"hi\"", "say &quot;hi&quot;" },
        { "it's", "it's" },
        { "&amp;", "&amp;amp;" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(escape_html(c.text), c.expected);
    }
}

TEST(HostTextTest, TokenIsThirtyTwoHexDigitsAndFreshEachTime)
{
    std::string const first = random_token();
    ASSERT_EQ(first.size(), 32U);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(random_token(), first);
}

} // namespace
} // namespace platform::reactive
