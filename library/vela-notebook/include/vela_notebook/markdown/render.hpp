#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/markdown/link_check.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vela_notebook::markdown {

/// Whether the raw HTML of a Markdown text may be trusted: notebook sources are, chat answers and fetched pages and
/// feeds are not.
enum class HtmlTrust : std::uint8_t {
    Trusted,
    Untrusted,
};

/// How fenced code with a language comes out: coloured by the highlighter, or as its escaped text in the same
/// elements (for a first paint that takes the same room and loads no syntax).
enum class CodeColours : std::uint8_t {
    Highlighted,
    Plain,
};

/// The HTML of a Markdown text (run `preprocess_markdown` first): GitHub-flavoured tables, task lists, bare URLs
/// (also inside brackets) as links, footnotes, "$...$" and "$$...$$" formulas as MathML, front matter between "---"
/// lines left out, ">>>" fenced block quotes, description lists ("term" then ": details"), "__underline__", emoji
/// shortcodes, fenced code highlighted with the language's class and the info string's rest in `data-meta`. Setext
/// underlines and links without text stay literal text; link titles are not written. Raw HTML passes (the GFM tag
/// filter escapes script, style, iframe and the like); when untrusted, the whole page goes through
/// `platform::html::sanitize`. Link destinations that `platform::html::is_allowed_url` refuses are dropped with their
/// anchor. Fails with "stream did not contain valid UTF-8" when the HTML is not valid UTF-8.
[[nodiscard]] Result<std::string> markdown_to_html(
    std::string_view markdown, HtmlTrust trust = HtmlTrust::Trusted, CodeColours code = CodeColours::Highlighted);

/// `html` with the text of every `<pre><code class="language-...">` block in it (plain, or coloured in another theme)
/// coloured by the highlighter for that language in the theme set on the calling thread, as `markdown_to_html` colours
/// fenced code; the rest is copied. The code's text is its elements' text, entities decoded. Meant for HTML that
/// `CodeColours::Plain` made and that may have passed the sanitiser since: the spans it adds hold only styles and
/// classes.
[[nodiscard]] std::string colour_fenced_code(std::string_view html);

/// The same for an untrusted text (a chat answer), with each link after it that `link_is_broken` answers for
/// followed by the mark "<sup>⚠️</sup>"; the links are checked one after another in document order.
[[nodiscard]] Result<std::string> markdown_to_html_checked(std::string_view markdown);

/// The same with the given link-check settings.
[[nodiscard]] Result<std::string> markdown_to_html_checked(
    std::string_view markdown, LinkCheckSettings const& link_check);

} // namespace vela_notebook::markdown
