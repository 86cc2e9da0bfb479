// cmark-gfm as the Markdown renderer uses it: a parser with the "table" and "strikethrough" extensions attached,
// rendered to HTML with the same extensions.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct HtmlDeleter {
    void operator()(char* html) const { std::free(html); }
};

// Empty when an extension is not available, so a missing extension fails the comparison instead of crashing.
std::string render_gfm(std::string_view markdown, int options = CMARK_OPT_DEFAULT)
{
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
    for (char const* name : { "table", "strikethrough" }) {
        cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
        if (!extension || !cmark_parser_attach_syntax_extension(parser.get(), extension))
            return {};
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    std::unique_ptr<char, HtmlDeleter> html(
        cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get())));
    return html ? std::string(html.get()) : std::string();
}

TEST(CmarkGfm, RendersExtensionsToExactHtml)
{
    struct Case {
        std::string_view name;
        std::string_view markdown;
        std::string_view html;
    };
    Case const cases[] = {
        { "table with alignment",
            "| Name | Count |\n"
            "| :--- | ----: |\n"
            "| a \\| b | 1 |\n"
            "| `c` | 22 |\n",
            "<table>\n<thead>\n<tr>\n<th align=\"left\">Name</th>\n<th align=\"right\">Count</th>\n</tr>\n</thead>\n"
            "<tbody>\n<tr>\n<td align=\"left\">a | b</td>\n<td align=\"right\">1</td>\n</tr>\n"
            "<tr>\n<td align=\"left\"><code>c</code></td>\n<td align=\"right\">22</td>\n</tr>\n</tbody>\n</table>\n" },
        { "strikethrough", "Keep ~~this~~ that and ~one~.\n",
            "<p>Keep <del>this</del> that and <del>one</del>.</p>\n" },
        { "plain CommonMark still applies", "# Title\n\n*em* and **strong**\n",
            "<h1>Title</h1>\n<p><em>em</em> and <strong>strong</strong></p>\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_gfm(c.markdown), c.html);
    }
}

TEST(CmarkGfm, EscapesRawHtmlUnlessUnsafe)
{
    // The safe default drops raw HTML so that notebook Markdown cannot inject script into the page.
    EXPECT_EQ(render_gfm("<script>alert(1)</script>\n"), "<!-- raw HTML omitted -->\n");
    EXPECT_EQ(render_gfm("a <b>b</b>\n"), "<p>a <!-- raw HTML omitted -->b<!-- raw HTML omitted --></p>\n");
    EXPECT_EQ(render_gfm("a <b>b</b>\n", CMARK_OPT_UNSAFE), "<p>a <b>b</b></p>\n");
}

} // namespace
