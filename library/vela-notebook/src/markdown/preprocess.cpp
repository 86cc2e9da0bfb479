/*
 * Normalises the math delimiters of a Markdown text so that later steps meet only dollar signs: \(
 * \) becomes $ $ and \[ \] becomes $$ $$, with the white space just inside the delimiters removed.
 * The text is trimmed first, then split into prose and code; prose is scanned for formulas while
 * code is copied byte for byte. When no formula turns up, the result is simply the trimmed text.
 */
#include "vela_notebook/markdown/preprocess.hpp"

#include "markdown/code_regions.hpp"

#include <array>
#include <optional>

namespace vela_notebook::markdown {

namespace {

    // The white space of the formula pattern's \s: ASCII only.
    bool is_pattern_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    // Code points with the Unicode White_Space property beyond ASCII, as UTF-8.
    constexpr std::array<std::string_view, 19> wide_spaces {
        "\u0085",
        "\u00A0",
        "\u1680",
        "\u2000",
        "\u2001",
        "\u2002",
        "\u2003",
        "\u2004",
        "\u2005",
        "\u2006",
        "\u2007",
        "\u2008",
        "\u2009",
        "\u200A",
        "\u2028",
        "\u2029",
        "\u202F",
        "\u205F",
        "\u3000",
    };

    // Returns the length in bytes of the one white space character at the start, or 0 for none: 1
    // for a tab, 2 for U+00A0, 3 for U+3000.
    std::size_t leading_space(std::string_view text)
    {
        if (text.empty())
            return 0;
        if (is_pattern_space(text.front()))
            return 1;
        for (auto const space : wide_spaces) {
            if (text.starts_with(space))
                return space.size();
        }
        return 0;
    }

    // Mirrors leading_space at the end of the text. Comparing whole sequences is sound in UTF-8,
    // since each starts with a lead byte and so cannot match the tail of a longer character.
    std::size_t trailing_space(std::string_view text)
    {
        if (text.empty())
            return 0;
        if (is_pattern_space(text.back()))
            return 1;
        for (auto const space : wide_spaces) {
            if (text.ends_with(space))
                return space.size();
        }
        return 0;
    }

    std::string_view trim_unicode_space(std::string_view text)
    {
        // Removes one character per turn, so runs that mix ASCII and wide spaces go completely; a
        // size of 0 ends the loop.
        while (auto const size = leading_space(text))
            text.remove_prefix(size);
        while (auto const size = trailing_space(text))
            text.remove_suffix(size);
        return text;
    }

    // Narrower than trim_unicode_space: a no-break space at the edge of a formula stays part of
    // it.
    std::string_view trim_pattern_space(std::string_view text)
    {
        while (!text.empty() && is_pattern_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_pattern_space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // `latex` is a view into the scanned prose and must not outlive it.
    struct Formula {
        std::size_t end { 0 }; // just past the closing delimiter
        std::string_view latex;
        bool display { false };
    };

    // The formula that begins at `position` of `prose`, the first of the three delimiter pairs that matches.
    std::optional<Formula> formula_at(std::string_view prose, std::size_t position)
    {
        struct Delimiters {
            std::string_view open;
            std::string_view close;
            bool display;
        };
        // "$$" needs no pair of its own: in "$$x$$" the first two dollars match as an empty inline
        // formula and are written back as "$$", x is copied, and the last two do the same, so the
        // text comes out unchanged.
        static constexpr std::array<Delimiters, 3> pairs { {
            { "$", "$", false },
            { "\\(", "\\)", false },
            { "\\[", "\\]", true },
        } };
        for (auto const& pair : pairs) {
            if (prose.substr(position, pair.open.size()) != pair.open)
                continue;
            auto const inner = position + pair.open.size();
            auto const close = prose.find(pair.close, inner);
            // An opener without its closer in this stretch of prose is no formula. The search
            // never crosses into code, because the caller passes one prose region at a time.
            if (close == std::string_view::npos)
                continue;
            return Formula { close + pair.close.size(), trim_pattern_space(prose.substr(inner, close - inner)),
                pair.display };
        }
        return std::nullopt;
    }

    // Appends `prose` with its formulas rewritten; says whether any formula was found.
    bool rewrite_prose(std::string_view prose, std::string& output)
    {
        // `copied` marks the end of what is already in `output`, `position` where the search
        // resumes. For "a \( x \) b" the opener is at 2 and the formula ends at 9, so "a " and
        // "$x$" are appended and " b" follows at the end.
        bool rewritten = false;
        std::size_t copied = 0;
        std::size_t position = 0;
        while (position < prose.size()) {
            auto const next = prose.find_first_of("$\\", position);
            if (next == std::string_view::npos)
                break;
            auto const formula = formula_at(prose, next);
            if (!formula) {
                // Only the search moves on; `copied` stays, so the skipped character is written
                // with the next plain stretch.
                position = next + 1;
                continue;
            }
            output.append(prose.substr(copied, next - copied));
            auto const delimiter = formula->display ? std::string_view("$$") : std::string_view("$");
            output.append(delimiter);
            output.append(formula->latex);
            output.append(delimiter);
            // Both jump past the closer, so that a closing "$" is not taken for the next opener.
            copied = position = formula->end;
            rewritten = true;
        }
        output.append(prose.substr(copied));
        return rewritten;
    }

} // namespace

PreprocessedMarkdown preprocess_markdown(std::string_view text)
{
    auto const trimmed = trim_unicode_space(text);
    // Every opening delimiter begins with one of these two characters, so a text without them
    // needs no region scan.
    if (trimmed.find_first_of("$\\") == std::string_view::npos)
        return PreprocessedMarkdown(trimmed);

    std::string output;
    // No rewrite lengthens the text: "\[" and "$$" are both two bytes, and "\(" shrinks to one.
    output.reserve(trimmed.size() + 16);
    bool rewritten = false;
    std::size_t position = 0;
    for (auto const& prose : find_prose_regions(trimmed)) {
        // The gap before a prose region is code and is copied untouched. Offsets refer to
        // `trimmed`, not to `text`.
        output.append(trimmed.substr(position, prose.begin - position));
        // The call stands left of the `||` so that it runs for every region; the other way round,
        // prose after the first formula would be dropped from the output.
        rewritten = rewrite_prose(trimmed.substr(prose.begin, prose.end - prose.begin), output) || rewritten;
        position = prose.end;
    }
    // Code after the last prose region, or the whole text when there is no prose.
    output.append(trimmed.substr(position));
    if (!rewritten)
        return PreprocessedMarkdown(trimmed);
    return PreprocessedMarkdown(std::move(output));
}

} // namespace vela_notebook::markdown
