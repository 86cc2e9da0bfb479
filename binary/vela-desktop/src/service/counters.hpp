#pragma once

// The counter columns of the user row and how their values are fitted before they are written: an UPDATE must
// never leave a value that the user's row decoder refuses.

#include <tarn_orm/mutation/mutation.hpp>

#include <tarn_core/json/value.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace vela_engine::service::counters {

/// The sixteen statistics columns of the user row (its columns with the attribute `generated`), in the order updates
/// take them.
[[nodiscard]] std::vector<std::string_view> const& user_counter_columns();

/// `value` fitted to the user column `column`: a number is truncated to an integer and held within 0 and the
/// largest value the row decoder reads (2^31 - 1 for the 32-bit counters, 2^63 - 1 for the 64-bit ones);
/// `total_execution_time` holds a finite number within 0 and the largest 32-bit float, and gives null for a number
/// that is not finite. None for a value that is not a number (the column then keeps its stored value).
[[nodiscard]] std::optional<tarn_core::json::Value> fit_user_counter(
    std::string_view column, tarn_core::json::Value const& value);

/// Sets every counter column that `values` holds, in column order, to its fitted value; other entries are ignored.
void set_user_counters(tarn_orm::mutation::MutationBuilder& builder, tarn_core::json::Map const& values);

} // namespace vela_engine::service::counters
