#include <vela_engine/view/user/account/format.hpp>

#include <fmt/format.h>

namespace vela_engine::view::user::account {

std::string format_count(std::uint64_t count)
{
    if (count <= 1000)
        return std::to_string(count);
    if (count <= 1000000)
        return std::to_string(count / 1000) + "K";
    // The binary quotient rounded to two decimals, a tie to the even digit, as the formatter does.
    return fmt::format("{:.2f}M", static_cast<double>(count) / 1000000.0);
}

} // namespace vela_engine::view::user::account
