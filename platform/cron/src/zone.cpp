#include "civil.hpp"

#include <algorithm>
#include <array>
#include <platform/cron/zone.hpp>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace platform::cron {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

namespace {

    std::string to_utf8(icu::UnicodeString const& text)
    {
        std::string result;
        text.toUTF8String(result);
        return result;
    }

} // namespace

// ICU's zones are immutable after creation and their const members are safe to call concurrently.
class Zone::Rules {
public:
    explicit Rules(std::unique_ptr<icu::TimeZone> zone)
        : m_zone(std::move(zone))
    {
    }

    std::string id() const
    {
        icu::UnicodeString id;
        m_zone->getID(id);
        return to_utf8(id);
    }

    seconds offset_at(sys_seconds instant) const
    {
        int32_t raw_offset = 0;
        int32_t dst_offset = 0;
        UErrorCode status = U_ZERO_ERROR;
        auto const millis = static_cast<UDate>(instant.time_since_epoch().count()) * 1000.0;
        m_zone->getOffset(millis, false, raw_offset, dst_offset, status);
        if (U_FAILURE(status))
            return seconds(0);
        return seconds((raw_offset + dst_offset) / 1000);
    }

private:
    std::unique_ptr<icu::TimeZone> m_zone;
};

Zone::Zone(std::shared_ptr<Rules const> rules)
    : m_rules(std::move(rules))
{
}

Zone Zone::utc()
{
    return Zone(nullptr);
}

Zone Zone::local()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return utc();
    return Zone(std::make_shared<Rules const>(std::move(zone)));
}

Result<Zone> Zone::named(std::string_view id)
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())))));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return Error { "unknown time zone `" + std::string(id) + "`" };
    return Zone(std::make_shared<Rules const>(std::move(zone)));
}

std::string Zone::id() const
{
    return m_rules ? m_rules->id() : std::string("UTC");
}

seconds Zone::offset_at(sys_seconds instant) const
{
    return m_rules ? m_rules->offset_at(instant) : seconds(0);
}

CivilTime Zone::civil_at(sys_seconds instant) const
{
    return utc_civil(instant + offset_at(instant));
}

std::optional<sys_seconds> Zone::resolve(CivilTime const& civil) const
{
    auto const wall = as_if_utc(civil);
    if (!m_rules)
        return wall;
    // The offsets in force a day either side cover both sides of any transition near this wall time; an instant is
    // a true reading of the wall clock when the offset in force at it is the one it was computed with.
    auto const before = offset_at(wall - days(1));
    auto const after = offset_at(wall + days(1));
    auto const near = offset_at(wall - before);
    std::optional<sys_seconds> earliest;
    for (auto const offset : std::array { before, after, near }) {
        auto const instant = wall - offset;
        if (offset_at(instant) != offset)
            continue;
        if (!earliest || instant < *earliest)
            earliest = instant;
    }
    return earliest;
}

} // namespace platform::cron
