#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tarn_core/mask.hpp>

namespace tarn_core::mask {

namespace {

    // Longest first, so that `secret_access_key` is not read as a shorter name that it ends with.
    constexpr std::array<std::string_view, 5> secret_key_names {
        "secret_access_key",
        "access_key_secret",
        "secret_key",
        "password",
        "token",
    };

    constexpr std::string_view cut_marker = "\xE2\x80\xA6"; // …

    char ascii_lower(char character)
    {
        if (character >= 'A' && character <= 'Z')
            return static_cast<char>(character - 'A' + 'a');
        return character;
    }

    bool is_identifier_character(char character)
    {
        auto const lower = ascii_lower(character);
        return (lower >= 'a' && lower <= 'z') || (character >= '0' && character <= '9') || character == '_';
    }

    bool is_blank(char character)
    {
        return character == ' ' || character == '\t';
    }

    bool ends_bare_value(char character)
    {
        switch (character) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ',':
        case ';':
        case ')':
        case '&':
        case '}':
        case ']':
        case '"':
        case '\'':
            return true;
        default:
            return false;
        }
    }

    bool starts_with_ignoring_case(std::string_view text, std::size_t position, std::string_view name)
    {
        if (text.size() - position < name.size())
            return false;
        for (std::size_t index = 0; index < name.size(); ++index) {
            if (ascii_lower(text[position + index]) != name[index])
                return false;
        }
        return true;
    }

    // The length of the secret key name that starts at `position`, or 0. The name must not go on as a longer
    // identifier (`tokens`, `token_count` are not secrets).
    std::size_t secret_name_length_at(std::string_view text, std::size_t position)
    {
        for (auto const name : secret_key_names) {
            if (!starts_with_ignoring_case(text, position, name))
                continue;
            auto const end = position + name.size();
            if (end < text.size() && is_identifier_character(text[end]))
                return 0;
            return name.size();
        }
        return 0;
    }

    // Where the value begins after a key name that ends at `position`: past an optional closing quote, blanks, the
    // separator and blanks. `npos` when no separator follows.
    std::size_t value_start_after(std::string_view text, std::size_t position)
    {
        if (position < text.size() && (text[position] == '"' || text[position] == '\'' || text[position] == '`'))
            ++position;
        while (position < text.size() && is_blank(text[position]))
            ++position;
        if (position >= text.size())
            return std::string_view::npos;
        if (text[position] == ':') {
            ++position;
        } else if (text[position] == '=') {
            ++position;
            if (position < text.size() && text[position] == '=')
                ++position;
        } else {
            return std::string_view::npos;
        }
        while (position < text.size() && is_blank(text[position]))
            ++position;
        return position;
    }

    // The end (exclusive) of the quoted content that begins at `position`, just after the opening quote; the end of the
    // text when the quote is never closed, so that an unterminated value is hidden whole.
    std::size_t quoted_content_end(std::string_view text, std::size_t position, char quote)
    {
        while (position < text.size()) {
            auto const character = text[position];
            if (quote == '"' && character == '\\') {
                position += 2;
                continue;
            }
            if (character == quote) {
                if (quote == '\'' && position + 1 < text.size() && text[position + 1] == '\'') {
                    position += 2;
                    continue;
                }
                return position;
            }
            ++position;
        }
        return text.size();
    }

} // namespace

std::string secret_values(std::string_view text)
{
    std::string masked;
    masked.reserve(text.size());
    std::size_t copied_up_to = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        auto const name_length = secret_name_length_at(text, position);
        if (name_length == 0) {
            ++position;
            continue;
        }
        auto const value_start = value_start_after(text, position + name_length);
        if (value_start == std::string_view::npos || value_start >= text.size()) {
            position += name_length;
            continue;
        }
        std::size_t content_start = value_start;
        std::size_t content_end = value_start;
        std::size_t resume = value_start;
        auto const opening = text[value_start];
        if (opening == '\'' || opening == '"') {
            content_start = value_start + 1;
            content_end = quoted_content_end(text, content_start, opening);
            resume = content_end < text.size() ? content_end + 1 : content_end;
        } else {
            while (content_end < text.size() && !ends_bare_value(text[content_end]))
                ++content_end;
            resume = content_end;
        }
        if (content_end > content_start) {
            masked.append(text.substr(copied_up_to, content_start - copied_up_to));
            masked.append(masked_value);
            copied_up_to = content_end;
        }
        position = resume > position + name_length ? resume : position + name_length;
    }
    masked.append(text.substr(copied_up_to));
    return masked;
}

std::string loggable_statement(std::string_view statement)
{
    auto masked = secret_values(statement);
    if (masked.size() <= max_logged_statement_bytes)
        return masked;
    auto cut = max_logged_statement_bytes - cut_marker.size();
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(masked[cut]) & 0xC0) == 0x80)
        --cut;
    masked.resize(cut);
    masked.append(cut_marker);
    return masked;
}

} // namespace tarn_core::mask
