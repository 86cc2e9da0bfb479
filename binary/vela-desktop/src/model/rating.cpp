#include "map_reading.hpp"
#include "reference_check.hpp"

#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/rating.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

namespace vela_engine::model::rating {

namespace {

    std::vector<tarn_orm::schema::Column> build_columns(std::string_view table_namespace)
    {
        std::vector<tarn_orm::schema::Column> columns {
            primary_key_column(),
            ColumnBuilder("name", "String"),
            ColumnBuilder("status", "String").default_value("Active").index("hash"),
            ColumnBuilder("description", "String"),
            ColumnBuilder("user_id", "Uuid")
                .not_null()
                .reference(std::string(table_namespace) + "user")
                .flag("read_only"),
            ColumnBuilder("rating_date", "Date").flag("read_only"),
        };
        for (auto const* counter : { "num_projects", "num_qualified_projects", "num_tasks", "num_qualified_tasks",
                 "estimated_manhours", "actual_manhours", "total_points" })
            columns.push_back(ColumnBuilder(counter, "u32").flag("editable").default_value("0"));
        for (auto const* counter : { "input_tokens", "output_tokens", "total_tokens", "execution_count" })
            columns.push_back(ColumnBuilder(counter, "u64").flag("editable").default_value("0"));
        columns.push_back(ColumnBuilder("total_execution_time", "f32").flag("editable"));
        columns.push_back(ColumnBuilder("usage_duration", "u64").flag("editable").default_value("0"));
        columns.push_back(extra_column());
        columns.push_back(created_at_column());
        columns.push_back(updated_at_column());
        columns.push_back(version_column());
        return columns;
    }

} // namespace

Rating::Rating()
    : rating_date(today())
    , created_at(tarn_core::datetime::DateTime::now())
    , updated_at(tarn_core::datetime::DateTime::now())
{
}

Rating Rating::create()
{
    return create(tarn_core::datetime::DateTime::now());
}

Rating Rating::create(tarn_core::datetime::DateTime const& now)
{
    Rating rating;
    rating.id = tarn_core::uuid::Uuid::now_v7();
    rating.status = "Active";
    rating.rating_date = local_date(now);
    rating.created_at = now;
    rating.updated_at = now;
    return rating;
}

tarn_orm::schema::ModelDefinition Rating::definition(std::string_view table_namespace)
{
    return definition_of(build_columns(table_namespace));
}

tarn_core::validation::Validation Rating::read_map(tarn_core::json::Map const& map)
{
    return read_submitted_map(map, [this](MapReader& reader) {
        reader.read_uuid("id", id);
        reader.read_text("name", name);
        reader.read_text("status", status);
        reader.read_text("description", description);
        reader.read_u32("num_projects", num_projects);
        reader.read_u32("num_qualified_projects", num_qualified_projects);
        reader.read_u32("num_tasks", num_tasks);
        reader.read_u32("num_qualified_tasks", num_qualified_tasks);
        reader.read_u32("estimated_manhours", estimated_manhours);
        reader.read_u32("actual_manhours", actual_manhours);
        reader.read_u32("total_points", total_points);
        reader.read_u64("input_tokens", input_tokens);
        reader.read_u64("output_tokens", output_tokens);
        reader.read_u64("total_tokens", total_tokens);
        reader.read_u64("execution_count", execution_count);
        reader.read_f32("total_execution_time", total_execution_time);
        reader.read_u64("usage_duration", usage_duration);
        reader.read_extra(extra);
    });
}

tarn_core::Result<tarn_core::validation::Validation> Rating::validate_before_insert(Tables const& tables) const
{
    tarn_core::validation::Validation validation;
    if (id.is_nil())
        validation.record("id", "should not be a default value");
    TARN_TRY(check_reference(validation, "user_id", user_id, tables.user()));
    return validation;
}

tarn_core::Result<tarn_core::model::QueryContext> Rating::insert(Tables const& tables) const
{
    auto const check = TARN_TRY(validate_before_insert(tables));
    return insert_checked(tables.rating(), check, serialize());
}

tarn_core::json::Map Rating::serialize() const
{
    using tarn_core::json::MapEntry;
    return tarn_core::json::Map({
        MapEntry { "id", id.to_string() },
        MapEntry { "name", name },
        MapEntry { "status", status },
        MapEntry { "description", description },
        MapEntry { "user_id", user_id.to_string() },
        MapEntry { "rating_date", rating_date.to_string() },
        MapEntry { "num_projects", num_projects },
        MapEntry { "num_qualified_projects", num_qualified_projects },
        MapEntry { "num_tasks", num_tasks },
        MapEntry { "num_qualified_tasks", num_qualified_tasks },
        MapEntry { "estimated_manhours", estimated_manhours },
        MapEntry { "actual_manhours", actual_manhours },
        MapEntry { "total_points", total_points },
        MapEntry { "input_tokens", input_tokens },
        MapEntry { "output_tokens", output_tokens },
        MapEntry { "total_tokens", total_tokens },
        MapEntry { "execution_count", execution_count },
        MapEntry { "total_execution_time", float_value(total_execution_time) },
        MapEntry { "usage_duration", usage_duration },
        MapEntry { "extra", extra },
        MapEntry { "created_at", date_time_value(created_at) },
        MapEntry { "updated_at", date_time_value(updated_at) },
        MapEntry { "version", version },
    });
}

} // namespace vela_engine::model::rating
