#pragma once

// Test support: a local time zone for the length of a test.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tarn_orm::testing {

/// Sets the process's TZ (e.g. "UTC-8", eight hours east of UTC) and restores the previous one when it goes.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* zone)
    {
        if (char const* previous = std::getenv("TZ"))
            m_previous = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ScopedTimeZone(ScopedTimeZone const&) = delete;
    ScopedTimeZone& operator=(ScopedTimeZone const&) = delete;
    ~ScopedTimeZone()
    {
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_previous;
};

} // namespace tarn_orm::testing
