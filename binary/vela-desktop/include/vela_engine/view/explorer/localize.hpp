#pragma once

#include <tarn_core/result.hpp>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::view::explorer {

/// The texts of `keys` without arguments (`view::localize`), in their order; fails with the first translation error.
[[nodiscard]] tarn_core::Result<std::vector<std::string>> localize_all(std::initializer_list<std::string_view> keys);

} // namespace vela_engine::view::explorer
