#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn_orm::executor {

/// The longest statement text that a log event carries, in bytes.
constexpr std::size_t max_logged_statement_bytes = 4096;

/// The form of a statement that may be logged: the values given to the columns or JSON keys `password`, `token`,
/// `secret_key`, `secret_access_key` and `access_key_secret` (compared without letter case) become "******" (in
/// `name = value` comparisons and assignments, INSERT column lists with their VALUES rows, and JSON texts inside
/// string literals), and a text longer than `max_logged_statement_bytes` is cut to that length, ending in "...".
/// The statement that runs is never changed.
std::string loggable_statement(std::string_view sql);

} // namespace tarn_orm::executor
