#pragma once

#include <tarn_core/datetime/date_time.hpp>

namespace vela_engine::service {

/// The instants at local midnight that begin the month, the quarter (1 January, 1 April, 1 July, 1 October) and the
/// year of a moment's local date, in the machine's time zone. A midnight inside a gap of the local clock gives the
/// first instant after the gap.
tarn_core::datetime::DateTime start_of_month(tarn_core::datetime::DateTime const& moment);
tarn_core::datetime::DateTime start_of_quarter(tarn_core::datetime::DateTime const& moment);
tarn_core::datetime::DateTime start_of_year(tarn_core::datetime::DateTime const& moment);

} // namespace vela_engine::service
