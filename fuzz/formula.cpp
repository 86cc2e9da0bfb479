// Formulas (LaTeX in Markdown) to MathML through the embedded typesetter, called directly and from Markdown's "$...$"
// and "$$...$$": any text gives one <math> element whose every tag is one the typesetter writes (MathML, always
// starting with "m"), so no text of the formula becomes markup; a formula in Markdown gives the same element as the
// direct call.
#include "markdown/math.hpp"

#include <vela_notebook/markdown/render.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using vela_notebook::markdown::latex_to_mathml;
using vela_notebook::markdown::MathDisplay;

// Stops the run with the HTML that broke a rule, which the finding's report then shows.
[[noreturn]] void fail(char const* rule, std::string_view html)
{
    std::fprintf(stderr, "%s: %.*s\n", rule, static_cast<int>(std::min<std::size_t>(html.size(), 2000)), html.data());
    std::abort();
}

void check(std::string const& html, std::string_view opening)
{
    if (!html.starts_with(opening) || !html.ends_with("</math>"))
        fail("not one <math> element", html);
    for (auto position = html.find('<'); position != std::string::npos; position = html.find('<', position + 1)) {
        auto const name = html.substr(position + 1, 2);
        if (name[0] != 'm' && name != "/m")
            fail("a tag that is not MathML", html);
    }
}

// Whether the text stands as one formula on one line of Markdown: no dollar sign or backslash before its end that
// would close or escape the formula, no line break, no backtick that could open a code span around it, none of the
// private-use characters that stand for formulas while Markdown is read, no NUL (Markdown reads it as U+FFFD).
bool is_one_line_formula(std::string_view latex)
{
    return !latex.empty() && latex.find_first_of("$\n\r`") == std::string_view::npos
        && latex.find("\xEE\x80") == std::string_view::npos && latex.find('\0') == std::string_view::npos
        && latex.back() != '\\' && latex.front() != ' ' && latex.back() != ' ' && latex.front() != '\t'
        && latex.back() != '\t';
}

// Whether the typesetter was stopped at its time limit somewhere in the HTML: how long a formula takes depends on
// the machine's load, so such a result is not compared with another.
bool was_stopped(std::string_view html)
{
    return html.find("and was stopped") != std::string_view::npos;
}

void check_in_markdown(std::string_view latex, std::string const& inline_html, std::string const& block_html)
{
    using vela_notebook::markdown::HtmlTrust;
    using vela_notebook::markdown::markdown_to_html;
    // Every text is rendered; only a formula Markdown keeps whole is compared with the direct call.
    auto const comparable = is_one_line_formula(latex);
    std::string text = "a $";
    text.append(latex).append("$ b");
    auto const in_line = markdown_to_html(text, HtmlTrust::Trusted);
    if (comparable && !in_line.is_error() && !was_stopped(inline_html) && !was_stopped(in_line.value())
        && in_line.value().find(inline_html) == std::string::npos)
        fail("an inline formula in Markdown differs from the direct call", in_line.value());
    text = "$$";
    text.append(latex).append("$$");
    auto const block = markdown_to_html(text, HtmlTrust::Trusted);
    if (comparable && !block.is_error() && !was_stopped(block_html) && !was_stopped(block.value())
        && block.value() != block_html + "\n")
        fail("a block formula in Markdown differs from the direct call", block.value());
    (void)markdown_to_html(text, HtmlTrust::Untrusted);
    // The input as a whole document too: its own dollar signs open and close formulas wherever they fall.
    (void)markdown_to_html(latex, HtmlTrust::Trusted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const latex(reinterpret_cast<char const*>(data), size);
    auto const inline_html = latex_to_mathml(latex, MathDisplay::Inline);
    auto const block_html = latex_to_mathml(latex, MathDisplay::Block);
    check(inline_html, "<math>");
    check(block_html, "<math display=\"block\"");
    check_in_markdown(latex, inline_html, block_html);
    return 0;
}
