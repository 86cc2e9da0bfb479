#pragma once

#include <vela_engine/model/user.hpp>
#include <vela_engine/service/context.hpp>

#include <tarn_orm/query/query.hpp>

#include <tarn_core/json/value.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::service::user {

/// The query of the local user: `device_id` equal to the device identifier and `status` "Active", the latest
/// `created_at` first. Its first row is the local user.
[[nodiscard]] tarn_orm::query::Query local_user_query(std::string_view device_id);

/// The local user of the device, created with the defaults of a new user (status "Active", gender "Unkown",
/// scenarios "Learning", birthdate today, counters 0) when there is none yet. Fails with the database error, or with
/// "constraints check failed" (nothing written) when the new user breaks a rule, such as a device identifier that an
/// inactive user already holds.
tarn_core::Result<model::user::User> ensure_local_user(
    std::string_view device_id, Context const& context = Context::shared());

/// The user whose id is `user_id`; none for the nil id (without a query) and when no row has it. Fails with the
/// database error or the row's decoding error.
tarn_core::Result<std::optional<model::user::User>> load_dashboard_user(
    tarn_core::uuid::Uuid user_id, Context const& context = Context::shared());

/// Stores the account fields a form submitted: `name` and `signature` as texts (a null from the form, typed as
/// "null", is kept as that text) and `scenarios` always as a list (one text becomes a list of one), with
/// `updated_at` and `version` + 1. Other entries are ignored; an empty map writes nothing. Fails with
/// "invalid user data" for a value of another shape, "user not found" when no row has the id, or the database error.
tarn_core::Result<void> update_user(
    tarn_core::uuid::Uuid user_id, tarn_core::json::Map values, Context const& context = Context::shared());

/// Copies the usage sums of all sessions into the local user's row (the six usage counters, fitted to their
/// columns, with `updated_at` and `version` + 1). Succeeds without a write when there is no session sum, and without
/// a change when the device has no local user. Fails with the database error.
tarn_core::Result<void> refresh_user_usage(std::string_view device_id, Context const& context = Context::shared());

/// Writes the day's rating of a user from the counters of the user row: the work-tracking services' daily rating
/// upsert. Fails with its database or validation error.
using DailyRatingUpsert = std::function<tarn_core::Result<void>(
    Context const& context, tarn_core::uuid::Uuid const& user_id, tarn_core::json::Map counters)>;

/// The thirteen counters of the day's rating from the user row: the project and task counts, manhours and total
/// points, the token counts, execution count and usage duration as integers, and the total execution time as a
/// number (null when it is not finite). Never fails.
[[nodiscard]] tarn_core::json::Map rating_counters(model::user::User const& user);

/// Stores the statistics of the user `user_id`: the statistics columns that `counters` names (other keys ignored;
/// values fitted to their columns), with the six usage counters replaced by the sums over all sessions when there
/// are sessions, `updated_at` and `version` + 1, in one UPDATE that returns the row; then hands `rating_counters` of
/// the returned row to `upsert_rating`. Succeeds without a rating when no user has that id. Fails with the first
/// error: the session sums, the update (the rating is then not written) or the rating upsert.
tarn_core::Result<void> update_user_stats(tarn_core::uuid::Uuid user_id, tarn_core::json::Map counters,
    DailyRatingUpsert const& upsert_rating, Context const& context = Context::shared());

} // namespace vela_engine::service::user
