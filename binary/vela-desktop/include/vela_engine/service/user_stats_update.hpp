#pragma once

#include <functional>
#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

namespace vela_engine::service {

struct Context;

/// Where the work-tracking services hand a user's recounted figures: stores the entries of the map that are user
/// statistics into the user's row and writes the user's rating of the day. The account services provide it.
using UserStatsUpdate = std::function<tarn_core::Result<void>(
    Context const& context, tarn_core::uuid::Uuid const& user_id, tarn_core::json::Map counters)>;

} // namespace vela_engine::service

namespace vela_engine::service {

/// The account services' statistics update (`user::update_user_stats`), which ends with this user's daily rating
/// (`rating::upsert_daily_rating`).
[[nodiscard]] UserStatsUpdate account_stats_update();

} // namespace vela_engine::service
