#include "limit_error.hpp"

#include <optional>
#include <string>

namespace platform::javascript {

namespace {

    std::string limit_text(std::chrono::milliseconds limit)
    {
        if (limit.count() % 1000 == 0)
            return std::to_string(limit.count() / 1000) + " s";
        return std::to_string(limit.count()) + " ms";
    }

} // namespace

Error time_limit_error(std::chrono::milliseconds limit)
{
    return Error { ErrorKind::TimeLimit, {}, "the script ran longer than " + limit_text(limit) + " and was stopped",
        std::nullopt, {} };
}

Error memory_limit_error(std::size_t limit)
{
    return Error { ErrorKind::MemoryLimit, {},
        "the script used more than " + std::to_string(limit >> 20) + " MiB of memory and was stopped", std::nullopt,
        {} };
}

} // namespace platform::javascript
