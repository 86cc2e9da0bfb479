/*
 * Checks the HTML that markdown_to_html makes from Markdown, mostly by exact comparison, and that
 * colour_fenced_code can add colours to it later. Most tests go through the render helper, which
 * turns an error into a test failure; those that expect errors, use threads or watch the loading
 * of the parser call the renderer directly. The trust argument decides whether raw HTML passes as
 * written or is sanitised, and the colour argument whether fenced code gets spans. One test runs
 * in a process of its own, because the parser's libraries stay unloaded only until something
 * renders.
 */
#include <vela_notebook/markdown/render.hpp>

#include <cmark-gfm_version.h>
#include <gtest/gtest.h>
#include <test_support/library_loaded.hpp>
#include <test_support/nesting_bomb.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace vela_notebook::markdown;

namespace {

// The defaults are trusted HTML and highlighted code, so a test about sanitising or plain code
// must say so. Callers get a plain string and can compare it directly.
std::string render(
    std::string_view markdown, HtmlTrust trust = HtmlTrust::Trusted, CodeColours code = CodeColours::Highlighted)
{
    auto html = markdown_to_html(markdown, trust, code);
    if (html.is_error()) {
        // A fatal assertion returns without a value, which a function that gives a string cannot
        // do. The failure is recorded here and the test goes on with an empty string.
        ADD_FAILURE() << "render failed: " << html.error().to_string();
        return {};
    }
    return html.release_value();
}

// The views point at string literals, which live as long as the program. Texts built at run time
// need a struct that owns them, as the nesting test has.
struct Case {
    std::string_view name;
    std::string_view markdown;
    std::string_view html;
};

} // namespace

TEST(MarkdownToHtml, RendersEachOptionToExactHtml)
{
    // Several rows fix choices that differ from plain CommonMark: a line of equals signs does not
    // make a heading, double underscores underline, link titles are left out, and a script tag is
    // escaped even in trusted text. A refused link leaves its words and loses its anchor, while a
    // refused image stays with an empty source. The relative link "/rel" is refused here although
    // is_allowed_url accepts such a path, so the two rules must not be taken for one.
    Case const cases[] = {
        { "table with per-column alignment", "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n",
            "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"center\">b</th>\n<th "
            "align=\"right\">c</th>\n"
            "</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"center\">2</td>\n"
            "<td align=\"right\">3</td>\n</tr>\n</tbody>\n</table>\n" },
        { "task list of disabled checkboxes without classes", "- [ ] open\n- [x] done\n",
            "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> open</li>\n"
            "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n" },
        { "footnotes collected in a section at the end", "Text[^1].\n\n[^1]: The note.\n",
            "<p>Text<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref>1</a></sup>.</p>\n"
            "<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-1\">\n<p>The note. <a href=\"#fnref-1\" "
            "class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">↩</a></p>\n</li>\n</ol>\n"
            "</section>\n" },
        { "inline formula", "Area $\\pi r^2$ here\n",
            "<p>Area <math><mrow><mi>π</mi><msup><mi>r</mi><mn class=\"tml-sml-pad\">2</mn></msup></mrow></math> "
            "here</p>\n" },
        { "display formula as its own block", "$$\\frac{a}{b}$$\n",
            "<math display=\"block\" class=\"tml-display\" style=\"display:block "
            "math;\"><mfrac><mi>a</mi><mi>b</mi></mfrac>"
            "</math>\n" },
        { "LaTeX is not read as Markdown", "$a_1 * b_2 * c$\n",
            "<p><math><mrow><msub><mi>a</mi><mn>1</mn></msub><mo>∗</mo><msub><mi>b</mi><mn>2</mn></msub><mo>∗</mo>"
            "<mi>c</mi></mrow></math></p>\n" },
        { "two prices are no formula", "costs $5 and $6\n", "<p>costs $5 and $6</p>\n" },
        { "dollar signs in code stay literal", "`$x$`\n", "<p><code>$x$</code></p>\n" },
        { "front matter hidden", "---\ntitle: x\n---\n# Head\n", "<h1>Head</h1>\n" },
        { "setext title stays a paragraph", "Title\n=====\n", "<p>Title\n=====</p>\n" },
        { "setext dashes are a paragraph and a rule", "Next\n---\n", "<p>Next</p>\n<hr />\n" },
        { "an ATX heading is kept", "## Two\n", "<h2>Two</h2>\n" },
        { "empty link stays literal", "[](u) and [t](http://a.b \"title\")\n",
            "<p>[](u) and <a href=\"http://a.b\">t</a></p>\n" },
        { "script tag escaped, div kept", "<script>alert(1)</script>\n\n<div class=\"x\">kept</div>\n",
            "&lt;script>alert(1)&lt;/script>\n<div class=\"x\">kept</div>\n" },
        { "underline, no strikethrough, emoji, bare address",
            "__under__ and **bold** ~~no~~ :tada: :nope: www.example.com\n",
            "<p><u>under</u> and <strong>bold</strong> ~~no~~ 🎉 :nope: "
            "<a href=\"http://www.example.com\">www.example.com</a></p>\n" },
        { "description list", "Term\n: Details one\n: Details two\n",
            "<dl>\n<dt>\nTerm\n</dt>\n<dd>\nDetails one\n</dd>\n<dd>\nDetails two\n</dd>\n</dl>\n" },
        { "multi-line block quote", ">>>\nquoted\nlines\n>>>\n",
            "<blockquote>\n<p>quoted\nlines</p>\n</blockquote>\n" },
        { "soft line end kept as a line end, quotes not curled", "\"a\"\nb -- c...\n",
            "<p>&quot;a&quot;\nb -- c...</p>\n" },
        { "link destinations: only safe schemes keep their anchor",
            "[x](javascript:alert(1)) [v](VBScript:x) [d](data:text/html,x) [m](mailto:a@b) [r](/rel) [f](#frag)\n",
            "<p>x v d <a href=\"mailto:a@b\">m</a> r <a href=\"#frag\">f</a></p>\n" },
        { "images may use data URLs but not script", "![i](data:image/png;base64,AA) ![j](javascript:x)\n",
            "<p><img src=\"data:image/png;base64,AA\" alt=\"i\" /> <img src=\"\" alt=\"j\" /></p>\n" },
        { "destination escaped for the attribute", "[q](http://a.b/?x=\"1\"&y=<2>)\n",
            "<p><a href=\"http://a.b/?x=%221%22&amp;y=%3C2%3E\">q</a></p>\n" },
        { "setext underline inside a quote", "> Title\n> ===\n", "<blockquote>\n<p>Title\n===</p>\n</blockquote>\n" },
        { "description with a details paragraph", "Term\n\n: Details\n",
            "<dl>\n<dt>\nTerm\n</dt>\n<dd>\n<p>Details</p>\n</dd>\n</dl>\n" },
        { "dollar signs in a destination are no formula", "[l](https://x.com/$a$b)\n",
            "<p><a href=\"https://x.com/$a$b\">l</a></p>\n" },
        { "addresses inside brackets are links too", "[https://x.com] [www.y.org/a]. [ftp://z] [a https://w.com]\n",
            "<p>[<a href=\"https://x.com\">https://x.com</a>] [<a href=\"http://www.y.org/a\">www.y.org/a</a>]. "
            "[ftp://z] "
            "[a <a href=\"https://w.com\">https://w.com</a>]</p>\n" },
        { "empty text", "", "" },
    };
    // The trace adds the row's name to each failure in the loop body, also to one reported inside
    // render.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.markdown), c.html);
    }
}

// Bracketed addresses and description lists come from texts found once, unless an earlier pass put texts in, freed
// them or moved them into a paragraph (a setext underline written back, an empty link written back, a refused link
// unwrapped, formulas): each of those beside an address in brackets and a term.
TEST(MarkdownToHtml, LoadsTheParserAtTheFirstRenderAndRendersWithItsExtensions)
{
    // In a process of its own, started afresh (the other tests render in this one): the test does not link the
    // parser's libraries, as the programs do not, and most starts render no Markdown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The version string comes from a header alone, so asking for it does not link the libraries.
    // Either library counts as loaded, so a start that pulls in just one of them already fails the
    // first check.
    auto const loaded = [] {
        return test_support::library_loaded("libcmark-gfm-extensions.so." CMARK_GFM_VERSION_STRING)
            || test_support::library_loaded("libcmark-gfm.so." CMARK_GFM_VERSION_STRING);
    };
    // Runs in the child process and tells the outcome by its exit code: 1 when the parser was
    // there too early, 2 when the render failed or loaded nothing, 3 when the extensions did not
    // take part, 0 when all is well.
    auto const check = [&] {
        // Has to come before the render below, since afterwards the libraries are loaded in either
        // case and the question can no longer be answered.
        if (loaded()) {
            std::fputs("the parser was loaded before the first render\n", stderr);
            // _Exit ends the process at once, without destructors or exit handlers. The message is
            // out by then because stderr is not buffered.
            std::_Exit(1);
        }
        // The table and the bare address are both GitHub extensions of Markdown. With the core
        // parser alone they would come out as paragraph text.
        auto const html = markdown_to_html("| a |\n|---|\n| www.example.com |\n", HtmlTrust::Trusted);
        // The error is tested first, and this branch ends the process, so the calls of value()
        // further down meet a result that holds HTML.
        if (html.is_error() || !loaded()) {
            std::fputs("the first render did not load the parser\n", stderr);
            std::_Exit(2);
        }
        // The table and the autolink come from the extensions' library.
        if (html.value().find("<table>") == std::string::npos
            || html.value().find("<a href=\"http://www.example.com\">") == std::string::npos) {
            std::fprintf(stderr, "rendered without the extensions: %s\n", html.value().c_str());
            std::_Exit(3);
        }
        std::_Exit(0);
    };
    // In the threadsafe style the child starts the test program anew and runs this test from its
    // beginning up to this statement. Nothing above it may render, or the child would find the
    // parser loaded.
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST(MarkdownToHtml, FindsBracketedAddressesAndTermsAfterEveryEarlierPass)
{
    // In the row with the refused link the colon that starts the details stands inside the link
    // text. Only when the link is unwrapped does the paragraph read "Term", then ": Details", so
    // the search for description lists must work on the texts as they are after that step. The row
    // with the emphasis checks that a term may consist of several nodes and keeps them, the
    // address in it still becoming a link.
    Case const cases[] = {
        { "address and term alone", "[see https://a.b]\n\nTerm\n: Details\n",
            "<p>[see <a href=\"https://a.b\">https://a.b</a>]</p>\n"
            "<dl>\n<dt>\nTerm\n</dt>\n<dd>\nDetails\n</dd>\n</dl>\n" },
        { "after a setext underline", "Title\n===\n\n[see https://a.b]\n\nTerm\n: Details\n",
            "<p>Title\n===</p>\n<p>[see <a href=\"https://a.b\">https://a.b</a>]</p>\n"
            "<dl>\n<dt>\nTerm\n</dt>\n<dd>\nDetails\n</dd>\n</dl>\n" },
        { "after an empty link", "[](u) [see https://a.b]\n\nTerm\n: Details\n",
            "<p>[](u) [see <a href=\"https://a.b\">https://a.b</a>]</p>\n"
            "<dl>\n<dt>\nTerm\n</dt>\n<dd>\nDetails\n</dd>\n</dl>\n" },
        { "details that were the text of a refused link", "Term\n[: Details](javascript:x)\n",
            "<dl>\n<dt>\nTerm\n</dt>\n<dd>\nDetails\n</dd>\n</dl>\n" },
        { "beside a formula", "[see https://a.b] $x$\n\nTerm\n: Details\n",
            "<p>[see <a href=\"https://a.b\">https://a.b</a>] <math><mi>x</mi></math></p>\n"
            "<dl>\n<dt>\nTerm\n</dt>\n<dd>\nDetails\n</dd>\n</dl>\n" },
        { "a term holding an emphasis and an address", "[*see* https://a.b] and a line\n: Details\n",
            "<dl>\n<dt>\n[<em>see</em> <a href=\"https://a.b\">https://a.b</a>] and a line\n</dt>\n"
            "<dd>\nDetails\n</dd>\n</dl>\n" },
        { "a colon later in a line starts no details", "Term\nand: more\n", "<p>Term\nand: more</p>\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.markdown), c.html);
    }
}

// Texts and buffers of every size, from a few bytes to far past the small blocks of the render's allocator, come
// back whole, in many nodes and in one.
TEST(MarkdownToHtml, KeepsTextsOfEverySizeWhole)
{
    // The lengths lie close around 16 and 512 and then go far beyond, so that an error by one at
    // such a border shows as a lost or changed letter.
    for (std::size_t const length : { 1, 15, 16, 17, 500, 513, 4096, 70000 }) {
        SCOPED_TRACE(length);
        // Parentheses are needed here: in braces the two values would be taken as a list of
        // characters.
        std::string word(length, 'w');
        EXPECT_EQ(render(word), "<p>" + word + "</p>\n");
        EXPECT_EQ(render("```\n" + word + "\n```\n"), "<pre><code>" + word + "\n</code></pre>\n");
        std::string items;
        std::string expected = "<ul>\n";
        // Makes as many items as it takes to pass 2000 letters in total. Length 1 gives 2001
        // items, length 513 gives 3 + 1 = 4, and from 4096 on there is one item, so short texts
        // are tested in many nodes and long ones in few.
        for (std::size_t index = 0; index < 2000 / length + 1; ++index) {
            items += "- *" + word + "*\n";
            expected += "<li><em>" + word + "</em></li>\n";
        }
        EXPECT_EQ(render(items), expected + "</ul>\n");
    }
}

TEST(MarkdownToHtml, HighlightsFencedCodeWithLanguageAndMeta)
{
    // The first word after the fence is the language, and the rest goes into data-meta with its
    // quotes escaped. Only the start, the end and one word are compared, so the test does not
    // depend on how the highlighter divides the code. The start reaches into the first span, which
    // shows that colouring took place.
    auto const html = render("```rust title=\"x\"\nfn main() {}\n```\n");
    EXPECT_TRUE(html.starts_with("<pre><code class=\"language-rust\" data-meta=\"title=&quot;x&quot;\"><span")) << html;
    EXPECT_TRUE(html.ends_with("</code></pre>\n")) << html;
    EXPECT_NE(html.find("main"), std::string::npos);

    // Without a language the block is plain escaped code.
    EXPECT_EQ(render("```\n<b>$x$</b>\n```\n"), "<pre><code>&lt;b&gt;$x$&lt;/b&gt;\n</code></pre>\n");
}

// Plain code is what a first paint shows until the coloured HTML is made: the same elements and text, no spans.
TEST(MarkdownToHtml, PlainCodeKeepsTheHighlightedBlocksElementsAndText)
{
    // Matches opening and closing span tags, so replacing the matches with nothing leaves the
    // other elements and the text.
    static std::regex const span("</?span[^>]*>");
    for (auto const markdown :
        { std::string_view("```rust title=\"x\"\nfn main() { let a = 1 < 2; }\n```\n"),
            std::string_view("Some *text*.\n\n```sql\nselect '<b>' from t;\n```\n\n- ```js\n  let x = 1;\n  ```\n") }) {
        SCOPED_TRACE(markdown);
        // Both renders are of untrusted text, so the test also shows that the colour spans remain
        // when raw HTML is being sanitised.
        auto const plain = render(markdown, HtmlTrust::Untrusted, CodeColours::Plain);
        auto const coloured = render(markdown, HtmlTrust::Untrusted);
        EXPECT_EQ(plain.find("<span"), std::string::npos) << plain;
        // Without this check the comparison below would also hold if nothing had been coloured at
        // all.
        EXPECT_NE(coloured.find("<span"), std::string::npos) << coloured;
        EXPECT_EQ(std::regex_replace(coloured, span, ""), plain);
    }
    EXPECT_EQ(render("```html\n<b>x</b>\n```\n", HtmlTrust::Trusted, CodeColours::Plain),
        "<pre><code class=\"language-html\">&lt;b&gt;x&lt;/b&gt;\n</code></pre>\n");
}

// Colouring the plain blocks later, even blocks coloured before, gives what rendering them coloured gives; everything
// around them stays as it was.
TEST(ColourFencedCode, ColoursPlainBlocksAsTheRendererWould)
{
    // The code samples hold "<", "&" and quotes, which are escaped in the plain HTML, and one
    // starts with an empty line. Equality with the coloured render shows that none of this is lost
    // or escaped twice. The last sample has two blocks with text between them, so colouring must
    // go on after the first block and leave the paragraph alone.
    for (auto const markdown : { std::string_view("```rust title=\"x\"\nfn main() { let a = 1 < 2 && b; }\n```\n"),
             std::string_view(
                 "Some *text*.\n\n```sql\n\nselect '<b>' from t;\n```\n\n- ```js\n  let x = \"&\";\n  ```\n"),
             std::string_view("```sql\nselect 1;\n```\nbetween\n```typ\n= Heading\n```\n") }) {
        SCOPED_TRACE(markdown);
        auto const plain = render(markdown, HtmlTrust::Trusted, CodeColours::Plain);
        auto const coloured = render(markdown, HtmlTrust::Trusted);
        EXPECT_EQ(colour_fenced_code(plain), coloured);
        EXPECT_EQ(colour_fenced_code(coloured), coloured) << "colouring again keeps the text";
    }
    // Each of these must come back byte for byte: there is no code block, no language to colour
    // by, or no end tag to show where the code stops.
    for (auto const html :
        { std::string_view("<p>no code</p>"), std::string_view("<pre><code>no language\n</code></pre>"),
            std::string_view("<pre><code class=\"language-sql\">select 1 never closed") }) {
        SCOPED_TRACE(html);
        EXPECT_EQ(colour_fenced_code(html), html);
    }
}

TEST(MarkdownToHtml, SanitisesRawHtmlOnlyFromUntrustedSources)
{
    // The output is written anew from what was read, so "src=x" comes back quoted and an img is
    // closed with a slash. In the anchor row "&#x61;" is the letter a, the value reads
    // "javascript:x", and only the href goes while the title stays. "<!-->" is already a whole
    // comment to a browser, so the img behind it is a live element and must lose its handler. An
    // object goes together with its content, the "o" in that row.
    Case const cases[] = {
        { "event handler attribute dropped", "a <span onclick=\"x()\" class=\"c\">s</span>\n",
            "<p>a <span class=\"c\">s</span></p>\n" },
        { "embedding elements dropped", "a <object data=\"x\">o</object><embed src=\"y\"><b>b</b>\n",
            "<p>a <b>b</b></p>\n" },
        { "script URL in raw anchor dropped", "<a href=\"jav&#x61;script:x\" title=\"t\">a</a>\n",
            "<p><a title=\"t\">a</a></p>\n" },
        { "comment the browser ends early", "<!--><img src=x onerror=alert(1)>-->\n", "<img src=\"x\" />--&gt;\n" },
        { "comment ended by --!>", "a <!-- x --!><img src=x onerror=alert(1)> -->\n",
            "<p>a &lt;!-- x --!&gt;<img src=\"x\" /> --&gt;</p>\n" },
        { "animation writing a link",
            "<svg><a><animate attributeName=href values=javascript:alert(1) />"
            "<text>t</text></a></svg>\n",
            "<p><svg><a><text>t</text></a></svg></p>\n" },
        { "refresh, base and script in styles",
            "<meta http-equiv=\"refresh\" content=\"0;url=https://x.test\">"
            "<base href=\"https://x.test/\">\n\n"
            "<p style=\"background:url(javascript:alert(1))\">p</p>\n",
            "<p></p>\n<p>p</p>\n" },
        // The page is read as the browser reads it: the open quote takes the rendered paragraph into the value of
        // an attribute that never ends, so the tag is dropped.
        { "markup split across raw pieces", "<div title=\"\n\n*x* <img src=y onerror=alert(1)>\n\n\">\n", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.markdown, HtmlTrust::Untrusted), c.html);
    }
    // Notebook sources are trusted: their HTML passes as written.
    EXPECT_EQ(render("a <span onclick=\"x()\">s</span>\n"), "<p>a <span onclick=\"x()\">s</span></p>\n");
}

TEST(MarkdownToHtml, ShowsUnreadableFormulaAsError)
{
    // The brace after \frac is never closed. The formula must not fail the whole render: the
    // message and the LaTeX source appear in its place.
    auto const html = render("$\\frac{a$\n");
    EXPECT_NE(html.find("<merror><mtext style=\"color: rgb(178, 34, 34)\">"), std::string::npos) << html;
    EXPECT_NE(html.find("\\frac{a"), std::string::npos) << html;
    // A NUL byte in a formula reads as U+FFFD, as in the rest of the text; the formula's element ends whole.
    using namespace std::string_literals;
    // The s suffix takes the length from the literal and so keeps the NUL; a string made from a
    // character pointer would end before it. A digit straight after \0 would be read as part of
    // the escape.
    for (auto const& markdown : { "a $x\0y$ b\n"s, "a $\\frac{\0$ b\n"s, "$$\\text{\0}$$\n"s }) {
        SCOPED_TRACE(markdown);
        auto const with_nul = render(markdown);
        EXPECT_EQ(with_nul.find('\0'), std::string::npos);
        // These three bytes are U+FFFD in UTF-8.
        EXPECT_NE(with_nul.find("\xEF\xBF\xBD"), std::string::npos) << with_nul;
        EXPECT_NE(with_nul.find("</math>"), std::string::npos) << with_nul;
    }
}

TEST(MarkdownToHtml, ConcurrentRendersAgree)
{
    std::string const markdown = "# T\n\n| a |\n|---|\n| $x$ |\n\n- [x] t\n";
    // Rendered on this thread before the others start, so the parser is already loaded when they
    // run and the test is about rendering alone.
    auto const expected = render(markdown);
    std::vector<std::jthread> threads;
    std::array<std::string, 4> results;
    // Each thread writes to its own slot, so no lock is needed. The index is captured by value
    // because the loop changes it while threads run. An error becomes an empty string, which then
    // fails the comparison.
    for (std::size_t index = 0; index < results.size(); ++index)
        threads.emplace_back([&, index] { results[index] = markdown_to_html(markdown).value_or(std::string()); });
    // Destroying a jthread joins it, so after this line every slot is written and may be read.
    threads.clear();
    for (auto const& result : results)
        EXPECT_EQ(result, expected);
}

TEST(MarkdownToHtml, RefusesNestingBombsWithAnError)
{
    using test_support::nesting_bomb;
    // Holds its own string because the bombs are built at run time; a view would point at a
    // temporary that is gone after the table is made.
    struct Case {
        std::string_view name;
        std::string markdown;
        bool refused; // else rendered with the nesting cut by the reader that meets it (formula, sanitiser)
    };
    // Refusal is for nesting in the Markdown tree itself. The formula and raw HTML rows hold their
    // depth inside a piece of text that another reader takes apart, so the render as a whole
    // succeeds.
    Case const bombs[] = {
        { "block quotes", nesting_bomb(">", " x", ""), true },
        { "lists", nesting_bomb("- ", "x", ""), true },
        { "ordered lists", nesting_bomb("1. ", "x", ""), true },
        { "emphasis", nesting_bomb("*", "x", "*"), true },
        // Neither nests: an underscore run beside stars does not open, and a link holds no link.
        { "strong and emphasis", nesting_bomb("**_", "x", "_**"), false },
        { "links", nesting_bomb("[", "x", "](u)"), false },
        { "formula groups", "$" + nesting_bomb("{", "x", "}") + "$", false },
        { "block formula groups", "$$\n" + nesting_bomb("{", "x", "}") + "\n$$", false },
        { "raw html", nesting_bomb("<div>", "x", "</div>"), false },
        { "unclosed raw html", nesting_bomb("<b>", "x", ""), false },
        { "table cells", "| a |\n| - |\n| " + nesting_bomb("<i>", "x", "</i>") + " |", false },
    };
    for (auto const& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        auto const html = markdown_to_html(bomb.markdown, HtmlTrust::Untrusted);
        EXPECT_EQ(html.is_error(), bomb.refused);
        if (html.is_error()) {
            // The text is compared whole, so a change of the limit of 64 has to be made here too.
            EXPECT_EQ(html.error().to_string(), "fail to render the Markdown: it is nested more than 64 levels deep");
        }
    }
    // Formulas stop at their own limit and show it in place.
    auto const formula = markdown_to_html("$" + nesting_bomb("{", "x", "}") + "$");
    // Stops the test on an error, since value() below needs a result.
    ASSERT_FALSE(formula.is_error());
    // The message is about length, so the bomb has to be longer than 100000 bytes for this check
    // to hold.
    EXPECT_NE(formula.value().find("the formula is longer than 100000 bytes"), std::string::npos);
    // What people write nests well below the limit.
    auto const deep = render(test_support::nested("> ", "- x", "", 30) + "\n\n**_[a](https://x.test)_**");
    EXPECT_NE(deep.find("<li>x</li>"), std::string::npos) << deep.substr(0, 300);
}
