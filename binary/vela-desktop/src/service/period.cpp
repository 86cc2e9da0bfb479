#include "vela_engine/service/period.hpp"

#include <vela_engine/model/values.hpp>

#include <ctime>

namespace vela_engine::service {

namespace {

    // Local midnight at the beginning of the first day of `month` in the moment's local year.
    tarn_core::datetime::DateTime local_midnight(tarn_core::datetime::DateTime const& moment, unsigned month)
    {
        auto const date = model::local_date(moment);
        std::tm local {};
        local.tm_year = date.year() - 1900;
        local.tm_mon = static_cast<int>(month) - 1;
        local.tm_mday = 1;
        local.tm_isdst = -1;
        // Inside a gap of the local clock mktime moves on to the first instant after it; of a repeated midnight it
        // takes the reading its offset guess gives.
        auto const seconds = std::mktime(&local);
        return tarn_core::datetime::DateTime::from_unix(static_cast<std::int64_t>(seconds), 0);
    }

} // namespace

tarn_core::datetime::DateTime start_of_month(tarn_core::datetime::DateTime const& moment)
{
    return local_midnight(moment, model::local_date(moment).month());
}

tarn_core::datetime::DateTime start_of_quarter(tarn_core::datetime::DateTime const& moment)
{
    auto const month = model::local_date(moment).month();
    return local_midnight(moment, (month - 1) / 3 * 3 + 1);
}

tarn_core::datetime::DateTime start_of_year(tarn_core::datetime::DateTime const& moment)
{
    return local_midnight(moment, 1);
}

} // namespace vela_engine::service
