// Schedule expressions: any text parses or fails, and a parsed schedule finds its next time (or none) in bounds.
#include <platform/cron/schedule.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto schedule = platform::cron::Schedule::parse(std::string_view(reinterpret_cast<char const*>(data), size));
    if (schedule.is_error())
        return 0;
    auto const start = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
    auto const next = schedule.value().next_after(start);
    if (next && *next <= start)
        std::abort();
    return 0;
}
