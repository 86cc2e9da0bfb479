/*
 * Checks the plain text that render_text makes from HTML. A fragment is parsed into a whole
 * document, its body is looked up in the tree, and that single node is rendered, optionally with a
 * callback that leaves nodes out. The expected strings fix the white space exactly, as the spacing
 * between blocks is part of the result.
 */
#include "readable/text.hpp"

#include "readable/html.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vela_notebook::readable;

// Searches depth first and gives the first body in document order, or null if there is none. The
// HTML parser adds html and body elements around a bare fragment, so the short inputs below have
// one too.
GumboNode const* find_body(GumboNode const* node)
{
    if (tag_of(node) == GUMBO_TAG_BODY)
        return node;
    for (auto const* child : children_of(node)) {
        if (auto const* found = find_body(child))
            return found;
    }
    return nullptr;
}

// The nodes are pointers into the parsed tree, so parsed must stay alive until render_text has
// returned its own string. Without a skip argument nothing is left out.
std::string body_text(std::string_view html, SkipNode const& skip = {})
{
    auto const parsed = parse_html(html);
    auto const* body = find_body(parsed->document);
    std::vector<GumboNode const*> const nodes { body };
    return render_text(nodes, skip);
}

TEST(RenderText, LaysOutBlocksAsAReaderSeesThem)
{
    struct Case {
        std::string_view name;
        std::string_view html;
        std::string_view text;
    };
    // Paragraphs and headings are set apart by an empty line, list items and table rows by one
    // line break, and cells by a tab. Runs of white space shrink to one space except in pre, which
    // keeps its indentation. The nested list is not indented and does not disturb the outer count:
    // "d" is still number 3.
    Case const cases[] = {
        { "paragraphs", "<p>  One\n  two </p><p>three<b> four</b></p>", "One two\n\nthree four" },
        { "inline elements keep words apart", "<p>a<em>b</em> <a href='#'>c</a></p>", "ab c" },
        { "line breaks", "<p>first<br>second<br><br>fourth</p>", "first\nsecond\n\nfourth" },
        { "bulleted list", "<p>Before</p><ul><li>one</li><li> two </li></ul>after", "Before\n\n- one\n- two\n\nafter" },
        { "numbered list", "<ol><li>a</li><li>b<ul><li>c</li></ul></li><li>d</li></ol>", "1. a\n2. b\n- c\n3. d" },
        { "preformatted", "<p>x</p><pre>  int a;\n  int b;</pre>", "x\n\n  int a;\n  int b;" },
        { "table", "<table><tr><th>k</th><th>v</th></tr><tr><td>a</td><td>1</td></tr></table>", "k\tv\na\t1" },
        { "headings", "<h2>Title</h2>text", "Title\n\ntext" },
        { "invisible content", "<p>shown<script>no()</script><style>p{}</style><noscript>n</noscript></p>", "shown" },
        { "entities", "<p>a &amp; b &lt;c&gt;</p>", "a & b <c>" },
        // The parser ends the process on these unless their openings are read as text or renamed.
        { "CDATA in a drawing in a table", "<table><svg><desc><![CDATA[<]]>i", "" }, // drawings are not read
        { "CDATA in a formula in a table", "<table><math><mi><![CDATA[a]]>b", "<![CDATA[a]]>b" },
        { "selects in a formula in a table", "<table><math><select><mi><select><tr>", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body_text(c.html), c.text);
    }
}

// A skipped node goes with its whole content. The spaces on both sides of the link then meet and
// must shrink to one, giving "read and this".
TEST(RenderText, LeavesOutWhatTheCallerSkips)
{
    auto const skip_links = [](GumboNode const* node) { return tag_of(node) == GUMBO_TAG_A; };
    EXPECT_EQ(body_text("<p>read <a href='/x'>not this</a> and this</p>", skip_links), "read and this");
}

} // namespace
