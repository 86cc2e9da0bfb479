/*
 * Runs sanitize on payloads and on fixed fragments and judges the output in two ways. The output
 * for a payload is parsed again with Gumbo and walked by Inspector, whose list of findings must
 * come back empty; the other tests compare the output text exactly or count pieces of it.
 * Inspector brings names and values into lower case before it compares them with its literals. The
 * application's scheme is state kept outside the calls to sanitize, so the test whose result rests
 * on it sets it first.
 */
#include "hostile_payloads.hpp"

#include <platform/html/sanitize.hpp>
#include <platform/html/url.hpp>

#include <gtest/gtest.h>
#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::html::sanitize;

// Maps the ASCII letters A to Z and nothing else, whatever the locale, so the bytes of a
// multi-byte UTF-8 character come through unchanged.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The URL with what a browser ignores before the scheme taken out, in lower case.
std::string scheme_text(std::string_view url)
{
    std::string out;
    for (char c : url) {
        // Without the cast, a UTF-8 byte such as 0xE6 would be negative where char is signed,
        // count as <= 0x20 and be lost. Blanks go from the whole text, not just its start:
        // "java\tscript:x" becomes "javascript:x", and the style "POSITION : Sticky" becomes
        // "position:sticky", which the checks in inspect_attribute rely on.
        if (static_cast<unsigned char>(c) <= 0x20)
            continue;
        out.push_back(c);
    }
    return lower(out);
}

// Releases the tree with kGumboDefaultOptions, the options gumbo_parse itself uses, so that memory
// goes back through the allocator it came from.
struct DocumentDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Reads the sanitised markup back as a browser would (as the body of a page) and lists everything in it that could
// run script, navigate or load a document, lead a link anywhere but the web, mail or the page itself, or lay an
// element over the page around it: one line per finding, none when the markup is inert.
class Inspector {
public:
    // Findings gather in the member and are not cleared here, so one Inspector serves one piece of
    // markup; the test makes a new one for each payload.
    std::vector<std::string> findings(std::string const& html)
    {
        // The tree points into html for the original text of its tags, so html has to live as long
        // as the tree. The findings are strings of their own and outlast both.
        std::unique_ptr<GumboOutput, DocumentDeleter> const output(gumbo_parse(html.c_str()));
        visit(output->root);
        return m_findings;
    }

private:
    // Walks the tree depth first, so a node's own findings come before those of its children.
    void visit(GumboNode const* node)
    {
        if (node->type == GUMBO_NODE_COMMENT) {
            m_findings.push_back("comment");
            return;
        }
        // Gumbo gives a template a node type of its own but stores it as an element, so both types
        // are read through node->v.element. Text, white space and CDATA nodes have no attributes
        // or children to look at.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            return;
        auto const& element = node->v.element;
        std::string name;
        // Gumbo has no name for a tag outside its list, so that name is cut from the source text:
        // gumbo_tag_from_original_text narrows the piece from the whole tag, brackets and
        // attributes included, to the name. The source keeps its case, hence lower.
        if (element.tag != GUMBO_TAG_UNKNOWN) {
            name = gumbo_normalized_tagname(element.tag);
        } else {
            auto piece = element.original_tag;
            gumbo_tag_from_original_text(&piece);
            name = lower(std::string_view(piece.data, piece.length));
        }
        // Entries must be in lower case, because name is in lower case whichever way it was found;
        // a drawing's foreignObject is therefore listed as "foreignobject".
        constexpr std::string_view forbidden_elements[] = { "script", "iframe", "frame", "frameset", "object", "embed",
            "applet", "meta", "base", "link", "style", "form", "button", "template", "noscript", "animate", "set",
            "animatetransform", "animatemotion", "foreignobject", "handler", "annotation-xml", "maction", "textarea",
            "title", "xmp", "noembed", "noframes", "plaintext", "select", "option" };
        for (auto const forbidden : forbidden_elements) {
            // An SVG or MathML title may stay; the document's head holds the parser's own empty one.
            if (name == forbidden && !(name == "title" && element.tag_namespace != GUMBO_NAMESPACE_HTML))
                m_findings.push_back("element " + name);
        }
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            auto const* attribute = static_cast<GumboAttribute const*>(element.attributes.data[i]);
            inspect_attribute(name, lower(attribute->name), attribute->value);
        }
        // In HTML an input without a type is a text field, so a missing type is a finding just
        // like a wrong one. The value is compared in lower case, so type="CheckBox" passes.
        if (name == "input") {
            auto const* type = gumbo_get_attribute(&element.attributes, "type");
            if (!type || lower(type->value) != "checkbox")
                m_findings.push_back("input that is not a checkbox");
        }
        for (unsigned i = 0; i < element.children.length; ++i)
            visit(static_cast<GumboNode const*>(element.children.data[i]));
    }

    // The checks are independent, and one attribute can give several findings. An a element with
    // href="javascript:x" gives three: the scheme is not allowed, the link leads off the web, and
    // the value contains "javascript".
    void inspect_attribute(std::string const& element, std::string const& name, std::string_view value)
    {
        auto const where = element + " " + name + "=" + std::string(value);
        // The prefix stands in for a list of events: onclick, onload and other names that begin
        // with "on" are reported alike.
        if (name.starts_with("on"))
            m_findings.push_back("handler " + where);
        // Names are compared whole, so "data" is a finding while "data-meta" and
        // "data-footnote-ref" are not.
        constexpr std::string_view forbidden_attributes[] = { "srcdoc", "formaction", "action", "srcset", "http-equiv",
            "is", "attributename", "values", "from", "to", "data", "background", "dynsrc", "lowsrc", "codebase",
            "xmlns", "longdesc", "usemap", "ping", "manifest" };
        for (auto const forbidden : forbidden_attributes) {
            if (name == forbidden)
                m_findings.push_back("attribute " + where);
        }
        constexpr std::string_view url_attributes[] = { "href", "src", "poster", "cite", "xlink:href" };
        bool is_url = false;
        for (auto const url_attribute : url_attributes)
            is_url = is_url || name == url_attribute;
        auto const scheme = scheme_text(value);
        if (is_url) {
            auto const colon = scheme.find(':');
            auto const end = scheme.find_first_of("/?#");
            if (colon != std::string::npos && colon < end) {
                auto const prefix = scheme.substr(0, colon);
                // For a data URL the prefix is just "data", which says nothing about the type, so
                // the longer beginning "data:image/" is looked for in the whole text. It passes in
                // src, in poster and on a drawing's image element, but not in the href of a link.
                bool const allowed = prefix == "http" || prefix == "https" || prefix == "mailto" || prefix == "own"
                    || (scheme.starts_with("data:image/") && (name == "src" || name == "poster" || element == "image"));
                if (!allowed)
                    m_findings.push_back("url " + where);
            }
        }
        // Links are held to a stricter rule than sources. A relative URL or one with the scheme
        // "own" passes the check above, but on an a element it is a finding, and so is an empty
        // href, which has none of the four accepted beginnings.
        bool const is_link = element == "a" && (name == "href" || name == "xlink:href");
        if (is_link && !scheme.starts_with("http:") && !scheme.starts_with("https:") && !scheme.starts_with("mailto:")
            && !scheme.starts_with('#'))
            m_findings.push_back("link off the web " + where);
        // "sticky" is looked for without its property name, so that "position:-webkit-sticky" is
        // found as well.
        if (name == "style"
            && (scheme.find("position:fixed") != std::string::npos || scheme.find("sticky") != std::string::npos))
            m_findings.push_back("element out of its block " + where);
        // Looks at the value of whichever attribute it is given, since style and fill can name
        // something to load just as a URL attribute can. fill="url(#g)" points into the same
        // document and is no finding.
        if (scheme.find("javascript") != std::string::npos || scheme.find("expression(") != std::string::npos
            || (scheme.find("url(") != std::string::npos && scheme.find("url(#") == std::string::npos))
            m_findings.push_back("script or load in " + where);
    }

    std::vector<std::string> m_findings;
};

// Puts a single "x" inside the innermost element, so a caller can tell whether the deepest content
// survived: depth 2 with "<div>" gives "<div><div>x</div></div>", and depth 0 gives "x".
std::string nested(std::string_view open, std::string_view close, std::size_t depth)
{
    std::string html;
    for (std::size_t i = 0; i < depth; ++i)
        html.append(open);
    html.append("x");
    for (std::size_t i = 0; i < depth; ++i)
        html.append(close);
    return html;
}

// Counts matches that do not overlap, because the search resumes behind the last one. The piece
// must not be empty: an empty piece would be found again at the same position and the loop would
// not end.
std::size_t count_of(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    for (auto position = text.find(piece); position != std::string_view::npos;
         position = text.find(piece, position + piece.size()))
        ++count;
    return count;
}

} // namespace

// Each payload's output is read back as a browser reads a page and searched for anything that runs, navigates or
// loads a document. The browser's parse may arrange misnested markup differently from the sanitiser's, so the
// output is judged as the browser reads it.
TEST(Sanitize, LeavesNothingThatRuns)
{
    for (auto const payload : platform::html::testing::hostile_payloads) {
        // This trace and the one for the output are both in scope at the check, so a failure shows
        // the payload next to what became of it.
        SCOPED_TRACE(payload);
        auto const clean = sanitize(payload);
        SCOPED_TRACE(clean);
        // Comparing with an empty vector, rather than asking whether the list is empty, makes a
        // failure print the findings themselves.
        EXPECT_EQ(Inspector().findings(clean), std::vector<std::string>());
    }
}

TEST(Sanitize, KeepsSafeMarkup)
{
    struct Case {
        std::string_view name;
        std::string_view html;
    };
    // Each of these is written back as it came.
    Case const cases[] = {
        { "text and inline markup", "<p>a &lt; b &amp; <em>c</em> <strong>d</strong> <code>e</code></p>" },
        { "table",
            "<table><thead><tr><th align=\"left\">h</th></tr></thead><tbody><tr><td colspan=\"2\">c</td></tr>"
            "</tbody></table>" },
        { "highlighted code block",
            "<pre style=\"background-color:#2b303b;\"><code class=\"language-rust\" data-meta=\"title=x\">"
            "<span style=\"color:#b48ead;font-weight:bold;\">fn</span> <span class=\"hl-name\">main</span>"
            "</code></pre>" },
        { "math",
            "<math display=\"block\"><mrow><msup><mi>x</mi><mn>2</mn></msup><mo stretchy=\"false\">+</mo>"
            "<mfrac linethickness=\"0\"><mi>a</mi><mi>b</mi></mfrac></mrow></math>" },
        { "math error", "<math><merror><mtext style=\"color: rgb(178, 34, 34)\">bad</mtext></merror></math>" },
        { "images over https and data",
            "<img src=\"https://x.test/a.png\" alt=\"a\" /><img src=\"data:image/png;base64,iVBORw0K\" />" },
        { "links",
            "<a href=\"https://x.test/?a=1&amp;b=2\">w</a><a href=\"mailto:a@x.test\">m</a>"
            "<a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref=\"\">1</a>" },
        { "linked drawing",
            "<svg><a href=\"https://x.test/\" target=\"_blank\"><text x=\"1\">w</text></a>"
            "<a xlink:href=\"#page-2\"><rect width=\"1\" /></a><a href=\"mailto:a@x.test\"><circle r=\"1\" "
            "/></a></svg>" },
        { "placed inside its block", "<div style=\"position: absolute; z-index: 3; top: 0\">x</div>" },
        { "task list", "<ul><li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li></ul>" },
        { "details", "<details tabindex=\"0\" open=\"\"><summary>s</summary><p>body</p></details>" },
        { "drawing",
            "<svg viewBox=\"0 0 10 10\" width=\"10\"><defs><linearGradient id=\"g\"><stop offset=\"0\" "
            "stop-color=\"red\" /></linearGradient><linearGradient id=\"h\" gradientTransform=\"matrix(2 0 0 1 0 0)\" "
            "href=\"#g\" xlink:href=\"#g\" /><symbol id=\"s\"><path d=\"M0 0L1 1\" /></symbol></defs>"
            "<g fill=\"url(#g)\" transform=\"matrix(1 0 0 1 0 0)\"><use xlink:href=\"#s\" x=\"1\" />"
            "<image href=\"data:image/png;base64,AA\" width=\"1\" height=\"1\" /></g></svg>" },
        { "line breaks and rules", "a<br />b<hr />" },
        { "pre with a leading empty line", "<pre>\n\nx</pre>" },
    };
    // An HTML parser drops the first line end after <pre>. The row that starts with an empty line
    // therefore needs both line ends in the output; with one, the empty line would be gone at the
    // next reading.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is also the expected output, so a new row must already have the form the
        // sanitiser writes: double quotes around values, " />" on void elements, end tags in place
        // and special characters escaped.
        EXPECT_EQ(sanitize(c.html), c.html);
    }
}

// The output is written from the parsed tree and not cut from the input, so broken markup comes
// out well formed: in the misnested row the i element is closed inside b and opened again around
// "y".
TEST(Sanitize, WritesTheTreeItParsed)
{
    struct Case {
        std::string_view name;
        std::string_view html;
        std::string_view expected;
    };
    // Refused elements fare in two ways: custom-tag and font leave their content behind, script
    // and object take it along. In the UTF-8 row the byte 0xFF becomes the three bytes of U+FFFD.
    // Its literals are split because a hex escape takes in as many hex digits as follow, and
    // "\xffb" would be read as one escape.
    Case const cases[] = {
        { "references resolved and escaped again", "a < b &quot;c&#39; &lt;d&gt;", "a &lt; b &quot;c' &lt;d&gt;" },
        { "quotes in attributes", "<abbr title='say \"hi\" &amp; go'>x</abbr>",
            "<abbr title=\"say &quot;hi&quot; &amp; go\">x</abbr>" },
        { "unclosed elements closed", "<p><b>x<i>y", "<p><b>x<i>y</i></b></p>" },
        { "misnested elements as the parser mends them", "<b><i>x</b>y</i>", "<b><i>x</i></b><i>y</i>" },
        { "unknown elements give way to their content", "<custom-tag a=1><font color=red>x</font></custom-tag>", "x" },
        { "dropped elements take their content", "<script>a</script><object><p>b</p></object>c", "c" },
        { "comments dropped", "a<!-- b -->c<!---->d", "acd" },
        { "unlisted attributes dropped", "<p name=a onclick=x align=center data-id=3 class=k>x</p>",
            "<p class=\"k\">x</p>" },
        { "refused URL drops only its attribute", "<a href=\"javascript:x\" title=t>x</a>", "<a title=\"t\">x</a>" },
        { "data URL only for images", "<a href=\"data:image/png;base64,AA\">x</a><img src=\"data:text/plain,x\" />",
            "<a>x</a><img />" },
        // The parser ends the process on these unless their openings are read as text.
        { "CDATA in a drawing in a table", "<table><svg><desc><![CDATA[<]]>i",
            "<svg><desc>&lt;![CDATA[&lt;]]&gt;i</desc></svg><table></table>" },
        { "CDATA in a formula in a table", "<table><math><mi><![CDATA[a]]>b",
            "<math><mi>&lt;![CDATA[a]]&gt;b</mi></math><table></table>" },
        { "selects in a formula in a table", "<table><math><select><mi><select><tr>",
            "<math /><table><tbody><tr></tr></tbody></table>" },
        { "a formula in a fragment's select",
            "<math><head><mtext><select><select><annotation-xml "
            "encoding=text/html><title>",
            "<math />" },
        { "a line end first in a pre after something dropped", "<pre><script>\nx</script>\ny</pre>", "<pre>\ny</pre>" },
        { "other inputs dropped", "<input type=\"text\" value=\"v\" /><input type=\"CheckBox\" />",
            "<input type=\"CheckBox\" />" },
        { "HTML inside SVG dropped", "<svg><desc>d<b>x</b></desc><rect width=\"1\"></rect></svg>",
            "<svg><desc>d</desc><rect width=\"1\" /></svg>" },
        { "invalid UTF-8 replaced",
            "a\xff"
            "b",
            "a\xef\xbf\xbd"
            "b" },
        { "empty", "", "" },
        // Controls say something with their text; the text stays, the control goes.
        { "button", "<button class=\"b\" onclick=\"x\">Run <b>now</b></button>", "Run <b>now</b>" },
        { "select", "<p>Pick <select name=\"s\"><option>one</option><optgroup label=\"g\"><option>two</select></p>",
            "<p>Pick onetwo</p>" },
        { "textarea", "<textarea rows=\"2\">a <b>bold</b> &amp; c</textarea>", "a &lt;b&gt;bold&lt;/b&gt; &amp; c" },
        { "form", "<form action=\"https://x.test/\"><label>Name <input type=\"text\" /></label></form>", "Name " },
    };
    // When a select goes, nothing is put between its options, hence "onetwo". The content of a
    // textarea is text to the parser, so the <b> in it comes out escaped instead of as an element.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize(c.html), c.expected);
    }
}

// Outputs are shown inside the application's page: no link of theirs leads into the application, and no style
// takes an element out of its block.
TEST(Sanitize, KeepsLinksOnTheWebAndElementsInTheirBlock)
{
    struct Case {
        std::string_view name;
        std::string_view html;
        std::string_view expected;
    };
    // A refused link loses its href but keeps its element, its text and its title. A refused
    // position costs the whole style attribute, so "color: red" goes along with "Sticky". The
    // font-family row has to be kept because the words stand inside a quoted value; the plain text
    // search in Inspector would report it, so that class cannot judge this case.
    Case const cases[] = {
        { "the application's own scheme", "<a href=\"own://app/settings\" title=\"t\">s</a>", "<a title=\"t\">s</a>" },
        { "relative links resolve in the application",
            "<a href=\"notes/b.md\">r</a><a href=\"/settings\">s</a><a href=\"//app/x\">h</a><a href=\"?q\">q</a>"
            "<a href=\"\">e</a>",
            "<a>r</a><a>s</a><a>h</a><a>q</a><a>e</a>" },
        { "a drawing's links", "<svg><a href=\"own://app/settings\"><text>s</text></a><a xlink:href=\"b.svg\" /></svg>",
            "<svg><a><text>s</text></a><a /></svg>" },
        { "fixed", "<div style=\"position:fixed;top:0;left:0;width:100%;height:100%;z-index:2147483647\">x</div>",
            "<div>x</div>" },
        { "sticky in any case and spacing",
            "<div style=\"color: red; POSITION : Sticky\">x</div>"
            "<p style=\"position:-webkit-sticky\">y</p>",
            "<div>x</div><p>y</p>" },
        { "a position only in another declaration's value", "<p style=\"font-family: 'position:fixed'\">x</p>",
            "<p style=\"font-family: 'position:fixed'\">x</p>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize(c.html), c.expected);
    }
}

// A fragment shown from a file loads nothing from other machines; a page read outside the application loads
// nothing the application serves. Data URLs of images stay either way.
TEST(Sanitize, OptionsChooseWhereImagesAndMediaLoadFrom)
{
    platform::html::set_application_scheme("own");
    // Brings together a source with a web scheme, a scheme-relative one, one of the application's,
    // a relative one and a data URL, and spreads them over img, video, source, audio and a
    // drawing's image, so that one string shows what each option takes away.
    constexpr std::string_view html = "<img src=\"https://x.test/a.png\" /><img src=\"//x.test/b.png\" />"
                                      "<img src=\"own://app//home/u/c.png\" /><img src=\"d.png\" />"
                                      "<img src=\"data:image/png;base64,AA\" /><video poster=\"http://x.test/p.png\" "
                                      "src=\"https://x.test/v.mp4\"><source src=\"v.webm\" /></video>"
                                      "<audio src=\"HTTPS://x.test/a.ogg\"></audio>"
                                      "<svg><image href=\"https://x.test/i.png\" /></svg>";
    struct Case {
        std::string_view name;
        platform::html::SanitizeOptions options;
        std::string_view expected;
    };
    // With {} the default options apply, and they let the whole fragment through, so html is its
    // own expected output. In the other rows a refused source takes its attribute and leaves the
    // element: "//x.test/b.png" goes with the remote ones, "d.png" and "v.webm" with the local
    // ones.
    Case const cases[] = {
        { "everything", {}, html },
        { "nothing remote", { .remote_resources = false, .local_resources = true },
            "<img /><img /><img src=\"own://app//home/u/c.png\" /><img src=\"d.png\" />"
            "<img src=\"data:image/png;base64,AA\" /><video><source src=\"v.webm\" /></video><audio></audio>"
            "<svg><image /></svg>" },
        { "nothing local", { .remote_resources = true, .local_resources = false },
            "<img src=\"https://x.test/a.png\" /><img src=\"//x.test/b.png\" /><img /><img />"
            "<img src=\"data:image/png;base64,AA\" /><video poster=\"http://x.test/p.png\" "
            "src=\"https://x.test/v.mp4\"><source /></video><audio src=\"HTTPS://x.test/a.ogg\"></audio>"
            "<svg><image href=\"https://x.test/i.png\" /></svg>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize(html, c.options), c.expected);
    }
}

TEST(Sanitize, BoundsTheNesting)
{
    // Within the kept depth everything stays; below it elements go with their content; a fragment that could nest
    // deeper than the parser is given is shown as text.
    struct Case {
        std::size_t depth;
        // Number of <div> start tags expected as markup in the output; 0 when the fragment is
        // shown as text.
        std::size_t kept_elements;
        bool as_text;
    };
    // The rows hold while max_kept_depth is at least 100 and max_fragment_nesting is at least
    // max_kept_depth + 100. With a smaller max_fragment_nesting the third row would be shown as
    // text instead of being cut.
    Case const cases[] = {
        { 100, 100, false },
        { platform::html::max_kept_depth, platform::html::max_kept_depth, false },
        { platform::html::max_kept_depth + 100, platform::html::max_kept_depth, false },
        { platform::html::max_fragment_nesting + 1, 0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.depth);
        auto const clean = sanitize(nested("<div>", "</div>", c.depth));
        EXPECT_EQ(count_of(clean, "<div>"), c.kept_elements);
        // Shown as text, the fragment keeps each start tag with its brackets escaped, so there are
        // as many as there are levels.
        EXPECT_EQ(count_of(clean, "&lt;div&gt;"), c.as_text ? c.depth : 0);
        // The "x" sits in the innermost div. At max_kept_depth + 100 it goes with the elements
        // below the bound and the count is 0; within the bound, or when the fragment is shown as
        // text, it is there once.
        EXPECT_EQ(count_of(clean, "x"), c.depth > platform::html::max_kept_depth && !c.as_text ? 0 : 1);
    }
}
