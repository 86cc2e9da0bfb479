/*
 * Adapts user::update_user_stats to the UserStatsUpdate callable by reordering its arguments and
 * fixing rating::upsert_daily_rating as the rating step.
 */
#include "vela_engine/service/user_stats_update.hpp"

#include <vela_engine/service/rating.hpp>
#include <vela_engine/service/user.hpp>

namespace vela_engine::service {

UserStatsUpdate account_stats_update()
{
    return [](Context const& context, tarn_core::uuid::Uuid const& user_id, tarn_core::json::Map counters) {
        return user::update_user_stats(user_id, std::move(counters), &rating::upsert_daily_rating, context);
    };
}

} // namespace vela_engine::service
