/*
 * Renders source text as HTML in two ways. Text asked for as Typst is tokenized and gets spans
 * with class names, so its HTML does not depend on the theme. Other text goes through the
 * platform's line highlighter, whose styled pieces become spans with inline styles under the theme
 * that the window setting selects at each call. The grammar set and both themes are built on first
 * use and then shared, so the folder setters must run before the first highlighting to affect it.
 */
#include "vela_notebook/highlight/highlight.hpp"

#include "highlight/render.hpp"

#include <vela_notebook/cell/run_settings.hpp>
#include <vela_notebook/resources.hpp>

#include <platform/base/text/html_escape.hpp>
#include <platform/highlight/highlighter.hpp>
#include <platform/highlight/tokenizer.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace vela_notebook::highlight {

using platform::base::text::escape_html;

namespace {

    using platform::highlight::Color;
    using platform::highlight::Style;
    using platform::highlight::SyntaxDefinition;
    using platform::highlight::SyntaxSet;
    using platform::highlight::Theme;

    // Foregrounds the two themes use for plain text: spans in them carry no colour, so the page's own text colour
    // shows.
    constexpr Color light_default_foreground { 50, 50, 50, 255 };
    constexpr Color dark_default_foreground { 192, 197, 206, 255 };

    // Kept per thread, so `highlighted_text_count` reports only what the calling thread has done.
    // The `render_highlighted_html` functions leave it alone.
    thread_local std::uint64_t t_highlighted_texts = 0;

    // Guards both folder paths below. The accessors return references to shared statics, so a
    // caller must hold this lock for as long as it uses the reference.
    std::mutex npm_modules_folder_mutex;
    std::filesystem::path& npm_modules_folder()
    {
        // Starts as the installed folder from the process resources, which applies until
        // `set_npm_modules_folder` replaces it.
        static std::filesystem::path folder = process_resources().npm_modules_dir;
        return folder;
    }

    std::filesystem::path& cache_folder() // guarded by npm_modules_folder_mutex
    {
        static std::filesystem::path folder;
        return folder;
    }

    std::shared_ptr<Theme const> load_theme(bool dark)
    {
        auto found = platform::highlight::builtin_theme(theme_name_for(dark));
        // A theme name missing from the built-in set yields an empty theme without colours or font styles.
        return std::make_shared<Theme const>(found ? std::move(*found) : Theme());
    }

    // Both themes are built-in data, loaded once; which one applies is decided at each call, so a change of the
    // window theme reaches the next highlighting.
    std::shared_ptr<Theme const> const& shared_theme()
    {
        // Both themes are loaded at the first call, even if only one is ever shown. Returning a
        // reference is possible because the statics last until the process ends.
        static auto const light = load_theme(false);
        static auto const dark = load_theme(true);
        return is_dark_window_theme() ? dark : light;
    }

    tarn_core::error::Error to_error(platform::highlight::Error error)
    {
        return tarn_core::error::Error(std::move(error.message));
    }

    // A fixed ASCII set, so the result does not change with the locale as `std::isspace` can.
    bool is_blank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && is_blank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_blank(text.back()))
            text.remove_suffix(1);
        return text;
    }

    void append_hex(std::string& out, std::uint8_t value)
    {
        constexpr char digits[] = "0123456789abcdef";
        // The high half goes first and a leading zero is kept, so 10 gives "0a" and each channel
        // fills the two digits that CSS expects.
        out.push_back(digits[value >> 4]);
        out.push_back(digits[value & 0x0F]);
    }

    // The inline style of a piece: font styles first, then its colour.
    std::string style_text(Style const& style, std::string_view piece)
    {
        std::string text;
        if (style.font_style.underline)
            text += "text-decoration:underline;";
        if (style.font_style.bold)
            text += "font-weight:bold;";
        if (style.font_style.italic)
            text += "font-style:italic;";
        // A piece that is just one of these two words gets a fixed colour in either theme. The
        // surrounding blanks are ignored for the test, and the theme's own colour is not added.
        auto const word = trimmed(piece);
        if (word == "output" || word == "input") {
            text += "color:#62a35c;";
            return text;
        }
        // Both defaults are tested whichever theme is active. A plain piece without font styles
        // thus gives an empty string, and its span has no style attribute.
        if (style.foreground == light_default_foreground || style.foreground == dark_default_foreground)
            return text;
        text += "color:#";
        append_hex(text, style.foreground.red);
        append_hex(text, style.foreground.green);
        append_hex(text, style.foreground.blue);
        // An opaque colour takes the six-digit form; any other alpha is appended as a fourth pair.
        if (style.foreground.alpha != 255)
            append_hex(text, style.foreground.alpha);
        text += ";";
        return text;
    }

    // Calls `visit` with each line of `text` including its line feed; a last line without one is a line too.
    template<typename Visit> bool for_each_line(std::string_view text, Visit&& visit)
    {
        // "a\nb" is visited as "a\n" and "b", while "a\n" is one line and empty text none. A false
        // result from `visit` ends the walk and is passed on to the caller.
        std::size_t start = 0;
        while (start < text.size()) {
            auto const newline = text.find('\n', start);
            auto const end = newline == std::string_view::npos ? text.size() : newline + 1;
            if (!visit(text.substr(start, end - start)))
                return false;
            start = end;
        }
        return true;
    }

    struct TypstClass {
        std::string_view prefix;
        char const* class_name;
    };

    // Whether `scope` is `prefix` or a scope below it.
    bool in_scope(std::string_view scope, std::string_view prefix)
    {
        // The dot test keeps whole words apart: "string.quoted.double" is in "string.quoted", but
        // "strings" is not in "string".
        return scope.starts_with(prefix) && (scope.size() == prefix.size() || scope[prefix.size()] == '.');
    }

    // The first class of `classes` that some scope of `token` has, looking from the innermost scope outwards.
    char const* find_typst_class(platform::highlight::Token const& token, std::span<TypstClass const> classes)
    {
        // The nearest scope wins over the order of the table; that order decides only between
        // prefixes matching the same scope. A specific prefix must therefore stand before its
        // general one, as "keyword.operator" does before "keyword".
        for (auto const* node = token.scopes.get(); node != nullptr; node = node->parent.get()) {
            for (auto const& candidate : classes) {
                if (in_scope(node->scope, candidate.prefix))
                    return candidate.class_name;
            }
        }
        return nullptr;
    }

    // The class the Typst highlighter gives a token; null for plain text. Comments, strings and raw text take their
    // class as a whole, their delimiters included.
    char const* typst_class(platform::highlight::Token const& token)
    {
        // Searched through all of the token's scopes before `parts` is tried. An escape inside a
        // quoted string thus stays "typ-str", although its own scope is the inner one and would
        // give "typ-escape".
        static constexpr std::array whole {
            TypstClass { "comment", "typ-comment" },
            TypstClass { "string.quoted", "typ-str" },
            TypstClass { "markup.raw", "typ-raw" },
        };
        // The general entries "string", "keyword" and "punctuation" come after their narrower
        // forms, which they would otherwise hide.
        static constexpr std::array parts {
            TypstClass { "constant.character.escape", "typ-escape" },
            TypstClass { "punctuation.definition.list", "typ-marker" },
            TypstClass { "punctuation.definition.heading", "typ-heading" },
            TypstClass { "punctuation.math", "typ-math-op" },
            TypstClass { "markup.bold", "typ-strong" },
            TypstClass { "markup.italic", "typ-emph" },
            TypstClass { "markup.underline.link", "typ-link" },
            TypstClass { "markup.heading", "typ-heading" },
            TypstClass { "string.other.label", "typ-label" },
            TypstClass { "string.other.reference", "typ-ref" },
            TypstClass { "keyword.operator", "typ-op" },
            TypstClass { "keyword", "typ-key" },
            TypstClass { "storage.type", "typ-key" },
            TypstClass { "constant.language", "typ-key" },
            TypstClass { "constant.numeric", "typ-num" },
            TypstClass { "string", "typ-str" },
            TypstClass { "entity.name.function", "typ-func" },
            TypstClass { "support.function", "typ-func" },
            TypstClass { "variable", "typ-pol" },
            TypstClass { "punctuation", "typ-punct" },
        };
        if (auto const* class_name = find_typst_class(token, whole))
            return class_name;
        return find_typst_class(token, parts);
    }

    // The Typst source as class-named spans, or nothing when the grammar cannot be used.
    std::optional<std::string> typst_spans(std::string_view text)
    {
        auto const& syntax_set = shared_syntax_set();
        auto const* syntax = syntax_set->find_by_name("Typst");
        if (syntax == nullptr)
            return std::nullopt;
        auto tokenizer = platform::highlight::LineTokenizer::create(syntax_set, *syntax);
        if (tokenizer.is_error())
            return std::nullopt;
        std::string html;
        // Null means that no span is open. The variable lives outside the line callback, so a span
        // can run over several lines, as in a block comment, and the last one is closed after the
        // loop.
        char const* open_class = nullptr;
        bool const complete = for_each_line(text, [&](std::string_view line) {
            auto tokens = tokenizer.value().tokenize_line(line);
            if (tokens.is_error())
                return false;
            for (auto const& token : tokens.value()) {
                auto const* class_name = typst_class(token);
                // Neighbouring tokens with the same class share one span, and plain text closes
                // the open span without starting another.
                if (class_name != open_class) {
                    if (open_class != nullptr)
                        html += "</span>";
                    if (class_name != nullptr)
                        html += std::string("<span class=\"") + class_name + "\">";
                    open_class = class_name;
                }
                // Token offsets count from the start of the line, not of the text. Only token
                // ranges are written, so the output relies on the tokens covering the line.
                html += escape_html(line.substr(token.begin, token.end - token.begin));
            }
            return true;
        });
        // The HTML built before a failed line is dropped, and `highlight_typst` then shows the
        // entire text without classes.
        if (!complete)
            return std::nullopt;
        if (open_class != nullptr)
            html += "</span>";
        return html;
    }

} // namespace

bool is_dark_theme_value(char const* value)
{
    // The match is exact: null, an empty value and "dark" all select the light theme.
    return value != nullptr && std::string_view(value) == "Dark";
}

std::string_view theme_name_for(bool dark)
{
    // These names are looked up among the built-in themes by `load_theme`, which falls back to an
    // empty theme if one is not found.
    return dark ? "base16-ocean.dark" : "InspiredGitHub";
}

void set_npm_modules_folder(std::filesystem::path folder)
{
    std::scoped_lock lock(npm_modules_folder_mutex);
    npm_modules_folder() = std::move(folder);
}

void set_cache_folder(std::filesystem::path folder)
{
    std::scoped_lock lock(npm_modules_folder_mutex);
    cache_folder() = std::move(folder);
}

bool is_dark_window_theme()
{
    auto const theme = cell::run_setting("VELA_WINDOW_THEME");
    return is_dark_theme_value(theme ? theme->c_str() : nullptr);
}

std::string_view highlight_theme_name()
{
    return theme_name_for(is_dark_window_theme());
}

std::shared_ptr<SyntaxSet const> const& shared_syntax_set()
{
    // The initializer runs once, and other threads wait for it. A folder set after that is stored
    // but no longer read here.
    static auto const syntax_set = [] {
        // Held while the grammars load, so neither folder can be replaced during the call.
        std::scoped_lock lock(npm_modules_folder_mutex);
        // The patterns the build wrote ahead for the most used languages: beside the installed grammars, or in the
        // build folder when run from the build tree.
        return SyntaxSet::load_defaults(npm_modules_folder() / "tm-grammars" / "grammars", cache_folder(),
            process_resources().highlight_patterns_dir);
    }();
    return syntax_set;
}

tarn_core::Result<std::string> render_highlighted_html(std::string_view text,
    std::shared_ptr<SyntaxSet const> const& syntax_set, SyntaxDefinition const& syntax,
    std::shared_ptr<Theme const> theme)
{
    auto highlighter = platform::highlight::HighlightLines::create(syntax_set, syntax, std::move(theme));
    if (highlighter.is_error())
        return to_error(highlighter.release_error());
    std::string html = "<pre>";
    // The callback can only answer true or false, so the error is carried out through this
    // variable.
    std::optional<platform::highlight::Error> failure;
    for_each_line(text, [&](std::string_view line) {
        auto pieces = highlighter.value().highlight_line(line);
        if (pieces.is_error()) {
            failure = pieces.release_error();
            return false;
        }
        // Starting afresh on each line means that every line's spans are closed within it, unlike
        // the Typst spans.
        std::optional<Style> open_style; // the style of the span open on this line
        for (auto const& piece : pieces.value()) {
            // A blank piece joins the open span even if its font or foreground differs, provided
            // the background is the same. After a keyword span, the space before the next word
            // thus needs no span of its own, and `open_style` stays that of the keyword.
            bool const joins_open_span = open_style
                && (piece.style == *open_style
                    || (piece.style.background == open_style->background && trimmed(piece.text).empty()));
            if (joins_open_span) {
                html += escape_html(piece.text);
                continue;
            }
            if (open_style)
                html += "</span>";
            // Only the piece that opens a span is passed to `style_text`; pieces that join it take
            // over its style.
            auto const style = style_text(piece.style, piece.text);
            html += "<span";
            if (!style.empty())
                html += " style=\"" + style + "\"";
            html += ">";
            html += escape_html(piece.text);
            open_style = piece.style;
        }
        if (open_style)
            html += "</span>";
        return true;
    });
    // A failing line makes the whole call fail, and the HTML collected so far is discarded.
    if (failure)
        return to_error(std::move(*failure));
    html += "</pre>";
    return html;
}

tarn_core::Result<std::string> render_highlighted_html(std::string_view text, SyntaxDefinition const& syntax)
{
    // The theme is picked anew at each call, while the grammar set stays the same.
    return render_highlighted_html(text, shared_syntax_set(), syntax, shared_theme());
}

tarn_core::Result<std::string> highlight_code(std::string_view text, std::string_view syntax_name)
{
    ++t_highlighted_texts;
    if (syntax_name == "Typst")
        return highlight_typst(text);
    auto const& syntax_set = shared_syntax_set();
    auto const* syntax = syntax_set->find_by_name(syntax_name);
    // An unknown syntax name is not an error: the text is rendered with the plain text grammar.
    return render_highlighted_html(text, syntax != nullptr ? *syntax : syntax_set->plain_text());
}

tarn_core::Result<std::string> highlight_code_by_extension(std::string_view text, std::string_view extension)
{
    ++t_highlighted_texts;
    if (extension == "typ")
        return highlight_typst(text);
    // These extensions are mapped to the grammar of the format they are shown as. The comparison
    // is exact and expects no leading dot.
    if (extension == "vela" || extension == "velad")
        extension = "toml";
    else if (extension == "ipynb")
        extension = "json";
    auto const& syntax_set = shared_syntax_set();
    auto const* syntax = syntax_set->find_by_extension(extension);
    return render_highlighted_html(text, syntax != nullptr ? *syntax : syntax_set->plain_text());
}

std::string highlight_typst(std::string_view text)
{
    ++t_highlighted_texts;
    auto spans = typst_spans(text);
    // Cannot report an error: without usable spans the escaped source stands in the same wrapper,
    // so callers get the same outer markup either way.
    return "<pre><code>" + (spans ? std::move(*spans) : escape_html(text)) + "</code></pre>";
}

std::uint64_t highlighted_text_count()
{
    return t_highlighted_texts;
}

} // namespace vela_notebook::highlight
