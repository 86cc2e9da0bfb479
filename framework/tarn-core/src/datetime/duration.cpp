/*
 * Parses texts such as "1h30m" into a Duration, and converts a Duration to chrono milliseconds.
 * parse_duration takes one number and unit at a time, turns the pair into milliseconds and adds it
 * to a total. A pair counts only if its unit is smaller than the one before, which rank_of and
 * previous_rank decide. Sums and products stop at the largest 64-bit value instead of wrapping.
 */
#include "tarn_core/datetime/duration.hpp"

#include "text/parse_integer.hpp"

#include <platform/base/text/utf8.hpp>

#include <unicode/uchar.h>

#include <limits>
#include <string>

namespace tarn_core::datetime {

namespace {

    // Indexed by rank_of: week, day, hour, minute, second, millisecond. Entry 0 stands for no rank
    // and is not used, since a rank must exceed previous_rank to count.
    constexpr std::uint64_t milliseconds_by_rank[] = { 0, 604'800'000, 86'400'000, 3'600'000, 60'000, 1'000, 1 };

    bool is_ascii_digit(char character)
    {
        return character >= '0' && character <= '9';
    }

    // The byte length of the alphabetic character at `position`, or 0 when the character there is not alphabetic.
    std::size_t alphabetic_length_at(std::string_view text, std::size_t position)
    {
        auto const byte = static_cast<unsigned char>(text[position]);
        // Setting bit 0x20 folds upper case onto lower case, so one range test covers both.
        if (byte < 0x80)
            return ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') ? 1 : 0;
        auto const sequence = platform::base::text::decode_utf8(text.data() + position, text.data() + text.size());
        if (sequence.length == 0)
            return 0;
        return u_isUAlphabetic(static_cast<UChar32>(sequence.code_point)) ? sequence.length : 0;
    }

    std::size_t find_alphabetic(std::string_view text)
    {
        for (std::size_t position = 0; position < text.size(); ++position) {
            if (alphabetic_length_at(text, position) != 0)
                return position;
        }
        return std::string_view::npos;
    }

    // "ms" ranks 6; any other unit ranks by where it first occurs in "wdhms" (so "hm" is hours); 0 for no rank.
    std::size_t rank_of(std::string_view unit)
    {
        // Must come before the search, which would find "ms" at position 3 and rank it as minutes.
        if (unit == "ms")
            return 6;
        auto const position = std::string_view("wdhms").find(unit);
        return position == std::string_view::npos ? 0 : position + 1;
    }

    std::uint64_t saturating_multiply(std::uint64_t left, std::uint64_t right)
    {
        // The zero test guards the division.
        if (left != 0 && right > std::numeric_limits<std::uint64_t>::max() / left)
            return std::numeric_limits<std::uint64_t>::max();
        return left * right;
    }

    std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right)
    {
        if (right > std::numeric_limits<std::uint64_t>::max() - left)
            return std::numeric_limits<std::uint64_t>::max();
        return left + right;
    }

    Duration of_milliseconds(std::uint64_t total)
    {
        return Duration { total / 1000, static_cast<std::uint32_t>(total % 1000 * 1'000'000) };
    }

} // namespace

std::chrono::milliseconds Duration::as_milliseconds() const
{
    using Count = std::chrono::milliseconds::rep;
    constexpr auto largest = std::numeric_limits<Count>::max();
    // Stops one second below the limit so that adding up to 999 milliseconds cannot overflow;
    // larger values become the largest count.
    if (seconds > static_cast<std::uint64_t>(largest / 1000) - 1)
        return std::chrono::milliseconds(largest);
    return std::chrono::milliseconds(static_cast<Count>(seconds * 1000 + nanoseconds / 1'000'000));
}

Result<Duration> parse_duration(std::string_view text)
{
    std::uint64_t total = 0;
    std::size_t previous_rank = 0;
    auto remaining = text;
    while (!remaining.empty()) {
        auto const unit_start = find_alphabetic(remaining);
        // A number left without a unit ends the loop and adds nothing, so "1h30" is one hour.
        if (unit_start == std::string_view::npos)
            break;
        auto number = text::parse_u64(remaining.substr(0, unit_start));
        if (number.is_error())
            return error::Error::from_error(number.release_error());
        std::size_t unit_end = unit_start;
        // The unit runs up to the next digit, blanks included, so in "1h 30m" the unit is "h " and
        // is refused.
        while (unit_end < remaining.size() && !is_ascii_digit(remaining[unit_end]))
            ++unit_end;
        auto const unit = remaining.substr(unit_start, unit_end - unit_start);
        auto const rank = rank_of(unit);
        if (rank > previous_rank) {
            total = saturating_add(total, saturating_multiply(number.value(), milliseconds_by_rank[rank]));
            previous_rank = rank;
            remaining.remove_prefix(unit_end);
            continue;
        }
        // A unit that does not rank higher is an error only if a digit follows it: "1h2d" gives
        // one hour, while "1h2d3s" fails at the d.
        if (unit_end == remaining.size())
            break;
        return error::Error(
            "unit `" + std::string(unit) + "` in `" + std::string(remaining.substr(unit_start)) + "` is not allowed");
    }
    return of_milliseconds(total);
}

} // namespace tarn_core::datetime
