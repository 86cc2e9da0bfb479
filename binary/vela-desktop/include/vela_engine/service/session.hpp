#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>
#include <vela_engine/service/context.hpp>

namespace vela_engine::service::session {

/// What the session row is written from: the fields of the window's usage timer that the session service reads.
struct TimerReading {
    /// The id of the session row (and of every record of the run).
    tarn_core::uuid::Uuid session_id;
    /// When the run began.
    tarn_core::datetime::DateTime start_time;
    /// The focused time accumulated so far; only its whole seconds are stored.
    std::chrono::nanoseconds usage_duration { 0 };
    /// True while the window is unfocused or closing.
    bool paused { false };
};

/// This machine's device identifier: the hex HMAC-SHA256 of the system's machine id under an application constant
/// (the one the hosted store uses), stable per machine; empty when the system has no machine id. Never fails.
[[nodiscard]] std::string const& device_identifier();

/// Writes the run's session row from `timer` (inserted on the first call of a run, else updated with the record sums
/// of the session, status, whole seconds of usage, end time, `updated_at` and `version` + 1), then copies the usage
/// sums of all sessions into the local user's row. Fails with the first error; the later steps do not run.
tarn_core::Result<void> record_session(
    std::string_view device_id, TimerReading const& timer, Context const& context = Context::shared());

/// The sums of `input_tokens`, `output_tokens`, `total_tokens`, `execution_count`, `total_execution_time` and
/// `usage_duration` over every session row, each under its column name; without session rows the map has none of
/// the keys. Fails with the database error.
tarn_core::Result<std::optional<tarn_core::json::Map>> sum_session_usage(Context const& context = Context::shared());

} // namespace vela_engine::service::session
