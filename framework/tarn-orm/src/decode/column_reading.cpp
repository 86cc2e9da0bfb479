/*
 * Turns single database values into checked text, calendar dates, times of day and points in time,
 * and writes dates and times back as text. A `Scanner` walks over one text from left to right;
 * `scan_date`, `scan_clock` and `scan_offset` each take their part and leave the scanner where the
 * next part begins, so their order must follow the text. They accept a prefix, which is why the
 * readers built on them also ask for `at_end` before they return a result. A failed reading comes
 * back as a `ColumnError` with the column's index and the reason.
 */
#include <tarn_orm/decode/column_reading.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace tarn_orm::decode {

namespace {

    // Reads the fixed-form date and time texts one field at a time.
    class Scanner {
    public:
        explicit Scanner(std::string_view text)
            : m_text(text)
        {
        }

        [[nodiscard]] bool at_end() const { return m_position == m_text.size(); }
        [[nodiscard]] std::size_t position() const { return m_position; }
        // Gives '\0' at the end so that callers can compare without a bounds check. A text may
        // hold a real '\0', which is why `accept` also asks `at_end`.
        [[nodiscard]] char peek() const { return at_end() ? '\0' : m_text[m_position]; }

        bool accept(char expected)
        {
            if (peek() != expected || at_end())
                return false;
            ++m_position;
            return true;
        }

        // Between `minimum` and `maximum` ASCII digits; none when fewer are there.
        std::optional<std::uint64_t> digits(std::size_t minimum, std::size_t maximum, std::size_t* count = nullptr)
        {
            // Overflow is not checked: the callers ask for at most 9 digits, while a `maximum` of
            // 20 or more could wrap around.
            std::uint64_t value = 0;
            std::size_t read = 0;
            while (read < maximum && !at_end() && peek() >= '0' && peek() <= '9') {
                value = value * 10 + static_cast<std::uint64_t>(peek() - '0');
                ++m_position;
                ++read;
            }
            if (count != nullptr)
                *count = read;
            // Digits read before the failure stay consumed, so a caller cannot retry from the old
            // position.
            if (read < minimum)
                return std::nullopt;
            return value;
        }

    private:
        // A view into the caller's text, which must outlive the scanner.
        std::string_view m_text;
        std::size_t m_position { 0 };
    };

    bool is_leap_year(std::int64_t year)
    {
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }

    std::uint32_t days_in_month(std::int64_t year, std::uint32_t month)
    {
        constexpr std::uint32_t days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
    }

    // Days since 1970-01-01 of a civil date (proleptic Gregorian).
    std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day)
    {
        // January and February count as the last months of the year before, which puts the leap
        // day at the end of the shifted year.
        year -= month <= 2 ? 1 : 0;
        // An era is 400 years. Division truncates toward zero, so a negative year is lowered by
        // 399 first: year -1 falls in era -1, not 0.
        std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
        auto const year_of_era = static_cast<std::uint64_t>(year - era * 400);
        // With months numbered from March = 0, (153 * m + 2) / 5 is the number of days before
        // month m: 0 for March, 31 for April, 61 for May.
        std::uint64_t const day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
        std::uint64_t const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
        // The last term makes 1970-01-01 day 0: the year becomes 1969, era 4, year of era 369, day
        // of year 306, day of era 135,080, and 4 * 146,097 + 135,080 - 719,468 = 0.
        return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
    }

    // TooShort means the text ended where more was needed, Invalid that another character stood
    // there, and OutOfRange that the numbers were read but name no real day.
    enum class DateFailure : std::uint8_t {
        None,
        TooShort,
        Invalid,
        OutOfRange,
    };

    std::string_view failure_text(DateFailure failure)
    {
        switch (failure) {
        case DateFailure::TooShort:
            return "premature end of input";
        case DateFailure::Invalid:
            return "input contains invalid characters";
        case DateFailure::OutOfRange:
            return "input is out of range";
        case DateFailure::None:
            break;
        }
        return "";
    }

    // "YYYY-MM-DD" at the scanner.
    DateFailure scan_date(Scanner& scanner, CalendarDate& date)
    {
        bool const negative = scanner.accept('-');
        if (!negative)
            scanner.accept('+');
        // A missing number is judged by where the scanner stopped: "2024-" is TooShort, "2024-x"
        // is Invalid.
        auto check = [&](std::optional<std::uint64_t> const& value) {
            if (value)
                return DateFailure::None;
            return scanner.at_end() ? DateFailure::TooShort : DateFailure::Invalid;
        };
        // Nine digits at most keep the year, and the seconds `read_datetime` computes from it,
        // within 64 bits. Month and day may have one digit, so "2024-3-7" is accepted.
        auto const year = scanner.digits(1, 9);
        if (auto failure = check(year); failure != DateFailure::None)
            return failure;
        if (!scanner.accept('-'))
            return scanner.at_end() ? DateFailure::TooShort : DateFailure::Invalid;
        auto const month = scanner.digits(1, 2);
        if (auto failure = check(month); failure != DateFailure::None)
            return failure;
        if (!scanner.accept('-'))
            return scanner.at_end() ? DateFailure::TooShort : DateFailure::Invalid;
        auto const day = scanner.digits(1, 2);
        if (auto failure = check(day); failure != DateFailure::None)
            return failure;
        date.year = negative ? -static_cast<std::int64_t>(*year) : static_cast<std::int64_t>(*year);
        date.month = static_cast<std::uint32_t>(*month);
        date.day = static_cast<std::uint32_t>(*day);
        // The month is tested first because `days_in_month` uses it as a table index unchecked; 0
        // or 13 must stop before that call. 2023-02-29 is OutOfRange.
        if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > days_in_month(date.year, date.month))
            return DateFailure::OutOfRange;
        return DateFailure::None;
    }

    // "HH:MM", "HH:MM:SS" or "HH:MM:SS.fraction" at the scanner.
    bool scan_clock(Scanner& scanner, TimeOfDay& time)
    {
        auto const hour = scanner.digits(2, 2);
        if (!hour || !scanner.accept(':'))
            return false;
        auto const minute = scanner.digits(2, 2);
        if (!minute)
            return false;
        time = { static_cast<std::uint32_t>(*hour), static_cast<std::uint32_t>(*minute), 0, 0 };
        if (scanner.accept(':')) {
            auto const second = scanner.digits(2, 2);
            if (!second)
                return false;
            time.second = static_cast<std::uint32_t>(*second);
            if (scanner.peek() == '.') {
                scanner.accept('.');
                std::size_t count = 0;
                // A minimum of 0 cannot fail, so `*fraction` is valid below and `count` alone
                // tells whether digits were there.
                auto const fraction = scanner.digits(0, 9, &count);
                if (count == 0) {
                    // The literal ".f" that one accepted form carries after the seconds.
                    if (!scanner.accept('f'))
                        return false;
                } else {
                    // Scales the fraction to nine places: ".5" has a count of 1, is multiplied by
                    // 10 eight times and gives 500,000,000.
                    auto nanoseconds = *fraction;
                    for (auto index = count; index < 9; ++index)
                        nanoseconds *= 10;
                    time.nanoseconds = static_cast<std::uint32_t>(nanoseconds);
                    // Digits beyond nanoseconds are read and dropped.
                    while (scanner.peek() >= '0' && scanner.peek() <= '9' && !scanner.at_end())
                        scanner.accept(scanner.peek());
                }
            }
        }
        // A leap second reads as the 60th second.
        return time.hour < 24 && time.minute < 60 && time.second <= 60;
    }

    // "Z", "+HH:MM" or "-HH:MM" in seconds east of UTC; none when there is no offset, and `failed` on a broken one.
    std::optional<std::int32_t> scan_offset(Scanner& scanner, bool& failed)
    {
        // `failed` is set on an error and otherwise left alone, so the caller must start it at
        // false. An empty result alone does not tell a missing offset from a broken one.
        if (scanner.accept('Z') || scanner.accept('z'))
            return 0;
        char const sign = scanner.peek();
        if (sign != '+' && sign != '-')
            return std::nullopt;
        scanner.accept(sign);
        auto const hours = scanner.digits(2, 2);
        if (!hours || !scanner.accept(':')) {
            failed = true;
            return std::nullopt;
        }
        auto const minutes = scanner.digits(2, 2);
        if (!minutes || *hours > 23 || *minutes > 59) {
            failed = true;
            return std::nullopt;
        }
        // "-05:30" gives 5 * 3600 + 30 * 60 = 19,800, returned as -19,800.
        auto const seconds = static_cast<std::int32_t>(*hours * 3600 + *minutes * 60);
        return sign == '-' ? -seconds : seconds;
    }

    // On failure `bad_index` is the first byte of the broken sequence, not the byte inside it that
    // does not fit; on success it is left unchanged.
    bool is_utf8(std::string_view text, std::size_t& bad_index)
    {
        std::size_t index = 0;
        while (index < text.size()) {
            auto const lead = static_cast<unsigned char>(text[index]);
            // The lead byte fixes the length. Continuation bytes cannot start a character, 0xC0
            // and 0xC1 could only begin overlong forms, and bytes above 0xF4 lie past U+10FFFF, so
            // these give 0.
            std::size_t length = lead < 0x80     ? 1
                : (lead >= 0xC2 && lead <= 0xDF) ? 2
                : (lead >= 0xE0 && lead <= 0xEF) ? 3
                : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                 : 0;
            // Tested before the inner loop, which would otherwise read past the end of a cut-off
            // sequence: "a" followed by a lone 0xC3 fails with index 1.
            if (length == 0 || index + length > text.size()) {
                bad_index = index;
                return false;
            }
            for (std::size_t next = 1; next < length; ++next) {
                auto const byte = static_cast<unsigned char>(text[index + next]);
                // Four lead bytes narrow the second byte: 0xE0 and 0xF0 would allow overlong
                // forms, 0xED the UTF-16 surrogates, and 0xF4 values above U+10FFFF.
                bool const in_range = (byte & 0xC0) == 0x80 && !(next == 1 && lead == 0xE0 && byte < 0xA0)
                    && !(next == 1 && lead == 0xED && byte > 0x9F) && !(next == 1 && lead == 0xF0 && byte < 0x90)
                    && !(next == 1 && lead == 0xF4 && byte > 0x8F);
                if (!in_range) {
                    bad_index = index;
                    return false;
                }
            }
            index += length;
        }
        return true;
    }

} // namespace

ColumnError::ColumnError(std::string message, std::optional<std::string> cause)
    : m_message(std::move(message))
    , m_cause(std::move(cause))
{
}

ColumnError ColumnError::not_found(std::string_view name)
{
    return { fmt::format("no column found for name: {}", name), std::nullopt };
}

ColumnError ColumnError::decode(std::string index, std::string cause)
{
    auto message = fmt::format("error occurred while decoding column {}: {}", index, cause);
    return { std::move(message), std::move(cause) };
}

std::string error_text(ColumnError const& error)
{
    return error.message();
}

std::optional<std::string> error_cause(ColumnError const& error)
{
    return error.cause();
}

std::string quoted_index(std::string_view name)
{
    return fmt::format("\"{}\"", name);
}

tarn_core::Result<driver::SqlValue const*, ColumnError> column_value(driver::Row const& row, std::string_view name)
{
    if (auto const* value = row.value_of(name))
        return value;
    return ColumnError::not_found(name);
}

// The storage class is not tested; whatever `as_text` gives must be valid UTF-8. The date and time
// readers get their text here, so broken bytes are reported before any parsing.
tarn_core::Result<std::string, ColumnError> read_text(driver::SqlValue const& value, std::string_view index)
{
    auto text = value.as_text();
    if (std::size_t bad_index = 0; !is_utf8(text, bad_index))
        return ColumnError::decode(std::string(index), fmt::format("invalid UTF-8 from byte {}", bad_index));
    return text;
}

tarn_core::Result<CalendarDate, ColumnError> read_date(driver::SqlValue const& value, std::string_view index)
{
    auto const text = TARN_TRY(read_text(value, index));
    Scanner scanner(text);
    CalendarDate date {};
    auto failure = scan_date(scanner, date);
    // A good date followed by more text, such as "2024-03-07 10:00", is refused instead of cut.
    if (failure == DateFailure::None && !scanner.at_end())
        return ColumnError::decode(std::string(index), "trailing input");
    if (failure != DateFailure::None)
        return ColumnError::decode(std::string(index), std::string(failure_text(failure)));
    return date;
}

tarn_core::Result<TimeOfDay, ColumnError> read_time(driver::SqlValue const& value, std::string_view index)
{
    auto const text = TARN_TRY(read_text(value, index));
    Scanner scanner(text);
    TimeOfDay time {};
    bool failed = !scan_clock(scanner, time);
    // An offset after the time is checked for its form, but its value is dropped: "12:30+02:00"
    // gives 12:30.
    if (!failed)
        scan_offset(scanner, failed);
    if (failed || !scanner.at_end())
        return ColumnError::decode(std::string(index), "invalid time: " + text);
    return time;
}

// The storage class picks the reading: an integer is Unix seconds, a real number is a Julian day,
// and a text is a date, a separator and a clock with an optional offset. NULL and blobs are
// errors.
tarn_core::Result<tarn_core::datetime::DateTime, ColumnError> read_datetime(
    driver::SqlValue const& value, std::string_view index)
{
    using tarn_core::datetime::DateTime;
    auto invalid
        = [&](std::string const& text) { return ColumnError::decode(std::string(index), "invalid datetime: " + text); };
    switch (value.storage_class()) {
    case driver::StorageClass::Integer:
        return DateTime::from_unix(value.as_integer(), 0);
    case driver::StorageClass::Real: {
        // Julian day 2440587.5 is the start of 1970-01-01 in UTC, so 2440588.0 gives 0.5 * 86,400
        // = 43,200 seconds, noon of that day.
        auto const seconds = (value.as_real() - 2440587.5) * 86400.0;
        // The limit keeps the conversion to a 64-bit integer below in range.
        if (!std::isfinite(seconds) || std::abs(seconds) > 1e17)
            return invalid(value.as_text());
        // Rounding down keeps the remainder from being negative before 1970: -0.25 becomes second
        // -1 plus 750,000,000 nanoseconds.
        auto const whole = std::floor(seconds);
        auto nanoseconds = static_cast<std::uint32_t>(std::llround((seconds - whole) * 1e9));
        auto unix_seconds = static_cast<std::int64_t>(whole);
        // A remainder such as 0.9999999996 rounds to 1,000,000,000 nanoseconds, a full second that
        // must be carried.
        if (nanoseconds >= 1'000'000'000U) {
            nanoseconds -= 1'000'000'000U;
            unix_seconds += 1;
        }
        return DateTime::from_unix(unix_seconds, nanoseconds);
    }
    case driver::StorageClass::Text:
        break;
    case driver::StorageClass::Null:
    case driver::StorageClass::Blob:
        return invalid(value.as_text());
    }
    auto const text = TARN_TRY(read_text(value, index));
    Scanner scanner(text);
    CalendarDate date {};
    TimeOfDay time {};
    if (scan_date(scanner, date) != DateFailure::None)
        return invalid(text);
    if (!scanner.accept(' ') && !scanner.accept('T') && !scanner.accept('t'))
        return invalid(text);
    if (!scan_clock(scanner, time))
        return invalid(text);
    bool failed = false;
    auto const offset = scan_offset(scanner, failed);
    if (failed || !scanner.at_end())
        return invalid(text);
    // A leap second is folded into second 59, so 23:59:60 stays on its day instead of moving to
    // the next midnight.
    auto const second = std::min<std::uint32_t>(time.second, 59);
    auto const local_seconds = days_from_civil(date.year, date.month, date.day) * 86400
        + static_cast<std::int64_t>(time.hour * 3600 + time.minute * 60 + second);
    // Local time minus its offset is UTC, and a text without an offset counts as UTC.
    // "1970-01-02T01:00+02:00" gives 86,400 + 3,600 - 7,200 = 82,800, which is 23:00 on
    // 1970-01-01.
    return DateTime::from_unix(local_seconds - offset.value_or(0), time.nanoseconds);
}

std::string format_date(CalendarDate const& date)
{
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string format_time(TimeOfDay const& time)
{
    auto text = fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second);
    if (time.nanoseconds == 0)
        return text;
    // Tested from coarse to fine, so the fraction gets the first of 3, 6 or 9 digits that holds it
    // exactly: 500,000,000 gives ".500", 250,000 gives ".000250" and 1,500 gives ".000001500".
    if (time.nanoseconds % 1'000'000 == 0)
        return text + fmt::format(".{:03}", time.nanoseconds / 1'000'000);
    if (time.nanoseconds % 1'000 == 0)
        return text + fmt::format(".{:06}", time.nanoseconds / 1'000);
    return text + fmt::format(".{:09}", time.nanoseconds);
}

} // namespace tarn_orm::decode
