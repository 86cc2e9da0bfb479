/*
 * Decides whether a text is an acceptable HTTP URI and, if not, which fixed message describes the
 * failure. http_uri_failure sorts the text by its shape: a single character, a path starting with
 * "/", or an optional scheme followed by an authority. scan_scheme and scan_authority report how
 * far they read, and the remainder goes to path_and_query_failure. In both scan results the
 * failure must be looked at before the offset. The messages are views of string literals, so they
 * stay valid after the call.
 */
#include "validation/parsers.hpp"

#include <platform/base/text/utf8.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarn_core::validation::detail {

namespace {

    constexpr std::string_view invalid_uri_character = "invalid uri character";
    constexpr std::string_view invalid_authority = "invalid authority";
    constexpr std::string_view invalid_format = "invalid format";
    constexpr std::string_view uri_too_long = "uri too long";
    constexpr std::string_view empty_string = "empty string";
    constexpr std::string_view scheme_too_long = "scheme too long";

    constexpr std::size_t max_uri_length = 65534;
    constexpr std::size_t max_scheme_length = 64;

    bool is_alphanumeric(unsigned char byte)
    {
        return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    }

    // The characters an authority may hold (besides "%", which only user information may use).
    bool is_uri_character(unsigned char byte)
    {
        if (is_alphanumeric(byte))
            return true;
        switch (byte) {
        case '!':
        case '#':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case ';':
        case '=':
        case '?':
        case '@':
        case '[':
        case ']':
        case '_':
        case '~':
            return true;
        default:
            return false;
        }
    }

    bool is_scheme_character(unsigned char byte)
    {
        return is_alphanumeric(byte) || byte == '+' || byte == '-' || byte == '.';
    }

    // The prefix must be given in lower case, since only the text's letters are folded.
    bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
    {
        if (text.size() < prefix.size())
            return false;
        for (std::size_t index = 0; index < prefix.size(); ++index) {
            auto character = text[index];
            if (character >= 'A' && character <= 'Z')
                character = static_cast<char>(character - 'A' + 'a');
            if (character != prefix[index])
                return false;
        }
        return true;
    }

    struct SchemeScan {
        std::optional<std::string_view> failure;
        std::size_t consumed = 0; // the scheme and "://"; 0 when there is no scheme
    };

    // Finds a leading scheme without judging the rest. No scheme is not a failure: "localhost:80"
    // has a colon but no "//" after it, so consumed stays 0 and the caller reads the text as an
    // authority.
    SchemeScan scan_scheme(std::string_view text)
    {
        if (starts_with_ignoring_case(text, "http://"))
            return { std::nullopt, 7 };
        if (starts_with_ignoring_case(text, "https://"))
            return { std::nullopt, 8 };
        if (text.size() <= 3)
            return {};
        for (std::size_t index = 0; index < text.size(); ++index) {
            auto const byte = static_cast<unsigned char>(text[index]);
            if (byte == ':') {
                // The size test makes sure that two characters follow the colon before they are
                // compared.
                if (text.size() < index + 3 || text.substr(index + 1, 2) != "//")
                    return {};
                // The index equals the scheme's length, so 64 characters pass and 65 fail.
                if (index > max_scheme_length)
                    return { scheme_too_long, 0 };
                return { std::nullopt, index + 3 };
            }
            if (!is_scheme_character(byte))
                return {};
        }
        return {};
    }

    struct AuthorityScan {
        std::optional<std::string_view> failure;
        std::size_t end = 0;
    };

    // Reads up to the first "/", "?" or "#", or to the end of the text, and returns that offset.
    // Colons and percent signs are judged by what follows them, so the loop only keeps running
    // state, and the final test decides.
    AuthorityScan scan_authority(std::string_view text)
    {
        constexpr std::uint32_t max_colons = 8; // [FEDC:BA98:7654:3210:FEDC:BA98:7654:3210]:80
        std::uint32_t colon_count = 0;
        bool start_bracket = false;
        bool end_bracket = false;
        bool has_percent = false;
        std::size_t end = text.size();
        std::optional<std::size_t> at_sign;
        for (std::size_t index = 0; index < text.size(); ++index) {
            auto const byte = static_cast<unsigned char>(text[index]);
            if (byte == '/' || byte == '?' || byte == '#') {
                end = index;
                break;
            }
            if (byte == ':') {
                // Many colons are let through for now, because they may turn out to lie inside
                // brackets or user information.
                if (colon_count >= max_colons)
                    return { invalid_authority };
                ++colon_count;
            } else if (byte == '[') {
                if (has_percent || start_bracket)
                    return { invalid_authority };
                start_bracket = true;
            } else if (byte == ']') {
                if (!start_bracket || end_bracket)
                    return { invalid_authority };
                end_bracket = true;
                // Colons inside the brackets belong to the address. In "[::1]:80" the count goes
                // to 2, back to 0 here, and ends at 1 for the port.
                colon_count = 0;
                has_percent = false;
            } else if (byte == '@') {
                at_sign = index;
                // What came before was user information, so its colons and percent signs no longer
                // matter: "user:p%20@host:80" ends with one colon and no percent sign.
                colon_count = 0;
                has_percent = false;
            } else if (byte == '%') {
                has_percent = true; // fine in user information only, which an "@" later confirms
            } else if (!is_uri_character(byte)) {
                return { invalid_uri_character };
            }
        }
        // Refuses unpaired brackets, more than one colon left over as in "a:b:80", nothing after
        // the last "@", and a percent sign outside user information. Testing end > 0 first keeps
        // end - 1 from wrapping.
        if (start_bracket != end_bracket || colon_count > 1 || (end > 0 && at_sign == end - 1) || has_percent)
            return { invalid_authority };
        return { std::nullopt, end };
    }

    // The ranges leave out space, "#", "<", ">", "?" and the backquote. The caller handles "?" and
    // "#" before asking.
    bool is_path_byte(unsigned char byte)
    {
        return byte == 0x21 || (byte >= 0x24 && byte <= 0x3B) || byte == 0x3D || (byte >= 0x40 && byte <= 0x5F)
            || (byte >= 0x61 && byte <= 0x7A) || byte == 0x7C || byte == 0x7E || byte == '"' || byte == '{'
            || byte == '}';
    }

    // Unlike in a path, "?" and the backquote are allowed here, so a second "?" is plain data,
    // while the double quote is refused.
    bool is_query_byte(unsigned char byte)
    {
        return byte == 0x21 || (byte >= 0x24 && byte <= 0x3B) || byte == 0x3D || (byte >= 0x3F && byte <= 0x7E);
    }

    // A path with an optional query; a fragment is cut off. Bytes above 0x7E must form valid UTF-8.
    std::optional<std::string_view> path_and_query_failure(std::string_view text)
    {
        std::size_t index = 0;
        std::size_t end = text.size();
        bool in_query = false;
        for (; index < text.size(); ++index) {
            auto const byte = static_cast<unsigned char>(text[index]);
            if (byte == '#') {
                end = index;
                break;
            }
            // These bytes are not judged one by one; the UTF-8 check after the loop covers them.
            if (byte >= 0x7F)
                continue;
            if (!in_query && byte == '?') {
                in_query = true;
                continue;
            }
            if (in_query ? !is_query_byte(byte) : !is_path_byte(byte))
                return invalid_uri_character;
        }
        // Only the part before "#" is checked, so nothing in a fragment can cause a failure.
        if (!platform::base::text::is_valid_utf8(text.substr(0, end)))
            return invalid_uri_character;
        return std::nullopt;
    }

} // namespace

std::optional<std::string_view> http_uri_failure(std::string_view text)
{
    if (text.size() > max_uri_length)
        return uri_too_long;
    if (text.empty())
        return empty_string;
    // One character is either "/" or "*", or must be an authority by itself: "a" passes, while "?"
    // ends the authority at 0 and is refused.
    if (text.size() == 1) {
        if (text == "/" || text == "*")
            return std::nullopt;
        auto const authority = scan_authority(text);
        if (authority.failure)
            return authority.failure;
        return authority.end == text.size() ? std::nullopt : std::optional(invalid_uri_character);
    }
    if (text.front() == '/')
        return path_and_query_failure(text);

    auto const scheme = scan_scheme(text);
    if (scheme.failure)
        return scheme.failure;
    auto const rest = text.substr(scheme.consumed);
    auto const authority = scan_authority(rest);
    if (authority.failure)
        return authority.failure;
    // Without a scheme the authority must be the whole text: "example.com:80" passes,
    // "example.com/path" is an invalid format.
    if (scheme.consumed == 0)
        return authority.end == rest.size() ? std::nullopt : std::optional(invalid_format);
    if (authority.end == 0)
        return invalid_format;
    return path_and_query_failure(rest.substr(authority.end));
}

} // namespace tarn_core::validation::detail
