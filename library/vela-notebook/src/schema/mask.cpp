/*
 * Replaces the string values of secret-looking keys in TOML text with a fixed mask and then
 * highlights the result. One left-to-right scan takes each quoted string or run of bare-key
 * characters as a possible key, tests its name, and looks past it for "=" and a string. Everything
 * else is copied through unchanged. Masking comes before highlighting, so the highlighter is
 * handed masked text.
 */
#include "vela_notebook/schema/mask.hpp"

#include <vela_notebook/highlight/highlight.hpp>

#include <tarn_core/mask.hpp>

#include <algorithm>
#include <array>

namespace vela_notebook::schema {

namespace {

    // A key is a secret when its name ends with one of these, whatever the letter case and whatever comes before:
    // `api_key`, `x-api-key`, `refresh_token`, `client_secret`, `db_password` and `access_key_id` all are.
    constexpr std::array<std::string_view, 8> secret_name_endings = {
        "key",
        "token",
        "secret",
        "password",
        "key_id",
        "secret_id",
        "authorization",
        "cookie",
    };

    // Works on ASCII alone, so the result does not depend on the locale and bytes of UTF-8
    // sequences pass through: 'K' (75) becomes 75 - 65 + 97 = 107, 'k'.
    char lower_ascii(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
    {
        // Must come first: the sizes are unsigned, so a shorter text would wrap the subtraction
        // below to a huge offset and `substr` would throw.
        if (text.size() < suffix.size())
            return false;
        auto const tail = text.substr(text.size() - suffix.size());
        return std::equal(
            tail.begin(), tail.end(), suffix.begin(), [](char a, char b) { return lower_ascii(a) == lower_ascii(b); });
    }

    bool is_secret_key(std::string_view key)
    {
        return std::any_of(secret_name_endings.begin(), secret_name_endings.end(),
            [key](std::string_view name) { return ends_with_ignoring_case(key, name); });
    }

    // The dot is left out, so a dotted key is tested part by part: in `headers.authorization` the
    // scan copies `headers` and the dot, then tests `authorization` on its own.
    bool is_bare_key_character(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    std::size_t skip_blanks(std::string_view text, std::size_t position)
    {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
            ++position;
        return position;
    }

    // A TOML string starting at `start` (on its quote): its delimiter and the offsets of its content and its end.
    // An unterminated multi-line string runs to the end of the text, a single-line one to the end of its line.
    struct StringSpan {
        std::string_view delimiter;
        std::size_t content_begin { 0 };
        std::size_t content_end { 0 };
        std::size_t end { 0 };
    };

    StringSpan string_span(std::string_view text, std::size_t start)
    {
        char const quote = text[start];
        bool const basic = quote == '"';
        StringSpan span;
        // Three quotes are tested before one; otherwise the opening of a multi-line string would
        // read as an empty string followed by a stray quote.
        if (text.substr(start, 3) == std::string_view(basic ? "\"\"\"" : "'''")) {
            span.delimiter = text.substr(start, 3);
            span.content_begin = start + 3;
            auto position = span.content_begin;
            while (position < text.size()) {
                // Skips the escaped character too, so `\"` does not close a basic string. In a
                // literal string the backslash is an ordinary character.
                if (basic && text[position] == '\\') {
                    position += 2;
                    continue;
                }
                if (text.substr(position, 3) == span.delimiter) {
                    // Up to two quotes may end the content right before the closing delimiter.
                    auto close = position;
                    // For `"""a"""""` the first match is at offset 4; two more quotes follow, so
                    // `close` moves to 6, the content is `a""` and the end is 9.
                    while (close + 3 < text.size() && text[close + 3] == quote && close - position < 2)
                        ++close;
                    span.content_end = close;
                    span.end = close + 3;
                    return span;
                }
                ++position;
            }
            span.content_end = span.end = text.size();
            return span;
        }
        span.delimiter = text.substr(start, 1);
        span.content_begin = start + 1;
        auto position = span.content_begin;
        while (position < text.size() && text[position] != '\n') {
            if (basic && text[position] == '\\') {
                position += 2;
                continue;
            }
            if (text[position] == quote) {
                span.content_end = position;
                span.end = position + 1;
                return span;
            }
            ++position;
        }
        // An escape at the very end can step past the text: for `"a\` the position goes from 2 to
        // 4 and is cut back to 3. A line break stays outside the span.
        span.content_end = span.end = std::min(position, text.size());
        return span;
    }

    // After a key ending at `key_end`: when "=" and a string follow, the string's span.
    std::optional<StringSpan> assigned_string(std::string_view text, std::size_t key_end)
    {
        auto position = skip_blanks(text, key_end);
        if (position >= text.size() || text[position] != '=')
            return std::nullopt;
        position = skip_blanks(text, position + 1);
        if (position >= text.size() || (text[position] != '"' && text[position] != '\''))
            return std::nullopt;
        return string_span(text, position);
    }

    void append_masked(std::string& out, StringSpan const& value, std::string_view text, std::size_t value_start)
    {
        // An empty string has nothing to hide and is copied as written, so it stays visible that
        // no value is set.
        if (value.content_begin == value.content_end) {
            out.append(text.substr(value_start, value.end - value_start));
            return;
        }
        out.append(value.delimiter);
        out.append(tarn_core::mask::masked_value);
        out.append(value.delimiter);
    }

} // namespace

std::string mask_schema_text(std::string_view source)
{
    std::string out;
    out.reserve(source.size());
    std::size_t position = 0;
    while (position < source.size()) {
        char const c = source[position];
        std::string_view key;
        std::size_t key_end = 0;
        if (c == '"' || c == '\'') {
            auto const span = string_span(source, position);
            key = source.substr(span.content_begin, span.content_end - span.content_begin);
            key_end = span.end;
        } else if (is_bare_key_character(c)) {
            key_end = position;
            while (key_end < source.size() && is_bare_key_character(source[key_end]))
                ++key_end;
            key = source.substr(position, key_end - position);
        } else {
            out.push_back(c);
            ++position;
            continue;
        }
        // A string that is itself a value also arrives here as a candidate key; it is copied
        // whole, so the scan never restarts in the middle of it.
        auto const value = is_secret_key(key) ? assigned_string(source, key_end) : std::nullopt;
        if (!value) {
            out.append(source.substr(position, key_end - position));
            position = key_end;
            continue;
        }
        // For `api_key = "abc"` the content begins at 11 and the delimiter has size 1, so 10 is
        // the opening quote: `api_key = ` is copied, the mask written, and the scan resumes at 15.
        auto const value_start = value->content_begin - value->delimiter.size();
        out.append(source.substr(position, value_start - position));
        append_masked(out, *value, source, value_start);
        position = value->end;
    }
    return out;
}

std::string mask_schema_secrets(SchemaInput const& input)
{
    auto masked = mask_schema_text(input.source);
    auto highlighted = highlight::highlight_code(masked, "TOML");
    // Highlighting is optional: on failure the plain text is returned, already masked.
    if (highlighted.is_error())
        return masked;
    return highlighted.release_value();
}

} // namespace vela_notebook::schema
