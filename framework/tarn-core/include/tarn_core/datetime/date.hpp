#pragma once

#include <optional>
#include <string>

namespace tarn_core::datetime {

/// A calendar date without a time zone.
class Date {
public:
    /// The date, or none when it does not exist (month 1 to 12, day within the month, leap years counted).
    static std::optional<Date> from_ymd(int year, unsigned month, unsigned day);

    [[nodiscard]] int year() const { return m_year; }
    [[nodiscard]] unsigned month() const { return m_month; }
    [[nodiscard]] unsigned day() const { return m_day; }

    /// Appends "%Y-%m-%d" to `output`.
    void fmt(std::string& output) const;

    /// The text "%Y-%m-%d".
    [[nodiscard]] std::string to_string() const;

    friend auto operator<=>(Date const&, Date const&) = default;

private:
    Date(int year, unsigned month, unsigned day)
        : m_year(year)
        , m_month(month)
        , m_day(day)
    {
    }

    int m_year;
    unsigned m_month;
    unsigned m_day;
};

} // namespace tarn_core::datetime
