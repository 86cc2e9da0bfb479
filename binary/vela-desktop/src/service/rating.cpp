#include "vela_engine/service/rating.hpp"

#include "statements.hpp"

#include <vela_engine/model/rating.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

#include <tarn_orm/query/query_builder.hpp>
#include <tarn_orm/schema/insert.hpp>
#include <tarn_orm/schema/select.hpp>
#include <tarn_orm/schema/update.hpp>

#include <array>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace vela_engine::service::rating {

namespace {

    constexpr std::string_view target = "vela_engine::service::rating";

    // The counters of a day: the columns a later report of the same day writes again.
    std::vector<std::string_view> const& counter_keys()
    {
        static auto const keys = model::rating::Rating::fields().names_with("editable");
        return keys;
    }

    // The existence test and the write of one user's day must not interleave with another call for that user, or
    // both could find no row and insert two. Users share a lock only when their ids hash alike.
    std::mutex& user_lock(tarn_core::uuid::Uuid const& user_id)
    {
        static std::array<std::mutex, 64> locks;
        return locks[std::hash<std::string> {}(user_id.to_string()) % locks.size()];
    }

} // namespace

tarn_core::Result<void> upsert_daily_rating(
    Context const& context, tarn_core::uuid::Uuid const& user_id, tarn_core::json::Map counters)
{
    auto const rating_date = model::local_date(context.now());
    tarn_orm::query::QueryBuilder builder("rating");
    builder.and_filter("user_id", "$eq", tarn_core::json::Value(user_id.to_string()));
    builder.and_filter("rating_date", "$eq", tarn_core::json::Value(rating_date.to_string()));
    auto const query = tarn_orm::query::build_query(std::move(builder));
    auto const& tables = context.models();

    std::scoped_lock const lock(user_lock(user_id));
    if (TARN_TRY(tarn_orm::schema::exists(tables.rating(), query))) {
        tarn_orm::mutation::MutationBuilder mutation;
        for (auto const key : counter_keys()) {
            if (auto const* value = counters.find(key))
                mutation.set(key, *value);
        }
        detail::stamp(mutation, context);
        TARN_TRY(tarn_orm::schema::update_one(
            tables.rating(), query, tarn_orm::mutation::build_mutation(std::move(mutation))));
        return {};
    }
    auto rating = model::rating::Rating::create();
    auto const now = context.now();
    rating.created_at = now;
    rating.updated_at = now;
    rating.user_id = user_id;
    rating.rating_date = rating_date;
    if (!rating.read_map(counters).is_success())
        return detail::warn_and_fail(target, "invalid rating data");
    auto const check = TARN_TRY(rating.validate_before_insert(tables));
    if (!check.is_success())
        return detail::warn_and_fail(target, "constraints check failed");
    TARN_TRY(tarn_orm::schema::insert(tables.rating(), rating.serialize()));
    return {};
}

} // namespace vela_engine::service::rating
