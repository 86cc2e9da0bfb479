#pragma once

#include <vela_engine/model/stored_model.hpp>

#include <tarn_orm/manager/connection_pool.hpp>
#include <tarn_orm/schema/fields.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/json/value.hpp>
#include <tarn_core/model/query_context.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>
#include <tarn_core/validation/validation.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vela_engine::model::session {

/// One usage session of the application on a device, stored as a row of the table `session`.
struct Session : StoredModel<Session, &Tables::session> {
    tarn_core::uuid::Uuid id;
    std::string name;
    std::string status { "Active" };
    std::string description;
    std::string device_id;
    tarn_core::datetime::DateTime start_time { tarn_core::datetime::DateTime::now() };
    tarn_core::datetime::DateTime end_time { tarn_core::datetime::DateTime::now() };
    std::uint64_t usage_duration { 0 };
    std::uint64_t input_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t total_tokens { 0 };
    std::uint64_t execution_count { 0 };
    float total_execution_time { 0 };
    tarn_core::json::Map extra;
    tarn_core::datetime::DateTime created_at { tarn_core::datetime::DateTime::now() };
    tarn_core::datetime::DateTime updated_at { tarn_core::datetime::DateTime::now() };
    std::uint64_t version { 0 };

    static constexpr std::string_view model_name = "session";
    static constexpr std::string_view module_path = "vela_engine::model::session";

    /// The 17 columns, each bound to its member; the usage counters that the session's records add up have the
    /// attribute `generated`.
    static tarn_orm::schema::FieldList<Session> const& fields();

    /// The model's definition for a table descriptor, with `device_id` as its secret column (its values are logged as
    /// "******").
    static tarn_orm::schema::ModelDefinition definition();

    /// The JSON object of the 17 columns by name. Never fails.
    [[nodiscard]] tarn_core::json::Map serialize() const;

    /// The check before insertion: `id` nil records "should not be a default value".
    [[nodiscard]] tarn_core::validation::Validation validate_before_insert() const;

    /// Inserts the session when its check holds no entry, else fails with "constraints check failed"; fails with
    /// the insert's error otherwise.
    tarn_core::Result<tarn_core::model::QueryContext> insert(Tables const& tables) const;
};

} // namespace vela_engine::model::session
