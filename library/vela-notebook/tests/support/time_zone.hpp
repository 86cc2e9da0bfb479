#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vela_notebook::test_support {

/// Sets TZ for the life of the object and restores the earlier zone at its end.
class TimeZone {
public:
    explicit TimeZone(char const* zone)
    {
        if (char const* previous = std::getenv("TZ"))
            m_previous = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    TimeZone(TimeZone const&) = delete;
    TimeZone& operator=(TimeZone const&) = delete;
    ~TimeZone()
    {
        if (m_previous)
            ::setenv("TZ", m_previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_previous;
};

} // namespace vela_notebook::test_support
