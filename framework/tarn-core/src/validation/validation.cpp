/*
 * Checks a field's value against a format given by name and collects the failures in a Validation.
 * validate_format looks the name up in a fixed table and takes one of two paths: character formats
 * test the value one code point at a time, the others hand the whole text to a parser. Both yield
 * an optional message, where none means that the value passed, and a message is recorded as an
 * error for the field. append stores entries in a fixed array inside the object and moves them to
 * a vector once that array is full.
 */
#include "tarn_core/validation/validation.hpp"

#include "datetime/text_parse.hpp"
#include "validation/parsers.hpp"

#include <tarn_core/datetime/from_str.hpp>
#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/base/text/utf8.hpp>

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_core::validation {

namespace {

    // The kinds fall into two groups, told apart by is_character_format. The switches over them
    // have no default label, so a compiler can warn when a new kind is left out of one.
    enum class FormatKind : std::uint8_t {
        Ascii,
        Alphabetic,
        Alphanumeric,
        Numeric,
        Lowercase,
        Uppercase,
        AsciiAlphabetic,
        AsciiAlphanumeric,
        AsciiDigit,
        AsciiHexdigit,
        AsciiLowercase,
        AsciiUppercase,
        Date,
        Time,
        DateTime,
        Ip,
        Ipv4,
        Ipv6,
        Uuid,
        Uri,
        Hostname,
        Host,
    };

    // One row of the table. The last two members are filled for character formats only, because
    // the parsers word their own messages.
    struct FormatSpec {
        std::string_view name;
        FormatKind kind;
        // Character formats: the end of the message after "char `c` at the index `i` " and the log target.
        std::string_view character_message;
        std::string_view target;
    };

    // The rows are sorted by name length, but find_format does not rely on it. A new format needs
    // an enumerator, a row here with the array size raised, and a case in accepts,
    // is_character_format and parsed_format_failure.
    constexpr std::array<FormatSpec, 22> formats { {
        { "ip", FormatKind::Ip, {}, {} },
        { "uri", FormatKind::Uri, {}, {} },
        { "date", FormatKind::Date, {}, {} },
        { "host", FormatKind::Host, {}, {} },
        { "ipv4", FormatKind::Ipv4, {}, {} },
        { "ipv6", FormatKind::Ipv6, {}, {} },
        { "time", FormatKind::Time, {}, {} },
        { "uuid", FormatKind::Uuid, {}, {} },
        { "ascii", FormatKind::Ascii, "is not an ASCII character", "tarn_core::validation::validator::ascii" },
        { "numeric", FormatKind::Numeric, "is not numeric", "tarn_core::validation::validator::numeric" },
        { "hostname", FormatKind::Hostname, {}, {} },
        { "date-time", FormatKind::DateTime, {}, {} },
        { "lowercase", FormatKind::Lowercase, "is not lowercase", "tarn_core::validation::validator::lowercase" },
        { "uppercase", FormatKind::Uppercase, "is not uppercase", "tarn_core::validation::validator::uppercase" },
        { "alphabetic", FormatKind::Alphabetic, "is not alphabetic", "tarn_core::validation::validator::alphabetic" },
        { "ascii-digit", FormatKind::AsciiDigit, "is not an ASCII decimal digit",
            "tarn_core::validation::validator::ascii_digit" },
        { "alphanumeric", FormatKind::Alphanumeric, "is not alphanumeric",
            "tarn_core::validation::validator::alphanumeric" },
        { "ascii-hexdigit", FormatKind::AsciiHexdigit, "is not an ASCII hexadecimal digit",
            "tarn_core::validation::validator::ascii_hexdigit" },
        { "ascii-lowercase", FormatKind::AsciiLowercase, "is not ASCII lowercase",
            "tarn_core::validation::validator::ascii_lowercase" },
        { "ascii-uppercase", FormatKind::AsciiUppercase, "is not ASCII uppercase",
            "tarn_core::validation::validator::ascii_uppercase" },
        { "ascii-alphabetic", FormatKind::AsciiAlphabetic, "is not ASCII alphabetic",
            "tarn_core::validation::validator::ascii_alphabetic" },
        { "ascii-alphanumeric", FormatKind::AsciiAlphanumeric, "is not ASCII alphanumeric",
            "tarn_core::validation::validator::ascii_alphanumeric" },
    } };

    // The names span lengths 2 to 18; the length picks the candidates before any text is compared.
    FormatSpec const* find_format(std::string_view name)
    {
        // These limits must follow the table: a longer name added there, without a change here,
        // would never be found. The longest now is `ascii-alphanumeric` with 18.
        if (name.size() < 2 || name.size() > 18)
            return nullptr;
        for (auto const& spec : formats) {
            // The table has static storage, so the pointer stays valid for the whole run.
            if (spec.name.size() == name.size() && spec.name == name)
                return &spec;
        }
        return nullptr;
    }

    bool is_ascii_letter(char32_t c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    bool is_ascii_digit(char32_t c)
    {
        return c >= '0' && c <= '9';
    }

    // Goes by the general category, so it takes U+0663 (Arabic digit three), U+2167 (Roman numeral
    // eight) and U+00BD (one half), but not U+4E00, the Chinese sign for one, which is categorized
    // as a letter.
    bool is_unicode_numeric(char32_t c)
    {
        auto const category = u_charType(static_cast<UChar32>(c));
        return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
    }

    bool has_property(char32_t c, UProperty property)
    {
        return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0;
    }

    // ASCII characters are decided by their code; the property tables are consulted only above U+007F.
    bool accepts(FormatKind kind, char32_t c)
    {
        bool const ascii = c < 0x80;
        switch (kind) {
        case FormatKind::Ascii:
            return ascii;
        case FormatKind::Alphabetic:
            return ascii ? is_ascii_letter(c) : has_property(c, UCHAR_ALPHABETIC);
        case FormatKind::Alphanumeric:
            return ascii ? is_ascii_letter(c) || is_ascii_digit(c)
                         : has_property(c, UCHAR_ALPHABETIC) || is_unicode_numeric(c);
        case FormatKind::Numeric:
            return ascii ? is_ascii_digit(c) : is_unicode_numeric(c);
        case FormatKind::Lowercase:
            // A character without case is refused here and by Uppercase alike, so `abc1` is not
            // lowercase because of its digit, and a space fails as well.
            return ascii ? c >= 'a' && c <= 'z' : has_property(c, UCHAR_LOWERCASE);
        case FormatKind::Uppercase:
            return ascii ? c >= 'A' && c <= 'Z' : has_property(c, UCHAR_UPPERCASE);
        case FormatKind::AsciiAlphabetic:
            return is_ascii_letter(c);
        case FormatKind::AsciiAlphanumeric:
            return is_ascii_letter(c) || is_ascii_digit(c);
        case FormatKind::AsciiDigit:
            return is_ascii_digit(c);
        case FormatKind::AsciiHexdigit:
            return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        case FormatKind::AsciiLowercase:
            return c >= 'a' && c <= 'z';
        case FormatKind::AsciiUppercase:
            return c >= 'A' && c <= 'Z';
        // These kinds are not judged by single characters. validate_format keeps them away from
        // here, and false would refuse any character that came through.
        case FormatKind::Date:
        case FormatKind::Time:
        case FormatKind::DateTime:
        case FormatKind::Ip:
        case FormatKind::Ipv4:
        case FormatKind::Ipv6:
        case FormatKind::Uuid:
        case FormatKind::Uri:
        case FormatKind::Hostname:
        case FormatKind::Host:
            return false;
        }
        unreachable();
    }

    // Chooses the path in validate_format, so it has to agree with the other two switches. A
    // character kind answered with false would go to parsed_format_failure, which reports no
    // failure for it, and every value would pass.
    bool is_character_format(FormatKind kind)
    {
        switch (kind) {
        case FormatKind::Ascii:
        case FormatKind::Alphabetic:
        case FormatKind::Alphanumeric:
        case FormatKind::Numeric:
        case FormatKind::Lowercase:
        case FormatKind::Uppercase:
        case FormatKind::AsciiAlphabetic:
        case FormatKind::AsciiAlphanumeric:
        case FormatKind::AsciiDigit:
        case FormatKind::AsciiHexdigit:
        case FormatKind::AsciiLowercase:
        case FormatKind::AsciiUppercase:
            return true;
        case FormatKind::Date:
        case FormatKind::Time:
        case FormatKind::DateTime:
        case FormatKind::Ip:
        case FormatKind::Ipv4:
        case FormatKind::Ipv6:
        case FormatKind::Uuid:
        case FormatKind::Uri:
        case FormatKind::Hostname:
        case FormatKind::Host:
            return false;
        }
        // Reached only by a value that is no enumerator, since each of them returns above.
        unreachable();
    }

    // The message for the first character that the format refuses, none when every character passes. A byte that does
    // not begin a valid UTF-8 sequence is refused and shown as U+FFFD.
    std::optional<std::string> first_refused_character(FormatSpec const& spec, std::string_view value)
    {
        auto const* const begin = value.data();
        auto const* const end = value.data() + value.size();
        for (auto const* cursor = begin; cursor < end;) {
            auto const sequence = platform::base::text::decode_utf8(cursor, end);
            bool const valid = sequence.length != 0;
            // The order matters: accepts must not see the code point of a sequence that failed to
            // decode.
            if (valid && accepts(spec.kind, sequence.code_point)) {
                cursor += sequence.length;
                continue;
            }
            std::string message = "char `";
            if (valid)
                message.append(cursor, sequence.length);
            else
                message.append("\xEF\xBF\xBD");
            message.append("` at the index `");
            // The index counts bytes from 0, not characters. For `é1` as alphabetic, the é takes
            // two bytes and the message reads: char `1` at the index `2` is not alphabetic.
            message.append(std::to_string(cursor - begin));
            message.append("` ");
            message.append(spec.character_message);
            return message;
        }
        // An empty value also ends here, so it passes every character format.
        return std::nullopt;
    }

    // Each parser reports in its own way, with an enum, a result, a bool or an optional text. This
    // brings them to one shape: a message of its own on failure, nothing on success.
    std::optional<std::string> parsed_format_failure(FormatKind kind, std::string_view value)
    {
        using datetime::detail::TextParseFailure;
        // Shared by dates and times, whose parsers return the same enum, with None for success.
        auto const date_failure = [](TextParseFailure failure) -> std::optional<std::string> {
            if (failure == TextParseFailure::None)
                return std::nullopt;
            return std::string(datetime::detail::text_parse_failure_message(failure));
        };
        switch (kind) {
        case FormatKind::Date:
            return date_failure(datetime::detail::parse_calendar_date(value));
        case FormatKind::Time:
            return date_failure(datetime::detail::parse_time_of_day(value));
        case FormatKind::DateTime: {
            auto parsed = datetime::date_time_from_str(value);
            if (parsed.is_error())
                return std::string(parsed.error().message());
            return std::nullopt;
        }
        case FormatKind::Ip:
            // IPv6 is tried only when the text is not IPv4, and the message names neither, since
            // either would have been accepted.
            if (detail::is_ipv4_address(value) || detail::is_ipv6_address(value))
                return std::nullopt;
            return std::string("invalid IP address syntax");
        case FormatKind::Ipv4:
            if (detail::is_ipv4_address(value))
                return std::nullopt;
            return std::string("invalid IPv4 address syntax");
        case FormatKind::Ipv6:
            if (detail::is_ipv6_address(value))
                return std::nullopt;
            return std::string("invalid IPv6 address syntax");
        case FormatKind::Uuid:
            return detail::uuid_failure(value);
        case FormatKind::Uri:
            // The failure is copied into a string here, as for Hostname below, because the return
            // type owns its text.
            if (auto const failure = detail::http_uri_failure(value))
                return std::string(*failure);
            return std::nullopt;
        case FormatKind::Hostname:
            if (auto const failure = detail::url_host_failure(value))
                return std::string(*failure);
            return std::nullopt;
        case FormatKind::Host:
            return detail::host_and_port_failure(value);
        // Judged by first_refused_character instead. They are listed to keep the switch complete.
        case FormatKind::Ascii:
        case FormatKind::Alphabetic:
        case FormatKind::Alphanumeric:
        case FormatKind::Numeric:
        case FormatKind::Lowercase:
        case FormatKind::Uppercase:
        case FormatKind::AsciiAlphabetic:
        case FormatKind::AsciiAlphanumeric:
        case FormatKind::AsciiDigit:
        case FormatKind::AsciiHexdigit:
        case FormatKind::AsciiLowercase:
        case FormatKind::AsciiUppercase:
            return std::nullopt;
        }
        unreachable();
    }

} // namespace

// Keeps all entries in one place at a time: in m_inline while m_count is no larger than that
// array, in m_spilled beyond that. Code that reads the entries must choose by the same comparison.
void Validation::append(std::string_view field, error::Error error)
{
    if (m_count < m_inline.size()) {
        m_inline[m_count] = ValidationEntry { field, std::move(error) };
        ++m_count;
        return;
    }
    // True only for the first entry that no longer fits, because m_count grows past the array size
    // right after. The older entries are moved over first, so m_spilled holds all of them in the
    // order they were added.
    if (m_count == m_inline.size()) {
        // Room for twice the array, so the move and the next few entries cause no further
        // allocation.
        m_spilled.reserve(m_inline.size() * 2);
        for (auto& entry : m_inline)
            m_spilled.push_back(std::move(entry));
    }
    m_spilled.push_back(ValidationEntry { field, std::move(error) });
    ++m_count;
}

void Validation::validate_format(std::string_view field, std::string_view value, std::string_view format)
{
    auto const* spec = find_format(format);
    // An unknown name is logged but not recorded, so the value goes unchecked and the field gets
    // no error from this call.
    if (!spec) {
        TARN_WARN("tarn_core::validation",
            { "message",
                "unsupported format `" + std::string(format) + "` for the field `" + std::string(field) + "`" });
        return;
    }
    if (is_character_format(spec->kind)) {
        auto message = first_refused_character(*spec, value);
        if (!message)
            return;
        // The message is logged before it is recorded, because record receives it by move and may
        // leave it empty.
        TARN_WARN(spec->target, { "message", *message });
        record(field, std::move(*message));
        return;
    }
    // This path writes no log line of its own. The message travels inside a FormatError, while the
    // character path passes plain text to record.
    if (auto failure = parsed_format_failure(spec->kind, value))
        record_fail(field, FormatError { std::move(*failure) });
}

} // namespace tarn_core::validation
