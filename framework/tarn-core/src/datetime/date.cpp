/*
 * Builds a Date only from a day that exists in the calendar, and writes it as YYYY-MM-DD through
 * the shared civil helpers.
 */
#include <tarn_core/datetime/date.hpp>

#include "datetime/civil.hpp"

namespace tarn_core::datetime {

std::optional<Date> Date::from_ymd(int year, unsigned month, unsigned day)
{
    // The month is tested first because days_in_month uses it as an index.
    if (month < 1 || month > 12 || day < 1 || day > detail::days_in_month(year, month))
        return std::nullopt;
    return Date(year, month, day);
}

void Date::fmt(std::string& output) const
{
    detail::append_date(output, detail::CivilDate { m_year, m_month, m_day });
}

std::string Date::to_string() const
{
    std::string text;
    fmt(text);
    return text;
}

} // namespace tarn_core::datetime
