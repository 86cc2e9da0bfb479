#pragma once

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>
#include <vela_engine/service/context.hpp>

namespace vela_engine::service::rating {

/// Writes the user's rating row of today's local date (taken once, at the start): replaces the 13 counters present
/// in `counters` (values unchanged) with a new `updated_at` and `version` raised by 1 when the row exists, else
/// creates it from the counters. Calls for one user run one at a time, so a day never gets two rows from them.
/// Fails with "invalid rating data" or "constraints check failed" for a new row that does not read or check, or
/// with the error of a statement.
tarn_core::Result<void> upsert_daily_rating(
    Context const& context, tarn_core::uuid::Uuid const& user_id, tarn_core::json::Map counters);

} // namespace vela_engine::service::rating
