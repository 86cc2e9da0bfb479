/*
 * Rewrites HTML text in one pass from left to right, filtering elements and attributes by name and
 * URLs by scheme. The outer function copies text up to each "<", lets the tag reader split a
 * closed tag into views of the input, then either turns that "<" into text or has the tag rebuilt
 * from its parts. While rebuilding, each attribute is judged by its lowercased name and, where it
 * holds a URL, by its decoded value through the same URL check that callers can use directly.
 * Nothing is kept between calls, and the parsed views stay valid only while the input text lives.
 */
#include "vela_notebook/markdown/sanitize.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace vela_notebook::markdown {

namespace {

    // Plain range tests don't depend on the locale and accept negative char values, which
    // std::isalpha does not.
    bool is_ascii_letter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool is_ascii_digit(char c)
    {
        return c >= '0' && c <= '9';
    }
    bool is_html_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    }

    // Changes ASCII letters only, so UTF-8 bytes and the text's length stay as they were.
    char to_lower(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    std::string lower(std::string_view text)
    {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), to_lower);
        return out;
    }

    // Returns the lowercase scheme without its colon, or none when the URL has no well-formed one.
    // White space is filtered out before the colon is searched for, so " Ht\ntp:x" compacts to
    // "Http:x" and gives "http".
    std::optional<std::string> scheme_of(std::string_view url)
    {
        std::string compact;
        compact.reserve(url.size());
        bool leading = true;
        for (char c : url) {
            // Where char is signed, bytes from 0x80 up are negative and would pass the <= 0x20
            // test below; the cast prevents that.
            auto const byte = static_cast<unsigned char>(c);
            if (leading && byte <= 0x20)
                continue;
            leading = false;
            // Tabs and line breaks are dropped anywhere in the URL, whereas other control bytes
            // and spaces are dropped only at the front.
            if (c == '\t' || c == '\n' || c == '\r')
                continue;
            compact.push_back(c);
        }
        // Whichever delimiter comes first decides: in "/a:b" the slash precedes the colon, so the
        // colon belongs to the path and there is no scheme.
        auto const end = compact.find_first_of(":/?#");
        if (end == std::string::npos || compact[end] != ':' || end == 0 || !is_ascii_letter(compact[0]))
            return std::nullopt;
        bool const valid = std::all_of(compact.begin(), compact.begin() + static_cast<std::ptrdiff_t>(end),
            [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'; });
        if (!valid)
            return std::nullopt;
        return lower(std::string_view(compact).substr(0, end));
    }

    // Entries here and in the list below are compared with lowercased names, so they must be
    // written in lowercase to match.
    constexpr std::array<std::string_view, 5> blocked_elements { "script", "iframe", "object", "embed", "form" };
    constexpr std::array<std::string_view, 8> url_attributes { "href", "src", "action", "formaction", "xlink:href",
        "poster", "background", "cite" };

    // Both views point into the HTML being read. An absent value means the name had no "=", which
    // is distinct from a present but empty value such as alt="".
    struct Attribute {
        std::string_view name;
        std::optional<std::string_view> value;
    };

    struct Tag {
        std::size_t end { 0 }; // just past ">"
        bool closing { false };
        bool self_closing { false };
        std::string_view name;
        std::vector<Attribute> attributes;
    };

    // The tag at `position` (a "<" followed by a letter or "/" and a letter), or none when it is not closed by ">".
    std::optional<Tag> read_tag(std::string_view html, std::size_t position)
    {
        Tag tag;
        auto index = position + 1;
        if (index < html.size() && html[index] == '/') {
            tag.closing = true;
            ++index;
        }
        auto const name_begin = index;
        while (index < html.size() && !is_html_space(html[index]) && html[index] != '/' && html[index] != '>')
            ++index;
        tag.name = html.substr(name_begin, index - name_begin);
        while (index < html.size()) {
            char const c = html[index];
            if (is_html_space(c)) {
                ++index;
                continue;
            }
            if (c == '>') {
                tag.end = index + 1;
                return tag;
            }
            if (c == '/') {
                // Only a slash directly before ">" counts: "<br/>" sets the flag, while the slash
                // in "<a/b>" merely separates.
                tag.self_closing = index + 1 < html.size() && html[index + 1] == '>';
                ++index;
                continue;
            }
            auto const attribute_begin = index;
            while (index < html.size() && !is_html_space(html[index]) && html[index] != '=' && html[index] != '>'
                && html[index] != '/')
                ++index;
            // A name may begin with "=" or "/" in HTML; taking one byte keeps the loop moving.
            if (index == attribute_begin)
                ++index;
            Attribute attribute { html.substr(attribute_begin, index - attribute_begin), std::nullopt };
            // Looks past white space for "=" without moving index, so "href = x" is one attribute,
            // while in "disabled href" the scan resumes right after the first name.
            auto after_name = index;
            while (after_name < html.size() && is_html_space(html[after_name]))
                ++after_name;
            if (after_name < html.size() && html[after_name] == '=') {
                index = after_name + 1;
                while (index < html.size() && is_html_space(html[index]))
                    ++index;
                if (index >= html.size())
                    return std::nullopt;
                char const quote = html[index];
                if (quote == '"' || quote == '\'') {
                    // Jumping to the matching quote keeps a ">" inside a quoted value from ending
                    // the tag.
                    auto const close = html.find(quote, index + 1);
                    if (close == std::string_view::npos)
                        return std::nullopt;
                    attribute.value = html.substr(index + 1, close - index - 1);
                    index = close + 1;
                } else {
                    auto const value_begin = index;
                    // A slash is part of an unquoted value, so "<a href=x/>" yields the value "x/"
                    // and is not self-closing.
                    while (index < html.size() && !is_html_space(html[index]) && html[index] != '>')
                        ++index;
                    attribute.value = html.substr(value_begin, index - value_begin);
                }
            }
            tag.attributes.push_back(attribute);
        }
        return std::nullopt;
    }

    // Appends the code point as UTF-8, replacing zero, surrogates and values beyond 0x10FFFF with
    // U+FFFD. Each continuation byte carries six bits: 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, that
    // is C3 A9.
    void append_code_point(std::string& out, std::uint32_t code_point)
    {
        if (code_point == 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
            code_point = 0xFFFD;
        if (code_point < 0x80) {
            out.push_back(static_cast<char>(code_point));
        } else if (code_point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else if (code_point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        }
    }

    // An attribute value as the browser reads it, as far as a scheme is concerned: numeric character references
    // (with or without ";") and the named references that spell URL punctuation or white space.
    std::string decode_references(std::string_view value)
    {
        struct Named {
            std::string_view name;
            std::string_view text;
        };
        // Names are case-sensitive and include their semicolon, so "&colon" without it stays
        // literal. No name is a prefix of another, so their order doesn't matter.
        static constexpr std::array<Named, 8> named { {
            { "colon;", ":" },
            { "Tab;", "\t" },
            { "NewLine;", "\n" },
            { "amp;", "&" },
            { "sol;", "/" },
            { "lpar;", "(" },
            { "rpar;", ")" },
            { "period;", "." },
        } };
        std::string out;
        std::size_t index = 0;
        // Decoded text is never scanned again: "&amp;colon;" gives "&colon;", not ":".
        while (index < value.size()) {
            if (value[index] != '&') {
                out.push_back(value[index++]);
                continue;
            }
            auto const rest = value.substr(index + 1);
            if (rest.starts_with('#')) {
                bool const hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
                auto const digits_begin = rest.data() + (hex ? 2 : 1);
                std::uint32_t code_point = 0;
                auto const [end, error]
                    = std::from_chars(digits_begin, rest.data() + rest.size(), code_point, hex ? 16 : 10);
                // At least one digit is required, otherwise "&#;" falls through and its "&" is
                // copied literally. On overflow from_chars still moves end past all the digits but
                // leaves code_point unset, hence the U+FFFD.
                if (end != digits_begin) {
                    append_code_point(out, error == std::errc() ? code_point : 0xFFFD);
                    // The rest view shares storage with value, so the pointer difference is an
                    // offset into value. For "&#58;" end is at offset 4, and skipping the
                    // semicolon leaves index at 5.
                    index = static_cast<std::size_t>(end - value.data());
                    if (index < value.size() && value[index] == ';')
                        ++index;
                    continue;
                }
            }
            auto const found = std::find_if(
                named.begin(), named.end(), [&](Named const& entry) { return rest.starts_with(entry.name); });
            if (found != named.end()) {
                out.append(found->text);
                index += 1 + found->name.size();
                continue;
            }
            out.push_back(value[index++]);
        }
        return out;
    }

    // Expects element already in lowercase. Names beginning with "on" are dropped on every
    // element, names outside the URL list are kept, and the others depend on the URL check.
    bool keeps_attribute(std::string_view element, Attribute const& attribute)
    {
        auto const name = lower(attribute.name);
        if (name.starts_with("on"))
            return false;
        if (std::find(url_attributes.begin(), url_attributes.end(), name) == url_attributes.end())
            return true;
        // Only the src of an img is judged as an image; src on other elements follows the link
        // rules.
        auto const use = element == "img" && name == "src" ? UrlUse::Image : UrlUse::Link;
        return is_allowed_url(decode_references(attribute.value.value_or("")), use);
    }

    // Writes the tag afresh, with one space before each kept attribute and double quotes around
    // each value. Names keep their original case and values their original references, since the
    // decoded form serves only the decision.
    void append_tag(std::string& out, Tag const& tag)
    {
        auto const element = lower(tag.name);
        out.append(tag.closing ? "</" : "<").append(tag.name);
        for (auto const& attribute : tag.attributes) {
            if (!keeps_attribute(element, attribute))
                continue;
            out.push_back(' ');
            out.append(attribute.name);
            if (!attribute.value)
                continue;
            out.append("=\"");
            for (char c : *attribute.value) {
                // A value that was in single quotes may contain a double quote, which would end
                // the new quoting early: title='a"b' becomes title="a&quot;b".
                if (c == '"')
                    out.append("&quot;");
                else
                    out.push_back(c);
            }
            out.push_back('"');
        }
        out.append(tag.self_closing ? " />" : ">");
    }

} // namespace

// A URL without a recognised scheme, such as a relative path or a fragment, is allowed. Otherwise
// http and https pass for both uses, mailto only for links and data only for images. The exact
// comparisons rely on the scheme being lowercased.
bool is_allowed_url(std::string_view url, UrlUse use)
{
    auto const scheme = scheme_of(url);
    if (!scheme)
        return true;
    if (*scheme == "http" || *scheme == "https")
        return true;
    if (*scheme == "mailto")
        return use == UrlUse::Link;
    return *scheme == "data" && use == UrlUse::Image;
}

std::string sanitize_html(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    std::size_t position = 0;
    while (position < html.size()) {
        auto const open = html.find('<', position);
        if (open == std::string_view::npos)
            break;
        out.append(html.substr(position, open - position));
        auto const rest = html.substr(open);
        if (rest.starts_with("<!--")) {
            auto const close = html.find("-->", open + 4);
            if (close == std::string_view::npos) {
                out.append("&lt;");
                position = open + 1;
                continue;
            }
            out.append(html.substr(open, close + 3 - open));
            position = close + 3;
            continue;
        }
        // Establishes what the tag reader expects at this position. Another "<", as in "a < b", is
        // copied unchanged.
        bool const starts_tag = (rest.size() > 1 && is_ascii_letter(rest[1]))
            || (rest.size() > 2 && rest[1] == '/' && is_ascii_letter(rest[2]));
        if (!starts_tag) {
            out.push_back('<');
            position = open + 1;
            continue;
        }
        auto const tag = read_tag(html, open);
        // The parsed name excludes the slash, so closing tags of blocked elements match too:
        // "<form>x</form>" becomes "&lt;form>x&lt;/form>", with the content kept.
        bool const blocked = tag
            && std::find(blocked_elements.begin(), blocked_elements.end(), lower(tag->name)) != blocked_elements.end();
        if (!tag || blocked) {
            out.append("&lt;");
            // Resumes just after the "<" instead of at the tag's end. Once that "<" is text, its
            // quotes no longer enclose anything, so a tag inside an attribute value must be
            // examined in its own right.
            position = open + 1;
            continue;
        }
        append_tag(out, *tag);
        position = tag->end;
    }
    // Appends the text after the last "<", or nothing when the input is used up. The min keeps
    // substr within its valid range, as it throws for a start beyond the end.
    out.append(html.substr(std::min(position, html.size())));
    return out;
}

} // namespace vela_notebook::markdown
