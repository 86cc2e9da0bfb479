/*
 * Turns a cron expression into sets of accepted values and searches the calendar for times that
 * fall in all of them. Parsing splits the text at blanks, expands a macro to its fields, and runs
 * each field through a parser driven by a table entry; the flags are then packed into bitsets. The
 * search works purely on wall-clock times and finds the next matching one, which the zone then
 * turns into an instant. A candidate without a usable instant sends the search on from one second
 * later. `Upcoming` repeats this, feeding each result back in as the next starting point.
 */
#include "civil.hpp"

#include <algorithm>
#include <array>
#include <platform/cron/schedule.hpp>
#include <span>

namespace platform::cron {

namespace {

    // Also the year that entry 0 of `m_years` stands for, so a year's index there is the year
    // minus this.
    constexpr int first_year = 1970;
    constexpr int last_year = 2099;

    // The Gregorian calendar repeats its leap years and weekdays every 400 years: a schedule without a time in that
    // span never has one.
    constexpr int calendar_cycle_years = 400;

    // Each step past a wall-clock time that the zone skips or already passed (daylight saving changes) advances the
    // search by at least a second; real zones need a few thousand such steps at most.
    constexpr int max_unresolved_candidates = 100000;

    constexpr std::array<std::string_view, 12> month_names { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG",
        "SEP", "OCT", "NOV", "DEC" };
    constexpr std::array<std::string_view, 7> day_names { "SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT" };

    // What sets one field apart from the others, so that a single parser serves them all.
    struct FieldSpec {
        std::string_view name;
        unsigned minimum;
        unsigned maximum; // the largest value accepted
        unsigned open_end; // where `*` and `a/n` end (day of week: 6, although 7 is accepted as Sunday)
        std::span<std::string_view const> names; // names of minimum, minimum + 1, ...
        std::string_view name_kind;
        bool allows_any_mark; // `?`
    };

    constexpr FieldSpec second_field { "second", 0, 59, 59, {}, {}, false };
    constexpr FieldSpec minute_field { "minute", 0, 59, 59, {}, {}, false };
    constexpr FieldSpec hour_field { "hour", 0, 23, 23, {}, {}, false };
    constexpr FieldSpec day_of_month_field { "day-of-month", 1, 31, 31, {}, {}, true };
    constexpr FieldSpec month_field { "month", 1, 12, 12, month_names, "month", false };
    // Value 7 is accepted on its own or as a range end, so `5-7` means Friday to Sunday, while `*`
    // stops at 6 and does not count Sunday twice.
    constexpr FieldSpec day_of_week_field { "day-of-week", 0, 7, 6, day_names, "day", true };
    constexpr FieldSpec year_field { "year", first_year, last_year, last_year, {}, {}, false };

    struct Macro {
        std::string_view name;
        std::string_view expression;
    };

    // The expansions have five fields and no seconds, so their times fall on second 0.
    constexpr std::array<Macro, 7> macros { {
        { "@yearly", "0 0 1 1 *" },
        { "@annually", "0 0 1 1 *" },
        { "@monthly", "0 0 1 * *" },
        { "@weekly", "0 0 * * 0" },
        { "@daily", "0 0 * * *" },
        { "@midnight", "0 0 * * *" },
        { "@hourly", "0 * * * *" },
    } };

    char to_upper(char c)
    {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }

    bool equals_ignoring_case(std::string_view a, std::string_view b)
    {
        // The sizes are compared first because `std::equal` reads as many characters from `b` as
        // `a` has.
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_upper(x) == to_upper(y); });
    }

    // Empty text does not count as a number, so a missing value or step ends in an error instead
    // of being read as 0.
    bool is_digits(std::string_view text)
    {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // Keeps empty parts, so `1,,2` gives three parts and the parser can reject the middle one. The
    // parts are views into `text`.
    std::vector<std::string_view> split(std::string_view text, char separator)
    {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        // Runs one past the last character so that the final part, which no separator closes, is
        // added too.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != separator)
                continue;
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
        return parts;
    }

    // Unlike `split`, takes a run of blanks as one separator and ignores blanks at either end, so
    // no part is empty. The parts are views into `text`, which must outlive them.
    std::vector<std::string_view> split_blanks(std::string_view text)
    {
        std::vector<std::string_view> parts;
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            auto const start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t')
                ++i;
            if (i > start)
                parts.push_back(text.substr(start, i - start));
        }
        return parts;
    }

    // Parses one field into a flag for each value. An object serves for a single `parse` call,
    // which moves the flags out, and it refers to the spec and the text without owning them.
    class FieldParser {
    public:
        FieldParser(FieldSpec const& spec, std::string_view text)
            : m_spec(spec)
            , m_text(text)
            , m_values(spec.maximum + 1, false)
        {
        }

        // The accepted values, indexed by value.
        Result<std::vector<bool>> parse()
        {
            // Items add to the same flags, so overlapping ones such as `1-5,3` are harmless and
            // their order does not matter.
            for (auto const item : split(m_text, ',')) {
                auto parsed = parse_item(item);
                if (parsed.is_error())
                    return parsed.release_error();
            }
            return std::move(m_values);
        }

    private:
        Error fail(std::string reason) const
        {
            return Error { std::string(m_spec.name) + " field `" + std::string(m_text) + "`: " + reason };
        }

        std::string range_text() const { return std::to_string(m_spec.minimum) + "-" + std::to_string(m_spec.maximum); }

        // Reads a number or, where the field has names, a name. A name's value is its position
        // plus the field's minimum: `MAR` is at index 2 and months start at 1, so it gives 3.
        Result<unsigned> parse_value(std::string_view token) const
        {
            if (is_digits(token)) {
                // More digits than any field's values can have are out of range, without risking overflow.
                unsigned value = 0;
                for (char const c : token.substr(0, 6))
                    value = value * 10 + static_cast<unsigned>(c - '0');
                if (token.size() > 6 || value < m_spec.minimum || value > m_spec.maximum)
                    return fail(std::string(token) + " is out of the range " + range_text());
                return value;
            }
            for (std::size_t i = 0; i < m_spec.names.size(); ++i) {
                if (equals_ignoring_case(token, m_spec.names[i]))
                    return m_spec.minimum + static_cast<unsigned>(i);
            }
            if (token.empty())
                return fail("a value is missing");
            if (m_spec.names.empty())
                return fail("`" + std::string(token) + "` is not a number");
            return fail(
                "`" + std::string(token) + "` is neither a number nor a " + std::string(m_spec.name_kind) + " name");
        }

        // Splits an item into a base and an optional step, works out the first and last value,
        // then sets every step-th flag between them. For minutes, `10-30/10` sets 10, 20 and 30.
        Result<void> parse_item(std::string_view item)
        {
            if (item.empty())
                return fail("an empty list item");
            auto const slash = item.find('/');
            // Without a slash the position is `npos`, and `substr` then returns the whole item.
            auto const base = item.substr(0, slash);
            unsigned step = 1;
            if (slash != std::string_view::npos) {
                auto const step_text = item.substr(slash + 1);
                if (!is_digits(step_text))
                    return fail("`" + std::string(step_text) + "` is not a step");
                // Six digits cap the step at 999999, so neither the sum below nor `value += step`
                // in the final loop can overflow.
                if (step_text.size() > 6)
                    return fail("the step " + std::string(step_text) + " is too large");
                step = 0;
                for (char const c : step_text)
                    step = step * 10 + static_cast<unsigned>(c - '0');
                // A step of 0 would keep the final loop on its first value forever.
                if (step == 0)
                    return fail("the step must be at least 1");
            }

            // These bounds stand as they are for `*` and `?`; any other base replaces the first
            // and perhaps the last.
            unsigned first = m_spec.minimum;
            unsigned last = m_spec.open_end;
            if (base == "?") {
                if (!m_spec.allows_any_mark)
                    return fail("`?` is only allowed in the day-of-month and day-of-week fields");
                if (slash != std::string_view::npos)
                    return fail("`?` takes no step");
            } else if (base != "*") {
                auto const dash = base.find('-');
                auto start = parse_value(base.substr(0, dash));
                if (start.is_error())
                    return start.release_error();
                first = start.value();
                if (dash != std::string_view::npos) {
                    auto end = parse_value(base.substr(dash + 1));
                    if (end.is_error())
                        return end.release_error();
                    last = end.value();
                    // Ranges do not wrap round: `FRI-MON` is 5 to 1 and fails.
                    if (last < first)
                        return fail("the range " + std::string(base) + " runs backwards");
                } else if (slash == std::string_view::npos) {
                    last = first;
                } else {
                    // In the day-of-week field `7/2` starts above the open end of 6; without the
                    // maximum the loop would set nothing.
                    last = std::max(last, first);
                }
            }
            // The last value need not be hit: `50/20` in the minute field sets only 50, as 70 is
            // past 59.
            for (unsigned value = first; value <= last; value += step)
                m_values[value] = true;
            return {};
        }

        FieldSpec const& m_spec;
        std::string_view m_text;
        std::vector<bool> m_values;
    };

    // Entries from `Size` on are dropped and missing ones stay unset, which is how day-of-week
    // flag 7 disappears once Sunday has been folded into 0.
    template<std::size_t Size> std::bitset<Size> to_bits(std::vector<bool> const& values)
    {
        std::bitset<Size> bits;
        for (std::size_t i = 0; i < values.size() && i < Size; ++i)
            bits[i] = values[i];
        return bits;
    }

    bool is_restricted(std::string_view field)
    {
        return !field.starts_with('*') && field != "?";
    }

    unsigned days_in_month(int year, unsigned month)
    {
        auto const last = std::chrono::year_month_day_last(
            std::chrono::year(year), std::chrono::month_day_last(std::chrono::month(month)));
        return static_cast<unsigned>(last.day());
    }

    // Steps the calendar fields as a UTC clock would, carrying into minute, day or year as needed.
    // No zone is involved, so the result may be a time that the zone skips.
    CivilTime one_second_later(CivilTime const& civil)
    {
        return utc_civil(as_if_utc(civil) + std::chrono::seconds(1));
    }

} // namespace

// Fields are read from left to right and the first error ends the parse.
Result<Schedule> Schedule::parse(std::string_view expression)
{
    Schedule schedule;
    schedule.m_expression = std::string(expression);

    auto fields = split_blanks(expression);
    if (fields.size() == 1 && fields[0].starts_with('@')) {
        auto const macro = std::find_if(macros.begin(), macros.end(),
            [&](Macro const& candidate) { return equals_ignoring_case(candidate.name, fields[0]); });
        if (macro == macros.end())
            return Error { "unknown cron macro `" + std::string(fields[0]) + "`" };
        fields = split_blanks(macro->expression);
    }
    if (fields.size() < 5 || fields.size() > 7)
        return Error { "expected 5, 6 or 7 fields separated by blanks, found " + std::to_string(fields.size()) };

    // Position of the next unread field; each `parse_field` call moves it on by one, so the calls
    // must follow the order of the expression.
    std::size_t index = 0;
    auto parse_field = [&](FieldSpec const& spec) { return FieldParser(spec, fields[index++]).parse(); };

    auto seconds
        = fields.size() >= 6 ? parse_field(second_field) : Result<std::vector<bool>>(std::vector<bool> { true });
    if (seconds.is_error())
        return seconds.release_error();
    schedule.m_seconds = to_bits<60>(seconds.value());

    std::array<FieldSpec const*, 5> const specs { &minute_field, &hour_field, &day_of_month_field, &month_field,
        &day_of_week_field };
    std::array<std::vector<bool>, 5> values;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // The restriction flags must be taken before `parse_field` moves `index` past the field.
        if (i == 2)
            schedule.m_day_of_month_restricted = is_restricted(fields[index]);
        if (i == 4)
            schedule.m_day_of_week_restricted = is_restricted(fields[index]);
        auto parsed = parse_field(*specs[i]);
        if (parsed.is_error())
            return parsed.release_error();
        values[i] = parsed.release_value();
    }
    // Day of week 7 is another name for Sunday.
    if (values[4][7])
        values[4][0] = true;
    schedule.m_minutes = to_bits<60>(values[0]);
    schedule.m_hours = to_bits<24>(values[1]);
    schedule.m_days_of_month = to_bits<32>(values[2]);
    schedule.m_months = to_bits<13>(values[3]);
    schedule.m_days_of_week = to_bits<7>(values[4]);

    if (fields.size() == 7) {
        auto years = parse_field(year_field);
        if (years.is_error())
            return years.release_error();
        // Every year of the field's range stands for any year: the search then is not cut off at its end.
        auto const& values = years.value();
        if (!std::all_of(values.begin() + first_year, values.end(), [](bool accepted) { return accepted; }))
            schedule.m_years.assign(values.begin() + first_year, values.end());
    }
    return schedule;
}

// With both day fields restricted, `0 0 13 * 5` matches the 13th and also every Friday. Otherwise
// both sets must hold: in `0 0 13 * *` the weekday set is full, so only the 13th is left. The date
// must exist in the calendar.
bool Schedule::matches_day(int year, unsigned month, unsigned day) const
{
    auto const date
        = std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day));
    bool const day_of_month = m_days_of_month[day];
    bool const day_of_week = m_days_of_week[std::chrono::weekday(std::chrono::sys_days(date)).c_encoding()];
    if (m_day_of_month_restricted && m_day_of_week_restricted)
        return day_of_month || day_of_week;
    return day_of_month && day_of_week;
}

// The month and time fields index the bitsets unchecked, so they must lie in their normal ranges.
// The year may be any value: with a year list, one outside it does not match.
bool Schedule::matches(CivilTime const& civil) const
{
    if (!m_years.empty()) {
        auto const offset = civil.year - first_year;
        if (offset < 0 || offset >= static_cast<int>(m_years.size()) || !m_years[static_cast<std::size_t>(offset)])
            return false;
    }
    return m_months[civil.month] && m_hours[civil.hour] && m_minutes[civil.minute] && m_seconds[civil.second]
        && matches_day(civil.year, civil.month, civil.day);
}

// Walks the calendar from `start` (inclusive) field by field: a field that moves past its value in `start` lets the
// finer fields start from their smallest value.
std::optional<CivilTime> Schedule::next_civil_from(CivilTime const& start) const
{
    int end_year = start.year + calendar_cycle_years;
    // A year list ends the search at its last entry, so a start beyond that year skips the loop
    // and gives none.
    if (!m_years.empty())
        end_year = std::min(end_year, first_year + static_cast<int>(m_years.size()) - 1);
    for (int year = start.year; year <= end_year; ++year) {
        auto const year_offset = year - first_year;
        // Only a negative offset needs a check, as `end_year` already keeps the index below the
        // size of the list.
        if (!m_years.empty() && (year_offset < 0 || !m_years[static_cast<std::size_t>(year_offset)]))
            continue;
        // Each of these flags holds only while all coarser fields still equal those of `start`.
        // With `0 9 * * *` and a start of 31 January 10:30, the hours from 10 on fail; 1 February
        // is a new month, so its hours begin at 0 and 9:00 is found.
        bool const same_year = year == start.year;
        for (unsigned month = same_year ? start.month : 1; month <= 12; ++month) {
            if (!m_months[month])
                continue;
            bool const same_month = same_year && month == start.month;
            auto const month_length = days_in_month(year, month);
            // Bounding the day by the month's length keeps `matches_day` to real dates and makes
            // 30 February unreachable.
            for (unsigned day = same_month ? start.day : 1; day <= month_length; ++day) {
                if (!matches_day(year, month, day))
                    continue;
                bool const same_day = same_month && day == start.day;
                for (unsigned hour = same_day ? start.hour : 0; hour < 24; ++hour) {
                    if (!m_hours[hour])
                        continue;
                    bool const same_hour = same_day && hour == start.hour;
                    for (unsigned minute = same_hour ? start.minute : 0; minute < 60; ++minute) {
                        if (!m_minutes[minute])
                            continue;
                        bool const same_minute = same_hour && minute == start.minute;
                        for (unsigned second = same_minute ? start.second : 0; second < 60; ++second) {
                            if (m_seconds[second])
                                return CivilTime { year, month, day, hour, minute, second };
                        }
                    }
                }
            }
        }
    }
    return std::nullopt;
}

// Alternates between finding a wall-clock candidate and asking the zone for its instant, until one
// lies after `after`.
std::optional<std::chrono::sys_seconds> Schedule::next_after(
    std::chrono::system_clock::time_point after, Zone const& zone) const
{
    auto const after_second = std::chrono::floor<std::chrono::seconds>(after);
    // Starting one second on makes the search strict: both 12:00:00 and 12:00:00.5 start it at
    // 12:00:01.
    auto start = one_second_later(zone.civil_at(after_second));
    for (int attempt = 0; attempt < max_unresolved_candidates; ++attempt) {
        auto const candidate = next_civil_from(start);
        if (!candidate)
            return std::nullopt;
        // A wall-clock time the zone skips has no instant; one that falls in a repeated hour counts once, at its
        // first occurrence, so it may lie before `after` while the clock goes through the hour again.
        auto const instant = zone.resolve(*candidate);
        if (instant && *instant > after)
            return instant;
        // Continues from the candidate, not from `start`, so each attempt makes progress. When the
        // clock jumps from 2:00 to 3:00, `30 2 * * *` gets no instant for 2:30 that day; the
        // search resumes at 2:30:01 and finds 2:30 on the next day.
        start = one_second_later(*candidate);
    }
    return std::nullopt;
}

Upcoming::Upcoming(Schedule schedule, std::chrono::system_clock::time_point after, Zone zone)
    : m_schedule(std::move(schedule))
    , m_zone(std::move(zone))
    , m_cursor(after)
{
}

// Each result becomes the cursor, and since `next_after` is strict, times come in increasing order
// without repeats.
std::optional<std::chrono::sys_seconds> Upcoming::next()
{
    if (m_exhausted)
        return std::nullopt;
    auto const time = m_schedule.next_after(m_cursor, m_zone);
    if (!time) {
        // Remembers the end so that later calls return at once instead of repeating a search that
        // may span 400 years.
        m_exhausted = true;
        return std::nullopt;
    }
    m_cursor = *time;
    return time;
}

} // namespace platform::cron
