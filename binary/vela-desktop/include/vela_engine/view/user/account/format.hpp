#pragma once

#include <cstdint>
#include <string>

namespace vela_engine::view::user::account {

/// The compact text of a count: up to 1000 the number itself, up to a million the whole thousands and "K", above
/// that the millions with two decimals and "M" (1001 gives "1K", 1,125,000 gives "1.12M").
[[nodiscard]] std::string format_count(std::uint64_t count);

} // namespace vela_engine::view::user::account
