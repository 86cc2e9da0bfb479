/*
 * Parses dates, times of day and date-times by hand and reports the first failure as a
 * TextParseFailure. Scanner holds the unread part of the text and shortens it as steps succeed, so
 * steps must run in the order of the text. The scan functions fill a Fields value, check_date
 * tests the day against its month, and to_instant turns the fields into UTC seconds.
 * parse_date_time_text picks a grammar by length and by signs of an offset; the two other parse
 * functions with external linkage only check a text and drop what they read.
 */
#include "datetime/text_parse.hpp"

#include "datetime/civil.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tarn_core/unreachable.hpp>

namespace tarn_core::datetime::detail {

namespace {

    using Failure = TextParseFailure;

    constexpr std::int64_t max_year = 9999; // years the local-time conversion handles everywhere

    bool is_space(char character)
    {
        return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\v'
            || character == '\f';
    }

    bool is_digit(char character)
    {
        return character >= '0' && character <= '9';
    }

    // The zero defaults matter: what a text leaves out reads as zero, so a date alone becomes
    // midnight UTC. second may hold 60, and offset_seconds is positive east of UTC.
    struct Fields {
        std::int64_t year = 0;
        std::int64_t month = 0;
        std::int64_t day = 0;
        std::int64_t hour = 0;
        std::int64_t minute = 0;
        std::int64_t second = 0;
        std::uint32_t nanosecond = 0;
        std::int64_t offset_seconds = 0;
    };

    // Reads a text item by item; each step consumes what it read and reports the first failure.
    class Scanner {
    public:
        explicit Scanner(std::string_view text)
            : m_rest(text)
        {
        }

        [[nodiscard]] std::string_view rest() const { return m_rest; }
        // count must not exceed what is left, so callers look at rest() first.
        void advance(std::size_t count) { m_rest.remove_prefix(count); }

        void skip_space()
        {
            while (!m_rest.empty() && is_space(m_rest.front()))
                m_rest.remove_prefix(1);
        }

        // At least `minimum` and at most `maximum` digits.
        Failure number(std::size_t minimum, std::size_t maximum, std::int64_t& value)
        {
            // A text that ends early is told apart from a wrong character: with a minimum of 1, an
            // empty rest is TooShort and "x" is Invalid.
            if (m_rest.size() < minimum)
                return Failure::TooShort;
            value = 0;
            std::size_t index = 0;
            for (; index < maximum && index < m_rest.size(); ++index) {
                auto const character = m_rest[index];
                if (!is_digit(character)) {
                    // Once the minimum is reached, a non-digit just ends the number and stays for
                    // the next step.
                    if (index < minimum)
                        return Failure::Invalid;
                    break;
                }
                // Tested before the multiplication, with room for a last digit of 9, so the next
                // line cannot overflow however many digits a signed year has.
                if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
                    return Failure::OutOfRange;
                value = value * 10 + (character - '0');
            }
            m_rest.remove_prefix(index);
            return Failure::None;
        }

        // A two-digit field (blanks before it allowed) checked against its range as soon as it is read.
        Failure field(std::int64_t& value, std::int64_t low, std::int64_t high)
        {
            skip_space();
            // At most two digits are taken: "123" reads as 12 and leaves the 3 for the next step.
            if (auto const failure = number(1, 2, value); failure != Failure::None)
                return failure;
            return value < low || value > high ? Failure::OutOfRange : Failure::None;
        }

        // A year: four digits at most without a sign, any number after "+" or "-".
        Failure year(std::int64_t& value)
        {
            skip_space();
            if (!m_rest.empty() && (m_rest.front() == '+' || m_rest.front() == '-')) {
                bool const negative = m_rest.front() == '-';
                m_rest.remove_prefix(1);
                // Leading zeros are allowed, so "+002024" is 2024. The value read is zero or more,
                // so negating it cannot overflow.
                if (auto const failure = number(1, std::numeric_limits<std::size_t>::max(), value);
                    failure != Failure::None)
                    return failure;
                if (negative)
                    value = -value;
            } else if (auto const failure = number(1, 4, value); failure != Failure::None) {
                return failure;
            }
            // Only a signed year can fail here, as four digits reach 9999 at most. An unsigned
            // "12024" is read as 1202, and the "-" expected next then meets the 4.
            return value < -max_year || value > max_year ? Failure::OutOfRange : Failure::None;
        }

        Failure literal(char expected)
        {
            if (m_rest.empty())
                return Failure::TooShort;
            if (m_rest.front() != expected)
                return Failure::Invalid;
            m_rest.remove_prefix(1);
            return Failure::None;
        }

        // An optional "." and fraction digits; the first nine count, later ones are read and dropped.
        Failure fraction(std::uint32_t& nanosecond)
        {
            // Without a point there is no fraction and nanosecond keeps its value; after a point,
            // at least one digit must follow.
            if (m_rest.empty() || m_rest.front() != '.')
                return Failure::None;
            m_rest.remove_prefix(1);
            if (m_rest.empty())
                return Failure::TooShort;
            if (!is_digit(m_rest.front()))
                return Failure::Invalid;
            std::uint32_t value = 0;
            std::uint32_t scale = 100'000'000;
            while (!m_rest.empty() && is_digit(m_rest.front())) {
                value += static_cast<std::uint32_t>(m_rest.front() - '0') * scale;
                // The first digit counts tenths of a second, so ".5" gives 500000000. After nine
                // digits the scale is 0 and later digits add nothing, which cuts off rather than
                // rounds.
                scale /= 10;
                m_rest.remove_prefix(1);
            }
            nanosecond = value;
            return Failure::None;
        }

    private:
        std::string_view m_rest;
    };

// Returns from the function that uses it as soon as a step fails, so later steps can rely on the
// earlier ones. The do-while makes it a single statement, and the step is evaluated once.
#define TARN_PARSE_STEP(step)                                                                                          \
    do {                                                                                                               \
        if (auto const step_failure_ = (step); step_failure_ != Failure::None)                                         \
            return step_failure_;                                                                                      \
    } while (false)

    // year, blanks, "-", month, blanks, "-", day
    Failure scan_date(Scanner& scanner, Fields& fields, bool blanks_between)
    {
        // The flag governs only the blanks before each "-"; the year and field steps skip blanks
        // in front of their digits either way.
        TARN_PARSE_STEP(scanner.year(fields.year));
        if (blanks_between)
            scanner.skip_space();
        TARN_PARSE_STEP(scanner.literal('-'));
        TARN_PARSE_STEP(scanner.field(fields.month, 1, 12));
        if (blanks_between)
            scanner.skip_space();
        TARN_PARSE_STEP(scanner.literal('-'));
        // 31 is only a first bound, and check_date tests the real length of the month later.
        // Blanks after the day are left unread, since one may be the separator before the time.
        return scanner.field(fields.day, 1, 31);
    }

    Failure check_date(Fields const& fields)
    {
        // Relies on scan_date having limited the month to 1 to 12, which days_in_month needs.
        // 2023-02-29 passes the scan and fails here, as 29 exceeds 28.
        auto const length = days_in_month(fields.year, static_cast<unsigned>(fields.month));
        return fields.day > static_cast<std::int64_t>(length) ? Failure::OutOfRange : Failure::None;
    }

    Failure finish(Scanner& scanner)
    {
        scanner.skip_space();
        return scanner.rest().empty() ? Failure::None : Failure::TooLong;
    }

    // "+hh:mm", "-hh mm", "+hhmm", U+2212 as the minus sign, or "Z"/"z".
    Failure scan_offset(Scanner& scanner, std::int64_t& offset_seconds)
    {
        auto rest = scanner.rest();
        if (rest.empty())
            return Failure::TooShort;
        if (rest.front() == 'Z' || rest.front() == 'z') {
            scanner.advance(1);
            offset_seconds = 0;
            return Failure::None;
        }
        bool negative = false;
        if (rest.front() == '+') {
            scanner.advance(1);
        } else if (rest.front() == '-') {
            negative = true;
            scanner.advance(1);
        } else if (rest.starts_with("\xE2\x88\x92")) {
            negative = true;
            // U+2212 takes three bytes in UTF-8.
            scanner.advance(3);
        } else {
            return Failure::Invalid;
        }
        // rest is a separate view that advance() does not move, so it must be fetched again.
        rest = scanner.rest();
        if (rest.size() < 2)
            return Failure::TooShort;
        if (!is_digit(rest[0]) || !is_digit(rest[1]))
            return Failure::Invalid;
        auto const hours = (rest[0] - '0') * 10 + (rest[1] - '0');
        scanner.advance(2);
        // Colons and blanks may stand between hours and minutes in any number, or not at all.
        while (!scanner.rest().empty() && (scanner.rest().front() == ':' || is_space(scanner.rest().front())))
            scanner.advance(1);
        rest = scanner.rest();
        if (rest.size() < 2)
            return Failure::TooShort;
        if (!is_digit(rest[0]) || !is_digit(rest[1]))
            return Failure::Invalid;
        // Minutes from 60 to 99 start with 6 or more, so the first digit settles the range.
        if (rest[0] > '5')
            return Failure::OutOfRange;
        auto const minutes = (rest[0] - '0') * 10 + (rest[1] - '0');
        scanner.advance(2);
        auto const seconds = hours * 3600 + minutes * 60;
        // "-03:30" gives 3 * 3600 + 30 * 60 = 12600, stored as -12600.
        offset_seconds = negative ? -seconds : seconds;
        return Failure::None;
    }

    ParsedInstant to_instant(Fields const& fields)
    {
        // A leap second is read as the first instant of the next minute.
        auto const days
            = days_from_civil(fields.year, static_cast<unsigned>(fields.month), static_cast<unsigned>(fields.day));
        // Subtracting the offset leads to UTC: 12:00 at +02:00 is 43200 - 7200 = 36000, or 10:00.
        // A second of 60 simply carries into the next minute.
        auto const seconds
            = days * 86400 + fields.hour * 3600 + fields.minute * 60 + fields.second - fields.offset_seconds;
        return { seconds, fields.nanosecond };
    }

    Failure parse_basic_date_time(std::string_view text, Fields& fields)
    {
        Scanner scanner(text);
        TARN_PARSE_STEP(scan_date(scanner, fields, false));
        // Only a capital T is taken, so "2024-01-02 03:04:05" with its blank is refused here.
        TARN_PARSE_STEP(scanner.literal('T'));
        TARN_PARSE_STEP(scanner.field(fields.hour, 0, 23));
        TARN_PARSE_STEP(scanner.literal(':'));
        TARN_PARSE_STEP(scanner.field(fields.minute, 0, 59));
        TARN_PARSE_STEP(scanner.literal(':'));
        TARN_PARSE_STEP(scanner.field(fields.second, 0, 60));
        // Unlike finish(), this allows no trailing blanks. The form has no offset, so
        // offset_seconds stays 0 and the time counts as UTC.
        if (!scanner.rest().empty())
            return Failure::TooLong;
        return check_date(fields);
    }

    Failure parse_date_only(std::string_view text, Fields& fields)
    {
        Scanner scanner(text);
        TARN_PARSE_STEP(scan_date(scanner, fields, true));
        TARN_PARSE_STEP(finish(scanner));
        // Tested last, so a fault in the text is reported ahead of a day that the month does not
        // have.
        return check_date(fields);
    }

    Failure parse_rfc3339_relaxed(std::string_view text, Fields& fields)
    {
        Scanner scanner(text);
        TARN_PARSE_STEP(scan_date(scanner, fields, true));
        if (scanner.rest().empty())
            return Failure::TooShort;
        // A blank left by scan_date can serve as the separator, and the hour step skips further
        // ones.
        auto const separator = scanner.rest().front();
        if (separator != 'T' && separator != 't' && separator != ' ')
            return Failure::Invalid;
        scanner.advance(1);
        TARN_PARSE_STEP(scanner.field(fields.hour, 0, 23));
        scanner.skip_space();
        TARN_PARSE_STEP(scanner.literal(':'));
        TARN_PARSE_STEP(scanner.field(fields.minute, 0, 59));
        scanner.skip_space();
        TARN_PARSE_STEP(scanner.literal(':'));
        TARN_PARSE_STEP(scanner.field(fields.second, 0, 60));
        TARN_PARSE_STEP(scanner.fraction(fields.nanosecond));
        scanner.skip_space();
        auto const rest = scanner.rest();
        // The length test must come first, as it keeps the three indexes in range.
        bool const utc_word = rest.size() >= 3 && (rest[0] == 'U' || rest[0] == 'u')
            && (rest[1] == 'T' || rest[1] == 't') && (rest[2] == 'C' || rest[2] == 'c');
        if (utc_word) {
            scanner.advance(3);
            fields.offset_seconds = 0;
        } else {
            TARN_PARSE_STEP(scan_offset(scanner, fields.offset_seconds));
        }
        TARN_PARSE_STEP(finish(scanner));
        return check_date(fields);
    }

#undef TARN_PARSE_STEP

} // namespace

std::string_view text_parse_failure_message(TextParseFailure failure)
{
    // There is no default case, so a compiler can warn when a new failure has no message. The
    // views refer to string literals and stay valid for the whole run.
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::OutOfRange:
        return "input is out of range";
    case Failure::Impossible:
        return "no possible date and time matching input";
    case Failure::NotEnough:
        return "input is not enough for unique date and time";
    case Failure::Invalid:
        return "input contains invalid characters";
    case Failure::TooShort:
        return "premature end of input";
    case Failure::TooLong:
        return "trailing input";
    case Failure::BadFormat:
        return "bad or unsupported format string";
    }
    unreachable();
}

TextParseFailure parse_calendar_date(std::string_view text)
{
    Fields fields;
    return parse_date_only(text, fields);
}

TextParseFailure parse_time_of_day(std::string_view text)
{
    Fields fields;
    Scanner scanner(text);
    if (auto const failure = scanner.field(fields.hour, 0, 23); failure != Failure::None)
        return failure;
    scanner.skip_space();
    if (auto const failure = scanner.literal(':'); failure != Failure::None)
        return failure;
    if (auto const failure = scanner.field(fields.minute, 0, 59); failure != Failure::None)
        return failure;
    // Seconds are optional, and their colon must follow the minute directly: "12:30 :15" stops
    // after the minute and fails in finish() as TooLong.
    if (!scanner.rest().empty() && scanner.rest().front() == ':') {
        scanner.advance(1);
        if (auto const failure = scanner.field(fields.second, 0, 60); failure != Failure::None)
            return failure;
        if (auto const failure = scanner.fraction(fields.nanosecond); failure != Failure::None)
            return failure;
    }
    return finish(scanner);
}

TextParseFailure parse_date_time_text(std::string_view text, ParsedInstant& instant)
{
    Fields fields;
    Failure failure = Failure::None;
    // Length alone selects the first two forms, so a text of 19 or 10 bytes gets no second try
    // with the relaxed form.
    if (text.size() == 19) {
        failure = parse_basic_date_time(text, fields);
    } else if (text.size() == 10) {
        failure = parse_date_only(text, fields);
    } else if (text.find('+') != std::string_view::npos || text.find(" -") != std::string_view::npos
        || text.find('-', 10) != std::string_view::npos || (!text.empty() && text.back() == 'Z')) {
        // A "-" past the date can only begin an offset; appending "Z" to such a text would refuse every
        // date-time west of UTC as "trailing input".

        failure = parse_rfc3339_relaxed(text, fields);
    } else {
        // Without a sign of an offset the text counts as UTC: "2024-01-02 03:04:05.5" is parsed
        // with a "Z" at its end. The joined string lives until the call returns, and Fields keeps
        // no view into it.
        failure = parse_rfc3339_relaxed(std::string(text) + "Z", fields);
    }
    if (failure != Failure::None)
        return failure;
    // Written only on success, so after a failure instant still holds what the caller put there.
    instant = to_instant(fields);
    return Failure::None;
}

} // namespace tarn_core::datetime::detail
