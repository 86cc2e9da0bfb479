#include <vela_engine/view/notebook/action/cell_action.hpp>

#include "view/notebook/action/menu_entry.hpp"

#include <vela_notebook/cell/cell.hpp>

#include <chrono>
#include <cstdio>

namespace vela_engine::view::notebook::action {

using vela_notebook::cell::CellFlag;

namespace {

    bool has_flag(std::uint8_t flags, CellFlag flag) { return (flags & static_cast<std::uint8_t>(flag)) != 0; }

    std::string three_decimals(float value, char const* unit)
    {
        char buffer[64];
        auto const length = std::snprintf(buffer, sizeof buffer, "%.3f %s", static_cast<double>(value), unit);
        return std::string(buffer, static_cast<std::size_t>(length));
    }

} // namespace

float execution_seconds(vela_notebook::cell::Output const* output)
{
    if (!output || !output->completed)
        return 0.0F;
    auto const whole = std::chrono::duration_cast<std::chrono::seconds>(output->execution_time);
    auto const nanoseconds = output->execution_time - whole;
    return static_cast<float>(whole.count()) + static_cast<float>(nanoseconds.count()) / 1'000'000'000.0F;
}

std::string execution_time_text(float seconds)
{
    if (seconds > 1.0F)
        return three_decimals(seconds, "s");
    return three_decimals(seconds * 1000.0F, "ms");
}

std::string_view execution_time_class(float seconds, std::uint8_t cell_flags)
{
    if (seconds > 30.0F)
        return "has-text-grey-dark";
    if (seconds <= 3.0F && has_flag(cell_flags, CellFlag::Completed))
        return has_flag(cell_flags, CellFlag::Running) ? "has-text-info" : "has-text-grey-light";
    if (seconds <= 3.0F)
        return "has-text-info";
    return "has-text-grey";
}

} // namespace vela_engine::view::notebook::action
