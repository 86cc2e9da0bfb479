#pragma once

#include <vela_engine/model/stored_model.hpp>

#include <tarn_orm/manager/connection_pool.hpp>
#include <tarn_orm/schema/fields.hpp>
#include <tarn_orm/schema/model.hpp>

#include <tarn_core/datetime/date.hpp>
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

namespace vela_engine::model::rating {

/// One user's account counters of one day, stored as a row of the table `rating`.
struct Rating : StoredModel<Rating, &Tables::rating> {
    tarn_core::uuid::Uuid id;
    std::string name;
    std::string status;
    std::string description;
    tarn_core::uuid::Uuid user_id;
    tarn_core::datetime::Date rating_date;
    std::uint32_t num_projects { 0 };
    std::uint32_t num_qualified_projects { 0 };
    std::uint32_t num_tasks { 0 };
    std::uint32_t num_qualified_tasks { 0 };
    std::uint32_t estimated_manhours { 0 };
    std::uint32_t actual_manhours { 0 };
    std::uint32_t total_points { 0 };
    std::uint64_t input_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t total_tokens { 0 };
    std::uint64_t execution_count { 0 };
    float total_execution_time { 0 };
    std::uint64_t usage_duration { 0 };
    tarn_core::json::Map extra;
    tarn_core::datetime::DateTime created_at;
    tarn_core::datetime::DateTime updated_at;
    std::uint64_t version { 0 };

    static constexpr std::string_view model_name = "rating";
    static constexpr std::string_view module_path = "vela_engine::model::rating";

    /// An empty rating of today.
    Rating();

    /// A new rating: a fresh version 7 `id`, `status` "Active", a nil user, today's date, the current time.
    static Rating create();

    /// A new rating as `create` makes it, dated by `now` (its local date and its time) instead of the clock.
    static Rating create(tarn_core::datetime::DateTime const& now);

    /// The 23 columns, each bound to its member.
    static tarn_orm::schema::FieldList<Rating> const& fields();

    /// The model's definition for a table descriptor whose tables carry `table_namespace` before their names.
    static tarn_orm::schema::ModelDefinition definition(std::string_view table_namespace);

    /// Fills the rating from a counters map: `id`, the texts (trimmed; blank ones ignored), the thirteen counters and
    /// `extra`. An empty map records ("data", "should be nonempty"); a value that does not parse records
    /// "<error>: `<value>`" under its key and leaves the field.
    tarn_core::validation::Validation read_map(tarn_core::json::Map const& map);

    /// The check before insertion: nil id, nil or unknown user (the user rows of `tables`). Fails with the error of
    /// the user query.
    tarn_core::Result<tarn_core::validation::Validation> validate_before_insert(Tables const& tables) const;

    /// Inserts the rating when its check holds no entry, else fails with "constraints check failed"; fails with the
    /// check's query error or the insert's error otherwise.
    tarn_core::Result<tarn_core::model::QueryContext> insert(Tables const& tables) const;

    /// The JSON object of the 23 columns by name (a total execution time that is not finite as null). Never fails.
    [[nodiscard]] tarn_core::json::Map serialize() const;
};

} // namespace vela_engine::model::rating
