#include "vela_engine/model/rating.hpp"

#include "map_reading.hpp"
#include "reference_check.hpp"

#include <vela_engine/model/columns.hpp>
#include <vela_engine/model/insertion.hpp>
#include <vela_engine/model/tables.hpp>
#include <vela_engine/model/values.hpp>

namespace vela_engine::model::rating {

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

tarn_orm::schema::FieldList<Rating> const& Rating::fields()
{
    static tarn_orm::schema::FieldList<Rating> const fields {
        { primary_key_column(), &Rating::id },
        { ColumnBuilder("name", "String"), &Rating::name },
        { ColumnBuilder("status", "String").default_value("Active").index("hash"), &Rating::status },
        { ColumnBuilder("description", "String"), &Rating::description },
        { ColumnBuilder("user_id", "Uuid").not_null().reference("user").flag("read_only"), &Rating::user_id },
        { ColumnBuilder("rating_date", "Date").flag("read_only"), &Rating::rating_date },
        { ColumnBuilder("num_projects", "u32").flag("editable").default_value("0"), &Rating::num_projects },
        { ColumnBuilder("num_qualified_projects", "u32").flag("editable").default_value("0"),
            &Rating::num_qualified_projects },
        { ColumnBuilder("num_tasks", "u32").flag("editable").default_value("0"), &Rating::num_tasks },
        { ColumnBuilder("num_qualified_tasks", "u32").flag("editable").default_value("0"),
            &Rating::num_qualified_tasks },
        { ColumnBuilder("estimated_manhours", "u32").flag("editable").default_value("0"), &Rating::estimated_manhours },
        { ColumnBuilder("actual_manhours", "u32").flag("editable").default_value("0"), &Rating::actual_manhours },
        { ColumnBuilder("total_points", "u32").flag("editable").default_value("0"), &Rating::total_points },
        { ColumnBuilder("input_tokens", "u64").flag("editable").default_value("0"), &Rating::input_tokens },
        { ColumnBuilder("output_tokens", "u64").flag("editable").default_value("0"), &Rating::output_tokens },
        { ColumnBuilder("total_tokens", "u64").flag("editable").default_value("0"), &Rating::total_tokens },
        { ColumnBuilder("execution_count", "u64").flag("editable").default_value("0"), &Rating::execution_count },
        { ColumnBuilder("total_execution_time", "f32").flag("editable"), &Rating::total_execution_time },
        { ColumnBuilder("usage_duration", "u64").flag("editable").default_value("0"), &Rating::usage_duration },
        { extra_column(), &Rating::extra },
        { created_at_column(), &Rating::created_at },
        { updated_at_column(), &Rating::updated_at },
        { version_column(), &Rating::version },
    };
    return fields;
}

tarn_orm::schema::ModelDefinition Rating::definition(std::string_view table_namespace)
{
    return definition_of(fields().columns(table_namespace));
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
    return fields().write(*this);
}

} // namespace vela_engine::model::rating
