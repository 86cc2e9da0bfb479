/*
 * Renders highlighted source code as one `<pre>` element with inline styles. The theme's default
 * colors go on the `<pre>`, and a `<span>` is opened only for text whose style differs from them.
 * Lines go to the highlighter in order, since one highlighter serves the whole text, and
 * neighboring pieces with equal styles share a span.
 */
#include "platform/highlight/html.hpp"

#include "platform/highlight/highlighter.hpp"

#include <platform/base/text/html_escape.hpp>

#include <optional>
#include <utility>

namespace platform::highlight {

namespace {

    // Empty when nothing differs from the defaults, which the caller takes to mean that no span is
    // needed. The properties come in a fixed order, so equal styles give equal strings and can be
    // compared as text.
    std::string span_style(Style const& style, Theme const& theme)
    {
        std::string text;
        if (style.foreground != theme.default_foreground())
            text += "color:" + css_color(style.foreground) + ";";
        if (style.background != theme.default_background())
            text += "background-color:" + css_color(style.background) + ";";
        if (style.font_style.bold)
            text += "font-weight:bold;";
        if (style.font_style.italic)
            text += "font-style:italic;";
        if (style.font_style.underline)
            text += "text-decoration:underline;";
        return text;
    }

} // namespace

// Alpha is written only when the color is not fully opaque: 255, 128, 0 gives `#ff8000`, and with
// an alpha of 128 `#ff800080`.
std::string css_color(Color color)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string text = "#";
    auto append = [&](std::uint8_t value) {
        text.push_back(digits[value >> 4]);
        text.push_back(digits[value & 0x0F]);
    };
    append(color.red);
    append(color.green);
    append(color.blue);
    if (color.alpha != 255)
        append(color.alpha);
    return text;
}

Result<std::string> highlighted_html(std::string_view code, std::shared_ptr<SyntaxSet const> syntax_set,
    SyntaxDefinition const& syntax, std::shared_ptr<Theme const> theme)
{
    // `theme` is passed as a copy, not moved, because it is read again below.
    auto highlighter = HighlightLines::create(std::move(syntax_set), syntax, theme);
    if (highlighter.is_error())
        return highlighter.release_error();
    std::string html = "<pre style=\"background-color:" + css_color(theme->default_background())
        + ";color:" + css_color(theme->default_foreground()) + ";\">";
    // Unset before the first piece, empty while default text runs without a span, otherwise the
    // style of the span now open.
    std::optional<std::string> open_style;
    std::size_t start = 0;
    while (start < code.size()) {
        auto const newline = code.find('\n', start);
        // A line keeps its newline: `a\nb` is highlighted as `a\n` and then `b`.
        auto const end = newline == std::string_view::npos ? code.size() : newline + 1;
        auto pieces = highlighter.value().highlight_line(code.substr(start, end - start));
        if (pieces.is_error())
            return pieces.release_error();
        for (auto const& piece : pieces.value()) {
            auto style = span_style(piece.style, *theme);
            if (open_style != style) {
                if (open_style && !open_style->empty())
                    html += "</span>";
                if (!style.empty())
                    html += "<span style=\"" + style + "\">";
                open_style = std::move(style);
            }
            platform::base::text::append_escaped_html(html, piece.text);
        }
        start = end;
    }
    if (open_style && !open_style->empty())
        html += "</span>";
    html += "</pre>";
    return html;
}

} // namespace platform::highlight
