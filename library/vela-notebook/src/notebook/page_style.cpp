/*
 * Cuts a stylesheet down to the rules that can style one given page. vocabulary_of collects the
 * page's element and class names by plain text search, and rules_for_page hands them to
 * append_rules, which walks the stylesheet block by block and calls itself for conditional groups.
 * Block ends, selector lists and bracketed selector parts are all located by find_top_level, so a
 * comma or brace inside a string, comment or bracket splits nothing. No state outlives a call.
 */
#include "notebook/page_style.hpp"

#include <cstddef>
#include <optional>

namespace vela_notebook::notebook {

namespace {

    // Changes ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through
    // untouched.
    char to_lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }

    bool is_name_character(char c)
    {
        // Every byte of a non-ASCII UTF-8 character counts as part of a name. The cast is needed
        // where char is signed: there the byte 0xC3 is negative and would compare below 0x80.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || static_cast<unsigned char>(c) >= 0x80;
    }

    // Where the comment or string starting at `at` ends (just past it), none when it does not end.
    std::optional<std::size_t> skip_comment_or_string(std::string_view css, std::size_t at)
    {
        if (css.substr(at, 2) == "/*") {
            auto const end = css.find("*/", at + 2);
            if (end == std::string_view::npos)
                return std::nullopt;
            return end + 2;
        }
        auto const quote = css[at];
        for (auto position = at + 1; position < css.size(); ++position) {
            // A backslash takes the next character with it, so in `"a\"b"` the quote at index 3 is
            // passed over and the result is 6, just past the one at index 5.
            if (css[position] == '\\')
                ++position;
            else if (css[position] == quote)
                return position + 1;
        }
        return std::nullopt;
    }

    bool opens_comment_or_string(std::string_view css, std::size_t at)
    {
        return css[at] == '"' || css[at] == '\'' || css.substr(at, 2) == "/*";
    }

    // The first of `stops` at the top level from `at` on (outside comments, strings and brackets), none when the
    // text ends first or a bracket closes that was not opened here.
    std::optional<std::size_t> find_top_level(std::string_view css, std::size_t at, std::string_view stops)
    {
        int depth = 0;
        while (at < css.size()) {
            auto const c = css[at];
            if (opens_comment_or_string(css, at)) {
                auto const end = skip_comment_or_string(css, at);
                if (!end)
                    return std::nullopt;
                at = *end;
                continue;
            }
            // Stops are tested before brackets are counted, so a bracket can itself be a stop: a
            // search for `}` that begins just inside a block returns the brace closing that block,
            // not one of a nested block.
            if (depth == 0 && stops.find(c) != std::string_view::npos)
                return at;
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if (c == ')' || c == ']' || c == '}') {
                if (--depth < 0)
                    return std::nullopt;
            }
            ++at;
        }
        return std::nullopt;
    }

    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && is_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // Whether one selector names only elements and classes of the page.
    bool may_match(std::string_view selector, PageVocabulary const& vocabulary)
    {
        // True where an element name may stand: at the start and after a space or combinator. In
        // `p.note > em`, `p` and `em` are looked up as elements and `note` as a class.
        bool compound_start = true;
        std::size_t at = 0;
        auto read_name = [&] {
            auto const begin = at;
            while (at < selector.size() && (is_name_character(selector[at]) || selector[at] == '\\')) {
                if (selector[at] == '\\')
                    ++at;
                ++at;
            }
            // A backslash at the very end moves `at` one past the size, so the length is taken
            // from the clamped position.
            return selector.substr(begin, std::min(at, selector.size()) - begin);
        };
        while (at < selector.size()) {
            auto const c = selector[at];
            if (is_space(c) || c == '>' || c == '+' || c == '~') {
                compound_start = true;
                ++at;
                continue;
            }
            if (c == '.') {
                ++at;
                // Class names are compared with their case kept, while element names are lowered
                // first, as vocabulary_of stores them.
                if (!vocabulary.classes.contains(read_name()))
                    return false;
            } else if (c == '#') {
                ++at;
                read_name();
            } else if (c == '[' || c == '(') {
                // The contents are skipped without a look, so `p:not(.x)` depends on `p` alone.
                // Starting past the opening bracket puts its partner at depth zero. A bracket that
                // never closes leaves the selector counted as matching.
                auto const end = find_top_level(selector, at + 1, c == '[' ? "]" : ")");
                if (!end)
                    return true;
                at = *end + 1;
            } else if (c == ':') {
                while (at < selector.size() && selector[at] == ':')
                    ++at;
                read_name();
            } else if (c == '*' || c == '&' || c == '|') {
                ++at;
            } else if (compound_start && is_name_character(c)) {
                std::string name;
                for (auto const part : read_name())
                    name.push_back(to_lower(part));
                if (!vocabulary.elements.contains(name))
                    return false;
            } else {
                ++at;
            }
            compound_start = false;
        }
        return true;
    }

    bool any_selector_matches(std::string_view prelude, PageVocabulary const& vocabulary)
    {
        std::size_t at = 0;
        while (at <= prelude.size()) {
            // With no further comma the rest of the prelude is the last selector. For `h1, .note`
            // (9 characters) the pieces end at 2 and 9, then `at` becomes 10 and the loop stops.
            auto const end = find_top_level(prelude, at, ",").value_or(prelude.size());
            if (may_match(trim(prelude.substr(at, end - at)), vocabulary))
                return true;
            at = end + 1;
        }
        return false;
    }

    // Whether a block loads something: a `url(` of anything but data or a place in the page.
    bool loads_anything(std::string_view block)
    {
        // Function names and at-keywords ignore case in CSS, so the search runs on a lowered copy.
        std::string lower;
        lower.reserve(block.size());
        for (auto const c : block)
            lower.push_back(to_lower(c));
        for (auto position = lower.find("url("); position != std::string::npos;
             position = lower.find("url(", position + 4)) {
            auto rest = std::string_view(lower).substr(position + 4);
            // Blanks and an opening quote may stand before the address, so they are dropped before
            // its beginning is compared.
            while (!rest.empty() && (is_space(rest.front()) || rest.front() == '"' || rest.front() == '\''))
                rest.remove_prefix(1);
            if (!rest.starts_with("data:") && !rest.starts_with('#'))
                return true;
        }
        // `image-set(` can name an image by a bare string, with no `url(` for the loop above to
        // find.
        return lower.find("image-set(") != std::string::npos || lower.find("@import") != std::string::npos;
    }

    // Appends the kept rules of `css` to `out`. An early return ends only this level, and what was
    // already appended stays.
    void append_rules(std::string& out, std::string_view css, PageVocabulary const& vocabulary)
    {
        std::size_t at = 0;
        while (at < css.size()) {
            if (is_space(css[at])) {
                ++at;
                continue;
            }
            if (css.substr(at, 2) == "/*") {
                auto const end = skip_comment_or_string(css, at);
                if (!end)
                    return;
                at = *end;
                continue;
            }
            auto const open = find_top_level(css, at, "{;}");
            if (!open)
                return;
            if (css[*open] != '{') {
                // A statement (`@import`, `@charset`, `@layer a, b;`) or a stray closing: nothing of the page's.
                at = *open + 1;
                continue;
            }
            // For `p{color:red}` the opening is at 1 and the close at 11, so the body is the 9
            // characters from index 2.
            auto const close = find_top_level(css, *open + 1, "}");
            if (!close)
                return;
            auto const prelude = trim(css.substr(at, *open - at));
            auto const body = css.substr(*open + 1, *close - *open - 1);
            // Moved on before the rule is judged, so each `continue` below resumes after the whole
            // block.
            at = *close + 1;
            if (prelude.starts_with('@')) {
                std::string name;
                for (std::size_t position = 1; position < prelude.size() && is_name_character(prelude[position]);
                     ++position)
                    name.push_back(to_lower(prelude[position]));
                if (name != "media" && name != "supports" && name != "container" && name != "layer")
                    continue;
                // The inner rules are gathered apart, so that a group left with none is dropped
                // together with its prelude.
                std::string inner;
                append_rules(inner, body, vocabulary);
                if (!inner.empty())
                    out.append(prelude).append("{").append(inner).append("}\n");
                continue;
            }
            // A rule is kept or dropped whole: one matching selector keeps the full list, and
            // rules nested in the body are copied unfiltered, though a load anywhere in them drops
            // the rule.
            if (any_selector_matches(prelude, vocabulary) && !loads_anything(body))
                out.append(prelude).append("{").append(trim(body)).append("}\n");
        }
    }

} // namespace

PageVocabulary vocabulary_of(std::string_view html)
{
    PageVocabulary vocabulary;
    for (auto position = html.find('<'); position != std::string_view::npos; position = html.find('<', position + 1)) {
        std::string name;
        for (auto at = position + 1; at < html.size() && is_name_character(html[at]); ++at)
            name.push_back(to_lower(html[at]));
        // The name is empty for `</p>` and `<!--`, where no name character follows the bracket.
        if (!name.empty())
            vocabulary.elements.insert(std::move(name));
    }
    constexpr std::string_view marker = "class=\"";
    for (auto position = html.find(marker); position != std::string_view::npos;
         position = html.find(marker, position + 1)) {
        auto const begin = position + marker.size();
        auto const end = html.find('"', begin);
        if (end == std::string_view::npos)
            break;
        auto const value = html.substr(begin, end - begin);
        std::size_t at = 0;
        while (at < value.size()) {
            while (at < value.size() && is_space(value[at]))
                ++at;
            // These characters must stay the ones is_space accepts. If the search stopped at one
            // the loop above does not skip, `at` would no longer advance.
            auto const word_end = std::min(value.find_first_of(" \t\n\r\f", at), value.size());
            if (word_end > at)
                vocabulary.classes.emplace(value.substr(at, word_end - at));
            at = word_end;
        }
    }
    // Added whatever the HTML holds, so rules on the root and the body also survive for a fragment
    // that writes neither tag.
    vocabulary.elements.insert("html");
    vocabulary.elements.insert("body");
    return vocabulary;
}

std::string rules_for_page(std::string_view stylesheet, PageVocabulary const& vocabulary)
{
    std::string out;
    append_rules(out, stylesheet, vocabulary);
    return out;
}

} // namespace vela_notebook::notebook
