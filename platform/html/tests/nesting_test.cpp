/*
 * Runs a table of fragments through nests_deeper_than with a limit of two and compares the answers
 * with the expected ones. The rows set markup whose elements really stay open against markup that
 * looks deep but is not, such as closed siblings, void elements, comments and raw text.
 */
#include <gtest/gtest.h>
#include <platform/html/nesting.hpp>
#include <string>
#include <string_view>

using platform::html::nests_deeper_than;

TEST(NestsDeeperThan, CountsOnlyElementsThatStayOpen)
{
    struct Case {
        std::string_view name;
        std::string html;
        bool deeper_than_two;
    };
    // The depth has to exceed the limit, not reach it: <div><p> is two deep and gives false,
    // <div><section><b> is three deep and gives true.
    Case const cases[] = {
        { "two levels", "<div><p>x</p><span>y</span></div>", false },
        { "three levels", "<div><section><b>x</b></section></div>", true },
        { "closed siblings", "<b>1</b><b>2</b><b>3</b><b>4</b>", false },
        { "unclosed elements count", "<b><i><u>x", true },
        { "void and self-closed elements", "<div><br><img src=x><hr/><input><br><br></div>", false },
        { "implicitly closed elements", "<ul><li>a<li>b<li>c<li>d</ul>", false },
        { "markup in comments", "<!-- <div><div><div> --><b>x</b>", false },
        { "markup in raw text", "<style><div><div><div></style><textarea><b><b><b></TEXTAREA>", false },
        { "comments the parser ends early", "<!--><div><div><div>-->", true },
        { "a comment ended by --!>", "<!-- a --!><div><div><div>-->", true },
        { "an unclosed comment", "<!-- <div><div><div>", false },
        { "an unclosed tag", "<div><div><div", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nests_deeper_than(c.html, 2), c.deeper_than_two);
    }
}
