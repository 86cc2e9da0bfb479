#pragma once

#include <chrono>
#include <platform/cron/zone.hpp>

namespace platform::cron {

// The instant at which a UTC wall clock shows `civil`.
std::chrono::sys_seconds as_if_utc(CivilTime const& civil);

// The wall-clock time of a UTC clock at `instant`.
CivilTime utc_civil(std::chrono::sys_seconds instant);

} // namespace platform::cron
