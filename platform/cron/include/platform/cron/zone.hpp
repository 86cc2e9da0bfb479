#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <platform/cron/result.hpp>
#include <string>
#include <string_view>

namespace platform::cron {

/// A calendar date and wall-clock time without a zone (proleptic Gregorian, whole seconds).
struct CivilTime {
    int year = 1970;
    unsigned month = 1; // 1 to 12
    unsigned day = 1; // 1 to the length of the month
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;

    friend bool operator==(CivilTime const&, CivilTime const&) = default;
};

/// The time zone in which a schedule's fields are read: UTC, or a zone of the IANA database. Copies share one
/// immutable zone; every member may be called from several threads at once.
class Zone {
public:
    /// Coordinated Universal Time: no offset and no daylight saving time.
    static Zone utc();
    /// The zone the system is set to (the `TZ` variable, else the system setting); UTC when none can be found.
    static Zone local();
    /// The IANA zone with this id ("Europe/Berlin"); fails with an `Error` naming the id when it is unknown.
    static Result<Zone> named(std::string_view id);

    /// The zone's id ("UTC", "Europe/Berlin").
    std::string id() const;

    /// The offset from UTC in effect at `instant` (daylight saving time included).
    std::chrono::seconds offset_at(std::chrono::sys_seconds instant) const;

    /// The wall-clock time at `instant`.
    CivilTime civil_at(std::chrono::sys_seconds instant) const;

    /// The instant at which the wall clock shows `civil`: the earlier one when the clock shows it twice (the hour
    /// repeated when daylight saving time ends), none when it never does (the hour skipped when it begins).
    std::optional<std::chrono::sys_seconds> resolve(CivilTime const& civil) const;

private:
    class Rules;
    explicit Zone(std::shared_ptr<Rules const> rules);

    std::shared_ptr<Rules const> m_rules; // null for UTC
};

} // namespace platform::cron
